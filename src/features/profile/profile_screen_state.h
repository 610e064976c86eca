#pragma once
#include <QColor>
#include <QHash>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "services/avatar/cover_position.h"

namespace qh::platform::cloud { class CloudValue; class CloudDb; }

namespace qh {

// The public profile of one avatar: whose it is, whether the viewer may see it, its header
// fields and counts (painted at once from the cached copy of one's own profile), and the
// header's actions. Every await checks the load's generation, the signed-in uid and that the
// screen is still there; a stale answer is dropped.
class ProfileScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The screen's two inputs; neither means the signed-in person's own current avatar.
    Q_PROPERTY(QString userIdInput READ userIdInput WRITE setUserIdInput NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarIdInput READ avatarIdInput WRITE setAvatarIdInput NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString shownName READ shownName NOTIFY changed)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY changed)
    Q_PROPERTY(QString coverImageUrl READ coverImageUrl NOTIFY changed)
    Q_PROPERTY(QString coverFraming READ coverFraming NOTIFY changed)
    Q_PROPERTY(QString avatarDescription READ avatarDescription NOTIFY changed)
    Q_PROPERTY(QString ownerUserId READ ownerUserId NOTIFY changed)
    Q_PROPERTY(QString followersText READ followersText NOTIFY changed)
    Q_PROPERTY(QString followingText READ followingText NOTIFY changed)
    Q_PROPERTY(QString songsText READ songsText NOTIFY changed)
    Q_PROPERTY(QString playsText READ playsText NOTIFY changed)
    Q_PROPERTY(QString likesText READ likesText NOTIFY changed)
    // The words under the counts: "1 Song", "2 Songs".
    Q_PROPERTY(QString followersLabel READ followersLabel NOTIFY changed)
    Q_PROPERTY(QString songsLabel READ songsLabel NOTIFY changed)
    Q_PROPERTY(QString playsLabel READ playsLabel NOTIFY changed)
    Q_PROPERTY(QString likesLabel READ likesLabel NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool privateHidden READ privateHidden NOTIFY changed)
    Q_PROPERTY(bool isFollowing READ isFollowing NOTIFY changed)
    Q_PROPERTY(bool coverPrefersDark READ coverPrefersDark NOTIFY changed)
    Q_PROPERTY(QColor haloPrimary READ haloPrimary NOTIFY changed)
    Q_PROPERTY(QColor haloSecondary READ haloSecondary NOTIFY changed)
    Q_PROPERTY(bool hasHalo READ hasHalo NOTIFY changed)
    Q_PROPERTY(bool descriptionExpanded READ descriptionExpanded NOTIFY changed)
    Q_PROPERTY(QString blockLabel READ blockLabel NOTIFY changed)
    // What the header offers: "settings", "chat" or "" right of the top bar; "edit" or
    // "follow" as the primary action; whether "More" shows.
    Q_PROPERTY(QString topAction READ topAction NOTIFY changed)
    Q_PROPERTY(QString primaryAction READ primaryAction NOTIFY changed)
    Q_PROPERTY(bool showsMore READ showsMore NOTIFY changed)
    Q_PROPERTY(int loadGeneration READ loadGeneration NOTIFY changed)
