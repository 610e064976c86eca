#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The card of an agent-made video at a web address: what it shows and its four actions
// (full screen, save, edit in the studio, publish). Publishing and the studio lookups go out
// through the hooks, so the card keeps no logic of theirs.
class ChatVideoPlayer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatVideoPlayerState)
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(QString validUrl READ validUrl NOTIFY changed)
    Q_PROPERTY(bool hasCoverImage READ hasCoverImage NOTIFY changed)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool publishing READ publishing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    struct Hooks {
        // The publish draft of a generation run; none when there is none yet.
        std::function<QCoro::Task<std::optional<QString>>(QString executionId)> resolveDraftReviewId;
        std::function<QCoro::Task<std::optional<QString>>(QString executionId, QString reviewId)> sceneListForDraftEditor;
        std::function<QCoro::Task<std::optional<QStringList>>(QString sceneListId, QString reviewId)> storedSceneListIds;
        std::function<QCoro::Task<>(QString reviewId, QString thumbnailUrl)> publishFromAgentChat;
        std::function<QCoro::Task<>(QPointer<QObject> view, QString kind, QString title, QString url)> download;
        std::function<void(QString name, QVariantMap arguments)> navigate;
        // kind "warning" or "error"; seconds 0 for the host's default.
        std::function<void(QString text, QString kind, int seconds)> snackbar;
    };
    // Empty members keep the built-in ones: the publisher's draft lookup and publish, the
    // review service's scene-list lookups, the thread notice's download and the navigator.
    static void setHooks(Hooks hooks);
    static const Hooks &hooks();

    explicit ChatVideoPlayer(QObject *parent = nullptr);

    QVariantMap attachment() const { return _attachment; }
    void setAttachment(const QVariantMap &attachment);
    // The trimmed address when it is a network address, else empty.
    QString validUrl() const;
    bool hasCoverImage() const;
    QString coverUrl() const;
    // Empty when there is no duration.
    QString lengthText() const;
    QString title() const;
    bool publishing() const { return _publishing; }
    bool saving() const { return _saving; }

    // mm:ss within the hour: 65 → 01:05, 3725 → 02:05.
    Q_INVOKABLE static QString clockWithinHour(qint64 seconds);
    // Device pixels to decode the cover at for a window this wide.
    Q_INVOKABLE static int decodeWidth(double devicePixelRatio, double windowWidth);
    // "review_id", else "reviewId" when "review_id" is absent; trimmed.
    static QString reviewIdOf(const QVariantMap &metadata);
    static QString sceneListIdOf(const QVariantMap &metadata);
    static QVariantMap studioArguments(const QString &sceneListId, const std::optional<QStringList> &stored);

    Q_INVOKABLE void openFullScreen();
    Q_INVOKABLE void download();
    Q_INVOKABLE void openStudioEditor();
    Q_INVOKABLE void publish();

    QCoro::Task<> downloadVideo();
    QCoro::Task<> openVideoStudioEditor();
    QCoro::Task<> publishVideo();

    static constexpr const char *kFullScreenRoute = "/agent-video-player";
    static constexpr const char *kStudioRoute = "/video-studio-editor";

signals:
    void changed();

private:
    QCoro::Task<QString> reviewId();
    QVariantMap metadata() const { return _attachment.value(QStringLiteral("metadata")).toMap(); }
    QString text(const char *key) const { return _attachment.value(QLatin1String(key)).toString(); }

    QVariantMap _attachment;
    bool _publishing = false;
    bool _saving = false;
};

} // namespace qh
