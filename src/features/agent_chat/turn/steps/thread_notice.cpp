/*
 * Builds a short snackbar message and hands it to a message host, and runs a media save whose
 * outcome is reported the same way. The save awaits the download service, turns a failure into
 * text, and then shows either an error or a success notice whose button opens the saved file.
 */
#include "features/agent_chat/turn/steps/thread_notice.h"

#include <QDesktopServices>
#include <QUrl>
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/publishing/media_download_service.h"

namespace qh {

void ThreadNotice::show(platform::MessageHost &host, const QString &message, const QString &actionLabel, bool isError,
                        std::function<void()> onAction) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = message;
    m.duration = std::chrono::seconds(kSeconds);
    if (!actionLabel.isEmpty() && onAction) {
        m.actionLabel = actionLabel;
        m.action = std::move(onAction);
    }
    m.style.insert(QStringLiteral("error"), isError);
    host.show(std::move(m));
}

void ThreadNotice::show(const QString &message, const QString &actionLabel, bool isError, std::function<void()> onAction) {
    show(platform::Navigator::instance().snackbar(), message, actionLabel, isError, std::move(onAction));
}

QCoro::Task<> ThreadNotice::downloadMediaFromThread(QPointer<QObject> view, QString kind, std::optional<QString> title,
                                                    QString url, platform::MessageHost *host) {
    QString saved;
    QString failure;
    try {
        saved = co_await MediaDownloadService::instance().saveToDownloads(kind, title, url);
    } catch (const MediaDownloadException &e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("Couldn't save the file. Please try again.");
    }
    // The download can outlast the view that asked for it. This test comes after the await and
    // before the host is touched, because host is a raw pointer and only view tells whether the
    // screen still exists.
    if (!view) co_return;
    platform::MessageHost &target = host ? *host : platform::Navigator::instance().snackbar();
    if (!failure.isEmpty()) {
        show(target, failure, {}, true);
        co_return;
    }
    // The path is captured by value: the button can be pressed after this coroutine has ended and
    // its locals are gone.
    show(target, QStringLiteral("Saved to Downloads"), QStringLiteral("Open"), false,
         [saved] { QDesktopServices::openUrl(QUrl::fromLocalFile(saved)); });
}

} // namespace qh
