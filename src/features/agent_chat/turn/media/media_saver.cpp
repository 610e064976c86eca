/*
 * Hands a card's media to the thread's downloader without waiting for it, and works out the title
 * a viewer's download is saved under.
 */
#include "features/agent_chat/turn/media/media_saver.h"

#include <QPointer>
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

void MediaSaver::save(QObject *view, const QString &kind, const QString &title, const QString &url) {
    // A title of blanks is passed on as none, so the downloader is not given an empty name.
    const QString t = title.trimmed();
    platform::fireAndForget(ThreadNotice::downloadMediaFromThread(QPointer<QObject>(view), kind,
                                                                  t.isEmpty() ? std::nullopt : std::optional<QString>(t), url),
                            QStringLiteral("[media save]"));
}

QString MediaSaver::downloadTitle(const QString &title, const QString &downloadTitle) {
    const QString d = downloadTitle.trimmed();
    return d.isEmpty() ? title : d;
}

} // namespace qh
