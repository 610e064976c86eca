#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json.h"

namespace qh {

// The profile's Videos tab: the avatar's playable loops, newest first, read in pages of 30
// (up to ten reads a call so pages of unplayable documents do not leave the grid short), or
// unordered and sorted here when the ordered read fails. A generation checked after every read
// keeps an avatar switched in place from mixing into the new list.
class ProfileVideosTabState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarName MEMBER _avatarName NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarImageUrl MEMBER _avatarImageUrl NOTIFY inputsChanged)
    Q_PROPERTY(bool guest MEMBER _guest NOTIFY inputsChanged)
    // {id, thumbnailUrl, views, likes} per tile.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // "placeholder", "empty" or "grid".
    Q_PROPERTY(QString view READ view NOTIFY changed)
public:
    static constexpr int PageSize = 30;
    static constexpr int MaxReads = 10;
    static constexpr int FallbackLimit = 300;

    explicit ProfileVideosTabState(QObject *parent = nullptr);
    ~ProfileVideosTabState() override;
    void classBegin() override {}
    void componentComplete() override;

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    QVariantList tiles() const;
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    bool fallback() const { return _fallback; }
    QString view() const;
    const QList<platform::cloud::DocumentSnapshot> &shown() const { return _shown; }

    QCoro::Task<> loadPage(bool reset = false);
    QCoro::Task<> loadUnorderedFallback(int generation);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);
    // Opens the reels feed on the tile with the tab's loops as the feed.
    Q_INVOKABLE void open(int index);
    // A series installed its videos as the reels feed's list: open the feed at its first.
    Q_INVOKABLE void openSeriesFeed();
    // The own avatar's tile menu: "share" or "delete" (after "Delete Video?").
    Q_INVOKABLE void menuChosen(const QString &loopId, const QString &value);
    QCoro::Task<> confirmAndDelete(QString loopId);
    QString shareText(const QString &loopId) const;

    // A loop with a non-blank "videoUrl" or "video_url".
    static bool isPlayable(const platform::cloud::CloudMap &data);
    // The reels feed's entry of one loop.
    static Json feedEntryOf(const platform::cloud::DocumentSnapshot &doc, const QString &avatarId, const QString &avatarName,
                            const QString &avatarPicture);

signals:
    void inputsChanged();
    void changed();
    // A snack bar: "Deleted" / "Error" and its message.
    void notice(const QString &title, const QString &message);

private:
    void startOver();

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QString _avatarId;
    QString _avatarName;
    QString _avatarImageUrl;
    bool _guest = false;
    QList<platform::cloud::DocumentSnapshot> _shown;
    std::optional<platform::cloud::DocumentSnapshot> _cursor;
    bool _loading = true;
    bool _hasMore = false;
    bool _loadingMore = false;
    bool _fallback = false;
    bool _started = false;
    int _generation = 0;
};

} // namespace qh
