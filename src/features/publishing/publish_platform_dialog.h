#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

enum class PostContentType { video, image, carousel, text, music };
QString postContentTypeName(PostContentType type);

struct PublishPlatformResult {
    QStringList platforms;
    QString title;
    QString description;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
    bool operator==(const PublishPlatformResult &) const = default;
};

// One row the dialog can offer.
struct SocialPlatform {
    QString id;
    QString name;
    QString iconAsset;
    QString iconKey;
    bool isInternal = false;
    static const QList<SocialPlatform> &all();
    static std::optional<SocialPlatform> getById(const QString &id);
};

// The publish dialog: its configuration (fixed while open) and the person's choices, the
// rows it offers, the publish button's words and the checks before it closes with a result.
// The view (PublishPlatformDialog.qml) only draws this and forwards taps.
class PublishPlatformDialog : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PublishPlatformDialogState)
    QML_UNCREATABLE("opened through PublishPlatformDialog::show")
    Q_PROPERTY(QString avatarName READ avatarName CONSTANT)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl CONSTANT)
    Q_PROPERTY(QString contentType READ contentTypeName CONSTANT)
    Q_PROPERTY(QString headerTitle READ headerTitle CONSTANT)
    Q_PROPERTY(QString previewText READ previewText CONSTANT)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl CONSTANT)
    Q_PROPERTY(QString badgeLabel READ badgeLabel CONSTANT)
    Q_PROPERTY(QString hintText READ hintText CONSTANT)
    Q_PROPERTY(bool showsSelectAll READ showsSelectAll CONSTANT)
    Q_PROPERTY(QString titleText MEMBER _titleText NOTIFY changed)
    Q_PROPERTY(QString descriptionText MEMBER _descriptionText NOTIFY changed)
    Q_PROPERTY(QStringList threadPosts READ threadPosts CONSTANT)
    Q_PROPERTY(QString subredditText MEMBER _subredditText NOTIFY changed)
    Q_PROPERTY(QString facebookPageIdText MEMBER _facebookPageIdText NOTIFY changed)
    Q_PROPERTY(QStringList selectedPlatforms READ selectedPlatforms NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString publishLabel READ publishLabel NOTIFY changed)
    Q_PROPERTY(bool redditShown READ redditShown NOTIFY changed)
    Q_PROPERTY(bool facebookShown READ facebookShown NOTIFY changed)
public:
    struct Config {
        QString avatarName;
        QStringList connectedPlatforms;
        QString description;
        std::optional<QString> title;
        Json socialAccountDetails = Json::object();
        QString thumbnailUrl;
        std::optional<QString> avatarImageUrl;
        PostContentType contentType = PostContentType::video;
        std::optional<QString> initialFacebookPageId;
        std::optional<QString> initialSubreddit;
        // The description is a thread ("---" lines between its posts), which goes out post by post.
        bool thread = false;
    };

    explicit PublishPlatformDialog(Config config, QObject *parent = nullptr);

    // Opens the dialog over the window; the person's choices, or none when closed.
    static QCoro::Task<std::optional<PublishPlatformResult>> show(Config config);
    static constexpr const char *kViewUrl = "qrc:/Quarnhold/features/publishing/PublishPlatformDialog.qml";

    const Config &config() const { return _config; }
    QString avatarName() const { return _config.avatarName; }
    QString avatarImageUrl() const { return _config.avatarImageUrl.value_or(QString()); }
    QString contentTypeName() const;
    QString headerTitle() const;
    // The text card of a text post: the initial description, cut at 200 with "…".
    QString previewText() const;
    // An address a picture loads from: a local path (a picture attached from this computer)
    // becomes a file URL, which the view would otherwise resolve against its own folder.
    QString thumbnailUrl() const;
    QString badgeLabel() const;
    QString hintText() const;
    bool showsSelectAll() const { return availablePlatforms().size() >= 2; }

    QList<SocialPlatform> availablePlatforms() const;
    bool hasConnectedSocials() const;
    bool isMusicTrack() const { return _config.contentType == PostContentType::music; }
    QStringList selectedPlatforms() const { return _selected; }
    QVariantList rows() const;
    QString publishLabel() const;
    bool redditShown() const { return _selected.contains(QStringLiteral("reddit")); }
    bool facebookShown() const { return _selected.contains(QStringLiteral("facebook")); }
    // The line under a platform's name on its row.
    QString accountLine(const QString &platformId) const;
    // A thread's posts as it opened, each edited on its own; empty for a single post.
    QStringList threadPosts() const { return _threadPosts.size() > 1 ? _initialPosts : QStringList(); }
    // One post of the thread edited: the description becomes the thread again.
    Q_INVOKABLE void setThreadPost(int index, const QString &text);

    Q_INVOKABLE void togglePlatform(const QString &id);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();
    // Checks the entries; true (and a result) when the dialog may close.
    Q_INVOKABLE bool publish();
    const std::optional<PublishPlatformResult> &result() const { return _result; }

signals:
    void changed();

private:
    Config _config;
    QString _titleText, _descriptionText, _subredditText, _facebookPageIdText;
    QStringList _initialPosts, _threadPosts;
    QStringList _selected;
    std::optional<PublishPlatformResult> _result;
};

} // namespace qh