public:
    static constexpr double DarkForegroundLuminance = 0.58;
    static inline const QString CacheKey = QStringLiteral("profile:self");

    explicit ProfileScreenState(QObject *parent = nullptr);
    ~ProfileScreenState() override;
    void classBegin() override {}
    void componentComplete() override;

    QString userIdInput() const { return _userIdInput; }
    void setUserIdInput(const QString &id);
    QString avatarIdInput() const { return _avatarIdInput; }
    void setAvatarIdInput(const QString &id);

    QString avatarId() const { return _avatarId; }
    QString avatarName() const { return _avatarName; }
    // The name, or "User" while it is empty.
    QString shownName() const { return _avatarName.isEmpty() ? QStringLiteral("User") : _avatarName; }
    QString avatarImageUrl() const { return _avatarImageUrl; }
    QString coverImageUrl() const { return _coverImageUrl; }
    QString avatarDescription() const { return _avatarDescription; }
    QString ownerUserId() const { return _ownerUserId; }
    qint64 followers() const { return _followers; }
    qint64 following() const { return _following; }
    qint64 totalSongs() const { return _totalSongs; }
    qint64 totalPlays() const { return _totalPlays; }
    qint64 totalLikes() const { return _totalLikes; }
    qint64 publishedSongs() const { return _publishedSongs; }
    qint64 publishedLoops() const { return _publishedLoops; }
    qint64 unpublishedSongs() const { return _unpublishedSongs; }
    // The live document's "followersCount" when it has arrived and reads as an integer.
    QString followersText() const;
    QString followingText() const { return QString::number(_following); }
    QString songsText() const { return QString::number(_totalSongs); }
    QString playsText() const { return formatCount(_totalPlays); }
    QString likesText() const { return formatCount(_totalLikes); }
    static QString noun(qint64 count, const QString &one, const QString &many) { return count == 1 ? one : many; }
    QString followersLabel() const { return noun(_followers, QStringLiteral("Follower"), QStringLiteral("Followers")); }
    QString songsLabel() const { return noun(_totalSongs, QStringLiteral("Song"), QStringLiteral("Songs")); }
    QString playsLabel() const { return noun(_totalPlays, QStringLiteral("Play"), QStringLiteral("Plays")); }
    QString likesLabel() const { return noun(_totalLikes, QStringLiteral("Like"), QStringLiteral("Likes")); }
    bool isLoading() const { return _isLoading; }
    bool isGuest() const { return _isGuest; }
    bool privateHidden() const { return _privateHidden; }
    bool isFollowing() const { return _isFollowing; }
    std::optional<double> coverLuminance() const { return _coverLuminance; }
    bool coverPrefersDark() const { return coverPrefersDarkForeground(_coverImageUrl, _coverLuminance); }
    QColor haloPrimary() const { return _halo ? _halo->first : QColor(); }
    QColor haloSecondary() const { return _halo ? _halo->second : QColor(); }
    bool hasHalo() const { return _halo.has_value(); }
    bool descriptionExpanded() const { return _descriptionExpanded; }
    QString blockLabel() const { return QStringLiteral("Block ") + nameOrThisPerson(); }
    QString topAction() const;
    QString primaryAction() const { return _isGuest ? QStringLiteral("follow") : QStringLiteral("edit"); }
    bool showsMore() const { return _isGuest && !_avatarId.isEmpty(); }
    int loadGeneration() const { return _loadGeneration; }
    // "profile:self" for one's own profile (no inputs), else none.
    std::optional<QString> cacheKey() const;

    // The whole load; every step stops quietly once the load is no longer current.
    QCoro::Task<> loadProfileData();

    // Where the cover picture of that size is drawn in a box of that size, at the avatar's
    // stored framing (centred at the top without one).
    Q_INVOKABLE QRectF coverFrame(qreal pictureWidth, qreal pictureHeight, qreal boxWidth, qreal boxHeight) const;
    QString coverFraming() const { return _coverPosition.toString(); }
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleDescription();
    Q_INVOKABLE void toggleFollow();
    // "Share Profile": no share sheet here, so the text goes to the clipboard with a note.
    Q_INVOKABLE void shareProfile();
    // The "More" menu: "report" or "block".
    Q_INVOKABLE void safetyAction(const QString &value);
    Q_INVOKABLE void startChat();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openEdit();
    Q_INVOKABLE void goBack();
    // The side menu's choice (a CommonTopMenuItem name): the same pages every phone-style page opens.
    Q_INVOKABLE void menuSelected(const QString &item);

    QCoro::Task<> follow(bool on);
    QCoro::Task<> editCurrentAvatar();
    // Gets or makes the conversation first; its error reaches the screen's snack bar.
    QCoro::Task<> startChatWithAvatar();
    QCoro::Task<> report();
    QCoro::Task<> block();
    QString shareText() const;
    // A chat that could not start: the red snackbar titled "Error".
    static void showChatError(const QString &message);

    // Plain digits below 1000, then K, M, B and T with one decimal below ten of a unit and
    // rounded (halves away from zero) above.
    Q_INVOKABLE static QString formatCount(qint64 count);
    // The report reasons as {key, label} rows, in the order the sheet shows them.
    Q_INVOKABLE static QVariantList reportReasons();
    // Integers as they are, other numbers truncated, whole-number texts parsed, else `fallback`.
    static qint64 asInt(const platform::cloud::CloudValue *value, qint64 fallback = 0);
    static qint64 asInt(const Json *value, qint64 fallback = 0);
    static bool coverPrefersDarkForeground(const QString &coverUrl, std::optional<double> luminance);
    // WCAG 2.x relative luminance of an sRGB colour.
    static double relativeLuminance(const QColor &colour);

signals:
    void inputsChanged();
    void changed();
    // A message for the screen's snack bar; "error" ones are red.
    void notice(const QString &text, const QString &kind);
    // After a block the screen closes when it can.
    void closeRequested();

private:
    struct Check;
    Check check() const;
    bool current(const Check &c) const;
    bool ownProfile() const { return _userIdInput.isEmpty() && _avatarIdInput.isEmpty(); }
    QString nameOrThisPerson() const { return _avatarName.isEmpty() ? QStringLiteral("this person") : _avatarName; }
    void seedFromCache();
    void writeCache();
    void watchAvatar(const QString &id);
    void watchFollow(const QString &id);
    QCoro::Task<> loadAvatarDoc(Check c, QString id, std::optional<Json> own);
    QCoro::Task<> publishedCounts(Check c);
    QCoro::Task<> unpublishedCounts(Check c, QString owner);
    QCoro::Task<bool> privateHiddenFromMe(QString avatarId, QString viewer);
    void applyPictures(const Check &c);
    QCoro::Task<> paintHalo(Check c, QString pictureUrl);
    QCoro::Task<> measureCover(QString coverUrl);

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QString _userIdInput;
    QString _avatarIdInput;
    QString _avatarId;
    QString _avatarName;
    QString _avatarImageUrl;
    QString _coverImageUrl;
    CoverPosition _coverPosition;
    QString _avatarDescription;
    QString _ownerUserId;
    qint64 _followers = 0;
    qint64 _following = 0;
    qint64 _totalSongs = 0;
    qint64 _totalPlays = 0;
    qint64 _totalLikes = 0;
    qint64 _publishedSongs = 0;
    qint64 _publishedLoops = 0;
    qint64 _unpublishedSongs = 0;
    bool _isLoading = true;
    bool _isGuest = false;
    bool _privateHidden = false;
    bool _isFollowing = false;
    bool _descriptionExpanded = false;
    bool _started = false;
    std::optional<double> _coverLuminance;
    std::optional<std::pair<QColor, QColor>> _halo;
    std::optional<qint64> _liveFollowers;
    int _loadGeneration = 0;
    QString _watchedAvatar;
    platform::Subscription _avatarStream;
    QString _followWatched;
    platform::Subscription _followStream;
};

} // namespace qh
