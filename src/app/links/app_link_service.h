#pragma once
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh {

// The single receiver of app links: links of the application's own scheme and web links of
// the product website, from the command line that launched the application and from every
// later launch forwarded to the running instance. It drops a repeat of the same link within
// 5 s and republishes every other link once on linkReceived, where AppLinkHandler routes it;
// it routes nothing itself, so each link opens its screen once. It also builds share links.
class AppLinkService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds RepeatWindow{5};

    static AppLinkService &instance();

    // Where the launching link comes from; by default the process's own arguments.
    // Tests set it before initAppLinks.
    void setLaunchArguments(QStringList arguments);

    // Publishes the link that launched the application, if any, and from then on the links of
    // every later launch. Subscribe to linkReceived first: the launching link is published
    // during this call.
    QCoro::Task<> initAppLinks();

    // A later launch's command-line arguments, as the running instance receives them: every
    // argument that is an app link is received in order; other arguments are ignored.
    void receiveArguments(const QStringList &arguments);
    // One link; false when it is not an app link or is a repeat within 5 s.
    bool receiveLink(const QUrl &link);

    // The app links among command-line arguments.
    static QList<QUrl> linksIn(const QStringList &arguments, const QString &websiteHost);

    // Share links: "https://" + host + path + the id, URI-component-encoded.
    QString createVideoLink(const QString &id) const;
    QString createFeedPostLink(const QString &id) const;
    QString createProfileLink(const QString &id) const;
    QString createMusicLink(const QString &id) const;
    QString createScenarioLink(const QString &id) const;
    QString createCharacterLink(const QString &id) const;

    // The website's host (video, feed-post, profile and music links) and the story share
    // host (scenario and character links); both the website host.
    QString shareHost() const;
    QString storyShareHost() const;

    static QString shareLink(const QString &host, const QString &path, const QString &id);

    // The last link acted on and when (tests, diagnostics).
    std::optional<QString> lastLink() const { return _lastLink; }

signals:
    // The link stream: one event per link received, in order.
    void linkReceived(const QUrl &link);

private:
    AppLinkService() = default;

    std::optional<QStringList> _launchArguments;
    bool _followingLaunches = false;
    std::optional<QString> _lastLink;
    std::optional<platform::Timestamp> _lastLinkTime;
};

} // namespace qh
