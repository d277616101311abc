#pragma once

#include <QRegularExpression>
#include <QStringList>

// The variables the table under "### Tests and fault injection" of the configuration
// page names (a row may name several), given the page's lines; empty without the table.
inline QStringList faultVariablesOnPage(const QStringList &lines)
{
    qsizetype at = lines.indexOf(QStringLiteral("### Tests and fault injection"));
    if (at < 0)
        return {};
    while (at < lines.size() && !lines.at(at).startsWith(QLatin1Char('|')))
        ++at;
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    QStringList names;
    // The head and its rule first.
    for (at += 2; at < lines.size() && lines.at(at).startsWith(QLatin1Char('|')); ++at)
        for (auto it = quoted.globalMatch(lines.at(at).section(QLatin1Char('|'), 1, 1)); it.hasNext();)
            names << it.next().captured(1);
    return names;
}
