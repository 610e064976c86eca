#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "services/music/music_track.h"
#include "services/videos/series_browse_service.h"

namespace qh {

// A row of series posters for one store: painted from the last list shown to this person,
// refreshed from the catalogue, hidden when there is nothing, and a tapped series played as a
// playlist in the reels feed (videos) or as the music player's queue (audio).
class SeriesRowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString store READ store WRITE setStore NOTIFY sourceChanged)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY sourceChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QString openingId READ openingId NOTIFY openingChanged)
public:
    explicit SeriesRowController(QObject *parent = nullptr);

    QString store() const { return _store; }
    void setStore(const QString &store);
    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &avatarId);
    QVariantList cards() const;
    QString openingId() const { return _openingId; }

    // "series:browse:" + store + ":" + avatar id, or "*" without one.
    static QString cacheKey(const QString &store, const QString &avatarId);
    // The feed items of a video series: its items with a video address, in catalogue order.
    static QList<Json> feedItemsOf(const SeriesCard &series, const QList<SeriesEpisode> &items);
    // The songs of an audio series.
    static QList<MusicTrack> songsOf(const SeriesCard &series, const QList<SeriesEpisode> &items);

    // Paints from the cache and starts a refresh (the row was shown or its source changed).
    Q_INVOKABLE void load();
    Q_INVOKABLE void open(const QString &seriesId);

    // Internal, public for tests.
    QCoro::Task<> _load();
    QCoro::Task<bool> openSeries(SeriesCard series);
    void setServiceForTest(SeriesBrowseService *service) { _service = service; }

signals:
    void sourceChanged();
    void cardsChanged();
    void openingChanged();
    // A video series was installed in the feed: the screen pushes the feed at index 0.
    void openFeed();

private:
    void reloadFromSource();

    QString _store = QStringLiteral("videos");
    QString _avatarId;
    QList<SeriesCard> _cards;
    QString _openingId;
    bool _shown = false;
    SeriesBrowseService _ownService;
    SeriesBrowseService *_service = &_ownService;
};

} // namespace qh
