/*
 * Collects app links from the launch arguments and from later launches, filters them and emits
 * linkReceived. Both sources pass through linksIn and then receiveLink, which holds the last
 * accepted link and its time to drop quick repeats. The share-link methods are separate from this
 * flow and only build strings.
 */
#include "app/links/app_link_service.h"
#include <QCoreApplication>
#include <utility>
#include "app/links/app_link_uri.h"
#include "app/links/website_address.h"
#include "kit/core/later_launches.h"
#include "platform/log/output.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

AppLinkService &AppLinkService::instance() {
    // One for the process: a permanent registry entry.
    return *platform::Registry::instance().obtain<AppLinkService>(
        [] { return std::shared_ptr<AppLinkService>(new AppLinkService); }, platform::PutOptions{.permanent = true});
}

void AppLinkService::setLaunchArguments(QStringList arguments) { _launchArguments = std::move(arguments); }

QCoro::Task<> AppLinkService::initAppLinks() {
    // The flag keeps the connection single when this is called again; a second one would deliver
    // every later launch twice.
    if (!std::exchange(_followingLaunches, true))
        connect(&LaterLaunches::instance(), &LaterLaunches::launched, this, &AppLinkService::receiveArguments);
    // A list that was set, even an empty one, replaces the process's arguments. Only when none was
    // set are those read, with mid(1) dropping the program name.
    QStringList arguments = _launchArguments.value_or(QStringList());
    if (!_launchArguments && QCoreApplication::instance()) arguments = QCoreApplication::arguments().mid(1);
    const QList<QUrl> links = linksIn(arguments, WebsiteAddress::host());
    // Only the first link launched the application; a desktop launcher passes one (%u).
    if (!links.isEmpty()) receiveLink(links.first());
    co_return;
}

void AppLinkService::receiveArguments(const QStringList &arguments) {
    for (const QUrl &link : linksIn(arguments, WebsiteAddress::host())) receiveLink(link);
}

// Compares with the last accepted link only, so A, B, A in quick succession are all published. A
// dropped repeat does not restart the window: the same link at 0 s, 3 s and 6 s is published,
// dropped, published.
bool AppLinkService::receiveLink(const QUrl &link) {
    if (!AppLinkUri::isAppLink(link, WebsiteAddress::host())) return false;
    const QString text = link.toString(QUrl::FullyEncoded);
    platform::log::debugLine(QStringLiteral("App link received:")) << text;
    const platform::Timestamp now = platform::now();
    if (_lastLink == text && _lastLinkTime
        && now.micros() - _lastLinkTime->micros() < std::chrono::microseconds(RepeatWindow).count()) {
        return false;
    }
    // Recorded before the signal, so a directly connected slot that passes the same link back in
    // meets the repeat check.
    _lastLink = text;
    _lastLinkTime = now;
    emit linkReceived(link);
    return true;
}

QList<QUrl> AppLinkService::linksIn(const QStringList &arguments, const QString &websiteHost) {
    QList<QUrl> links;
    for (const QString &argument : arguments) {
        // Command-line options are skipped before any parsing.
        if (argument.startsWith(u'-')) continue;
        // Strict parsing leaves a malformed argument as an invalid URL, which isAppLink rejects.
        const QUrl url(argument, QUrl::StrictMode);
        if (AppLinkUri::isAppLink(url, websiteHost)) links.append(url);
    }
    return links;
}

QString AppLinkService::shareHost() const { return WebsiteAddress::host(); }
QString AppLinkService::storyShareHost() const { return WebsiteAddress::host(); }

// Only the id is encoded; host and path go in as given. With path "/p/" and id "a b/c" the link
// ends in "/p/a%20b%2Fc", so the id remains one path segment when the link is read back.
QString AppLinkService::shareLink(const QString &host, const QString &path, const QString &id) {
    return QStringLiteral("https://") + host + path + AppLinkUri::encodeComponent(id);
}

QString AppLinkService::createVideoLink(const QString &id) const { return shareLink(shareHost(), QStringLiteral("/video/"), id); }
QString AppLinkService::createFeedPostLink(const QString &id) const { return shareLink(shareHost(), QStringLiteral("/p/"), id); }
QString AppLinkService::createProfileLink(const QString &id) const { return shareLink(shareHost(), QStringLiteral("/profile/"), id); }
QString AppLinkService::createMusicLink(const QString &id) const { return shareLink(shareHost(), QStringLiteral("/music/"), id); }
QString AppLinkService::createScenarioLink(const QString &id) const {
    return shareLink(storyShareHost(), QStringLiteral("/scenario/"), id);
}
QString AppLinkService::createCharacterLink(const QString &id) const {
    return shareLink(storyShareHost(), QStringLiteral("/character/"), id);
}

} // namespace qh
