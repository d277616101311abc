/*
 * Lets QString values go straight into fmt patterns and hands the result back as a QString, so a
 * report fragment is built in one call.
 */
#pragma once

// What the self-check's files share: its report texts are fmt patterns.

#include <QString>
#include <fmt/format.h>
#include <string_view>

template <> struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
    template <typename FormatContext> auto format(const QString &text, FormatContext &ctx) const
    {
        // The string_view only borrows these bytes, so the array must live until the base
        // formatter has written them.
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<std::string_view>::format(
            std::string_view(utf8.constData(), size_t(utf8.size())), ctx);
    }
};

namespace audit {
template <typename... Args> QString format(fmt::format_string<Args...> pattern, Args &&...args)
{
    return QString::fromStdString(fmt::format(pattern, std::forward<Args>(args)...));
}

inline const QString lineEnd = QStringLiteral("<br/>");
} // namespace audit
