/*
 * Holds the state behind the studio page: whether the browser studio is offered, which text the
 * page shows, and the launch itself. openStudio passes studioUrl to a process-wide opener, with
 * changed() emitted before and after the call so that the page follows opening and error. The
 * screen object writes a fixed, empty project snapshot to the preferences when it is destroyed.
 */
#include "shell/workspace/studio/desktop_studio_launcher.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include "base/config/env_config.h"
#include "platform/json.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

DesktopStudioLauncher::Opener &studioOpener() {
    static DesktopStudioLauncher::Opener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

void DesktopStudioLauncher::setOpenerForTesting(Opener opener) {
    // An empty function restores the desktop opener, as calling an empty std::function would
    // throw.
    studioOpener() = opener ? std::move(opener) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

QUrl DesktopStudioLauncher::studioUrl() {
    QUrl url(EnvConfig::websiteOrigin());
    url.setPath(QStringLiteral("/studio"));
    // A null query removes the whole query part, question mark included, so the address ends in
    // /studio.
    url.setQuery(QString());
    return url;
}

bool DesktopStudioLauncher::studioServed() { return EnvConfig::websiteServesEditors(); }

QString DesktopStudioLauncher::summary() {
    if (studioServed())
        return QStringLiteral("Editing happens in the Quarnhold Studio \u2014 a full timeline editor in your browser. "
                              "Same projects, same media, same credits as the app.");
    return QStringLiteral("The browser studio is not served on this computer. Here, videos are made by your agent: ask "
                          "for one in chat and it writes the script, lays out the scenes and renders them on this "
                          "computer. Finished videos appear in Videos.");
}

void DesktopStudioLauncher::openStudio() {
    // A repeated call during a launch, or one where no studio is served, leaves the state and the
    // last error as they are.
    if (_opening || !studioServed()) return;
    _opening = true;
    _error.clear();
    emit changed();
    const QUrl url = studioUrl();
    if (!studioOpener()(url)) {
        _error = QStringLiteral("Couldn't open your browser. Go to ") + url.host() + QStringLiteral("/studio directly.");
        qDebug().noquote() << "[studio] launch failed: the browser refused the request";
    }
    _opening = false;
    emit changed();
}

void VideoStudioScreen::saveVideoStudioState() {
    // The destructor calls this, and an exception leaving a destructor ends the program, so
    // failures stop at the log.
    try {
        const Json state{{"context", ""},
                         {"currentSceneListId", nullptr},
                         {"scenes", Json::array()},
                         {"timestamp", toStd(platform::now().toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")))}};
        platform::prefs::Prefs::instance().setString(QString::fromLatin1(kStateKey), QString::fromUtf8(dumpJson(state)));
        qDebug().noquote() << "[studio] saved the video studio state (no scene list)";
        qDebug().noquote() << "[studio] no scene list id or scenes to sync";
    } catch (const std::exception &e) {
        qDebug().noquote() << "[studio] could not save the video studio state:" << e.what();
    }
}

} // namespace qh
