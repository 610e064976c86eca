#pragma once
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/document_snapshot.h"
#include "platform/time/timestamp.h"

namespace qh {

// What the music tabs have loaded, per avatar id for the whole process (never on disk), so a
// profile switched back in place restores its songs without a read. Two avatars of one name
// keep lists of their own.
class ProfileScreenCache {
public:
    struct Entry {
        QList<platform::cloud::DocumentSnapshot> songs;
        std::optional<platform::cloud::DocumentSnapshot> cursor;
        bool hasMore = true;
    };
    static ProfileScreenCache &instance();
    std::optional<Entry> find(const QString &avatarId) const;
    void put(const QString &avatarId, Entry entry) { _entries.insert(avatarId, std::move(entry)); }
    void remove(const QString &avatarId) { _entries.remove(avatarId); }
    void clearAll();

private:
    QHash<QString, Entry> _entries;
};

// The profile's Music tab: the avatar's playable songs in pages of nine, newest first, sorted
// here when the ordered read needs a missing index. Tapping a card plays it in the app's one
// player.
class ProfileMusicTabState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    // {id, title, artist, artworkUrl, views, likes} per card.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // "noAvatar", "placeholder", "empty" or "grid".
    Q_PROPERTY(QString view READ view NOTIFY changed)
public:
    static constexpr int PageSize = 9;
    static constexpr int FallbackLimit = 60;

    explicit ProfileMusicTabState(QObject *parent = nullptr);
    ~ProfileMusicTabState() override;
    void classBegin() override {}
    void componentComplete() override;

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    QVariantList cards() const;
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    QString view() const;
    const QList<platform::cloud::DocumentSnapshot> &shown() const { return _shown; }

    QCoro::Task<> loadMoreMusic();
    Q_INVOKABLE void scrolled(qreal offset, qreal maximum);
    Q_INVOKABLE void play(const QString &songId);

    // "createdAt", else "publishedAt", else "updatedAt": a database time, or an ISO text.
    static std::optional<platform::Timestamp> songDate(const platform::cloud::CloudMap &data);
    static QList<platform::cloud::DocumentSnapshot> sortedByDate(QList<platform::cloud::DocumentSnapshot> songs);
    // One list by id (a later copy wins), newest first.
    static QList<platform::cloud::DocumentSnapshot> merged(const QList<platform::cloud::DocumentSnapshot> &existing,
                                                          const QList<platform::cloud::DocumentSnapshot> &incoming);

signals:
    void inputsChanged();
    void changed();
    void notice(const QString &title, const QString &message);

private:
    void startOver();
    QCoro::Task<int> readPage(int generation);
    // One read of each shown song's own document for the life of the tab: its counts may be
    // newer than the listed (or cached) copy.
    void readStats();
    QCoro::Task<> readStatsOf(QString songId);
    // A card's cover: the stored artwork address, else the picture inside the song's file.
    static QString coverOf(const platform::cloud::CloudMap &data);
    // Reads the pictures inside the shown songs that have no artwork address, once each.
    void readCovers();

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QString _avatarId;
    QList<platform::cloud::DocumentSnapshot> _shown;
    std::optional<platform::cloud::DocumentSnapshot> _cursor;
    // Song id → its document as read afresh; an id present without a value is still out (or failed).
    QHash<QString, std::optional<platform::cloud::CloudMap>> _stats;
    QSet<QString> _coversAsked;
    bool _loading = false;
    bool _hasMore = true;
    bool _started = false;
    int _generation = 0;
};

} // namespace qh
