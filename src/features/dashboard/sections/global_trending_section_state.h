#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/music/recommended_music.h"

namespace qh {

// The three live counts of one song's public document; never negative.
struct TrendingCounts {
    qint64 plays = 0;
    qint64 likes = 0;
    qint64 comments = 0;

    static TrendingCounts of(const Json &fields);
    // A number above 0 gives its whole part; anything else (absent, text, 0, negative) is 0.
    static qint64 _count(const Json *value);
};

// The dashboard's "Global Trending": the songs recommended for the current avatar, three to a
// column, each card with the counts read once from its "music" document. Paints from the stored
// answer, then the server's; an empty answer never empties a shown list. The counts are read
// again on return to the foreground (at most every 30 s) and at once when the full player closes.
class GlobalTrendingSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int columnCount READ columnCount NOTIFY changed)
    // Raised whenever a card's values may differ: a read ended or the reads were dropped.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static constexpr int Limit = 10;
    static constexpr int PerColumn = 3;
    static constexpr std::chrono::seconds StatsThrottle{30};

    explicit GlobalTrendingSectionState(QObject *parent = nullptr);
    ~GlobalTrendingSectionState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool loading() const { return _loading; }
    int count() const { return int(_recommendations.size()); }
    int columnCount() const { return (count() + PerColumn - 1) / PerColumn; }
    int revision() const { return _revision; }
    const QList<RecommendedMusic> &recommendations() const { return _recommendations; }

    // {musicId, title, artist (empty when unknown), artworkUrl, musicUrl, plays, likes,
    // comments (short forms)} of one card from what its document read has given so far.
    Q_INVOKABLE QVariantMap itemAt(int index) const;
    // A card was built: its document is read unless a read is kept already.
    Q_INVOKABLE void watch(int index);
    Q_INVOKABLE void play(int index);

    // 999 → "999", 1500 → "1.5K", 1000000 → "1.0M".
    static QString shortCount(qint64 count);

    // Clears the kept reads unless there are none or the last drop was under 30 s ago
    // (`force` skips the wait); true when it cleared them.
    bool dropStats(bool force = false);
    void refreshStats(bool force = false);
    bool hasStatsRead(const QString &musicId) const { return _stats.contains(musicId); }

signals:
    void changed();
    void revisionChanged();

private:
    struct StatsRead {
        bool done = false;
        std::optional<Json> fields;  // a document that exists and has fields
    };
    void seedFromCache();
    QCoro::Task<> loadRecommendations();
    QCoro::Task<> readStats(QString musicId, std::shared_ptr<StatsRead> read);
    void bump();

    QList<RecommendedMusic> _recommendations;
    bool _loading = true;
    bool _shown = true;
    QHash<QString, std::shared_ptr<StatsRead>> _stats;
    platform::Timestamp _lastDrop;
    bool _playerWasExpanded = false;
    int _revision = 0;
};

} // namespace qh
