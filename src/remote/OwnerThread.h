#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <optional>
#include <type_traits>

// Runs work on the thread that owns owner and returns its result: at once when the
// caller is that thread, else through a blocking hop, so a route never touches an
// object of the user-interface thread from the server's thread.
template <typename Work> auto onOwnerThread(QObject *owner, Work &&work) -> std::invoke_result_t<Work>
{
    using Result = std::invoke_result_t<Work>;
    if (owner->thread() == QThread::currentThread())
        return work();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(owner, std::forward<Work>(work), Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            owner, [&] { result.emplace(work()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}
