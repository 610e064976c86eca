#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "features/map/places/map_day.h"
#include "features/map/places/map_place_detail.h"
#include "platform/registry/registry.h"

namespace qh {

class WorkspaceDay;

// Loads the selected day of the places map (following the shared focused day), keeps the
// days that loaded, opens one place, and sends activity corrections and place names. One per
// map screen, registered under that screen's tag.
class MapViewController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the map screen")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY loadingChanged)
    Q_PROPERTY(QDateTime date READ date NOTIFY dateChanged)
    Q_PROPERTY(bool isToday READ isToday NOTIFY dateChanged)
    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY dateChanged)
    Q_PROPERTY(QString selectedPlaceId READ selectedPlaceId NOTIFY placeChanged)
    Q_PROPERTY(bool placeLoading READ placeLoading NOTIFY placeChanged)
    // A name for the open place is being saved; cleared whatever the outcome.
    Q_PROPERTY(bool nameSaving READ nameSaving NOTIFY nameSavingChanged)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY dayChanged)
    Q_PROPERTY(QVariantList pins READ pins NOTIFY pinsChanged)
    Q_PROPERTY(QVariantList path READ pathPoints NOTIFY dayChanged)
    Q_PROPERTY(QVariantMap place READ placeView NOTIFY placeChanged)
public:
    explicit MapViewController(QObject *parent = nullptr);
    ~MapViewController() override;

    static inline const QString LoadError = QStringLiteral("Could not load that day.");

    void onInit() override;
    void onClose() override;

    // Makes that day the selected one and shows it, from the cache unless forced.
    QCoro::Task<> loadDay(QDateTime day, bool force = false);
    // Moves the selection by whole calendar days; a day after now is refused.
    Q_INVOKABLE void stepDay(int days);
    Q_INVOKABLE void pickDay(const QDate &day);
    QCoro::Task<> openPlace(QString placeId);
    Q_INVOKABLE void closePlace();
    QCoro::Task<bool> correctActivity(MapSegment segment, QString activity);
    QCoro::Task<bool> namePlace(QString placeId, QString label);

    // For the views: by index into the day's segments, or the open place.
    Q_INVOKABLE void openPlaceOf(int segmentIndex);
    Q_INVOKABLE void correctActivityAt(int segmentIndex, const QString &activity);
    Q_INVOKABLE void nameOpenPlace(const QString &label);
    // The picker's content for a move: facts line, current activity.
    Q_INVOKABLE QVariantMap moveFacts(int segmentIndex) const;

    bool loading() const { return _loading; }
    QString error() const { return _error; }
    QDateTime date() const { return _date; }
    bool isToday() const;
    QString dayTitle() const;
    QString selectedPlaceId() const { return _selectedPlaceId; }
    bool placeLoading() const { return _placeLoading; }
    bool nameSaving() const { return _nameSaving; }
    const MapDay &day() const { return _day; }
    const std::optional<MapPlaceDetail> &placeDetail() const { return _placeDetail; }
    bool isCached(const QString &key) const { return _cache.contains(key); }
    // "2025-03-05"
    static QString dayKey(const QDateTime &date);
    static QString dayKey(const QDate &date);

    QVariantMap summary() const;
    QVariantList pins() const;
    QVariantList pathPoints() const;
    QVariantMap placeView() const;

signals:
    void loadingChanged();
    void dateChanged();
    void dayChanged();
    void pinsChanged();
    void placeChanged();
    void nameSavingChanged();
    // A place was opened from the map or the timeline: where the camera should go.
    void placeOpened(double lat, double lng);

private:
    void setDay(MapDay day);
    void setLoading(bool loading, const QString &error);
    QDateTime now() const;

    std::shared_ptr<WorkspaceDay> _workspace;
    QMetaObject::Connection _focusLink;
    MapDay _day;
    QDateTime _date;
    bool _loading = false;
    QString _error;
    QString _selectedPlaceId;
    std::optional<MapPlaceDetail> _placeDetail;
    bool _placeLoading = false;
    bool _nameSaving = false;
    QHash<QString, MapDay> _cache;
    // Replies are not cancelled: a reply older than the latest request is dropped.
    quint64 _dayGeneration = 0;
    quint64 _placeGeneration = 0;
};

} // namespace qh
