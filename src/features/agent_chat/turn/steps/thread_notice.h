#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh::platform {
class MessageHost;
}

namespace qh {

// The short notice at the foot of the thread through which media cards report saves and
// their own short errors.
class ThreadNotice {
public:
    static constexpr int kSeconds = 6;

    // The action is offered only with both a label and a callback.
    static void show(platform::MessageHost &host, const QString &message, const QString &actionLabel = {},
                     bool isError = false, std::function<void()> onAction = {});
    // On the navigator's snackbar.
    static void show(const QString &message, const QString &actionLabel = {}, bool isError = false,
                     std::function<void()> onAction = {});

    // Saves the media into Downloads and reports how it went, unless `view` has gone by then.
    // Never fails.
    static QCoro::Task<> downloadMediaFromThread(QPointer<QObject> view, QString kind, std::optional<QString> title,
                                                 QString url, platform::MessageHost *host = nullptr);
};

} // namespace qh
