/*
 * Drives the places map: it fetches one day or one place at a time over HTTP, keeps the result in
 * members and flattens them into variant maps and lists for QML. Day changes go through loadDay,
 * whether they come from stepping, picking, the shared WorkspaceDay or a saved correction, and
 * openPlace does the same for a single place. Both are coroutines that can outlive the controller
 * or be overtaken, so they check a QPointer and a generation counter after waiting. Writes to the
 * server empty the day cache and then force a reload. The view builders recompute from the current
 * members on each read, so the matching signal must follow a change.
 */
#include "features/map/days/map_view_controller.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include "base/http/api_client.h"
#include "features/loops/board/workspace_day.h"
#include "features/map/places/map_texts.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/life_track/life_track_service.h"

namespace qh {

namespace {
const QString kTag = QStringLiteral("[map]");

QVariantMap placeMap(const MapPlace &p) {
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("label"), p.label},
            {QStringLiteral("named"), p.isNamed()},
            {QStringLiteral("lat"), p.lat},
            {QStringLiteral("lng"), p.lng}};
}

// An entry without a picture gives an empty string, so the key is there for each journal.
QVariantMap journalMap(const MapJournal &j) {
    return {{QStringLiteral("id"), j.id},
            {QStringLiteral("title"), j.title},
            {QStringLiteral("excerpt"), j.excerpt},
            {QStringLiteral("picture"), j.picture.value_or(QString())}};
}

QVariantList journalList(const QList<MapJournal> &list) {
    QVariantList out;
    for (const MapJournal &j : list) out << journalMap(j);
    return out;
}
} // namespace

MapViewController::MapViewController(QObject *parent) : QObject(parent), _date(now()) {
    // The empty today's message says whether this computer records the track.
    connect(&LifeTrackService::instance(), &LifeTrackService::recordingChanged, this, &MapViewController::dayChanged);
}

// The link's lambda reads _date. Members are gone before ~QObject drops its connections, so the
// link is cut here first. Cutting it again after onClose does nothing.
MapViewController::~MapViewController() { QObject::disconnect(_focusLink); }

QDateTime MapViewController::now() const { return platform::now().toDateTime().toLocalTime(); }

// The key serves both as the cache key and as the date sent to the server, so the two must keep
// the same format.
QString MapViewController::dayKey(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }
// Converts to local time before taking the date: 23:30 UTC on 2025-03-05 is keyed "2025-03-06" on
// a computer two hours ahead of UTC.
QString MapViewController::dayKey(const QDateTime &date) { return dayKey(date.toLocalTime().date()); }

// Starts from the shared focused day, not from the time of construction. _date is set before the
// link is made because the link's lambda compares against it.
void MapViewController::onInit() {
    _workspace = WorkspaceDay::to();
    _date = _workspace->focusedDateTime();
    emit dateChanged();
    // The comparison stops an echo: loadDay sets _date and then focuses the workspace on the same
    // day, so a signal for that day finds nothing to load.
    _focusLink = connect(_workspace.get(), &WorkspaceDay::focusedDayChanged, this, [this](QDate day) {
        if (day != _date.toLocalTime().date())
            platform::fireAndForget(loadDay(day.startOfDay()), kTag);
    });
    platform::fireAndForget(loadDay(_date), kTag);
}

void MapViewController::onClose() { QObject::disconnect(_focusLink); }

// Both signals are needed: summary and path are notified by dayChanged, pins by pinsChanged.
void MapViewController::setDay(MapDay day) {
    _day = std::move(day);
    emit dayChanged();
    emit pinsChanged();
}

// Loading and error share one signal, sent when at least one of them differs. Going from loading
// to failed changes both but notifies once.
void MapViewController::setLoading(bool loading, const QString &error) {
    if (_loading == loading && _error == error) return;
    _loading = loading;
    _error = error;
    emit loadingChanged();
}

// Selects the day at once and fills it in later. The date and the shared focus move before the
// request, so the title is right while the old content waits for the answer. Failures end inside
// this coroutine as an empty day plus LoadError, and callers that await it are not told.
QCoro::Task<> MapViewController::loadDay(QDateTime day, bool force) {
    QPointer self(this);
    _date = day;
    emit dateChanged();
    // Comes after _date is set; otherwise a focus signal raised here would see the old date and
    // start a second load. Before onInit there is no workspace to tell.
    if (_workspace) _workspace->focus(day);
    const QString key = dayKey(day);
    // Counted up for a cached day too, so that a reply still under way for an earlier day cannot
    // replace the one shown now.
    const quint64 generation = ++_dayGeneration;
    if (!force && _cache.contains(key)) {
        setDay(_cache.value(key));
        co_return;
    }
    setLoading(true, QString());
    std::optional<MapDay> loaded;
    try {
        QCoro::Task<ApiClient::Response> asking =
            ApiClient::get(QStringLiteral("/api/v1/life-track/map/day?date=") + key, {}, ApiClient::GetTimeout);
        const ApiClient::Response response = co_await std::move(asking);
        if (response.status == 200) {
            const Json body = parseJson(response.body);
            // Thrown inside the try, so a body of another shape ends like a failed request.
            if (!body.is_object()) throw MapReadError("the day is not a JSON object");
            loaded = MapDay::fromJson(body);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "day" << key << "failed:" << e.what();
    }
    // The controller may have been destroyed during the wait. Locals live on in the coroutine
    // frame but members do not, so this check comes before the first use of a member.
    if (!self) co_return;
    // Stored before the generation check: the answer is filed under its own day's key, so it is
    // worth keeping even when another day is on screen. Failed loads are not stored, so selecting
    // that day again asks the server again.
    if (loaded) _cache.insert(key, *loaded);
    // Another day was asked for meanwhile: this answer is not the one on screen.
    if (generation != _dayGeneration) co_return;
    if (loaded) {
        setDay(std::move(*loaded));
        setLoading(false, QString());
    } else {
        // Reached by a status other than 200 as well as by an exception. The empty day clears the
        // previous day's pins and rows, which would otherwise stand under the new date.
        setDay(MapDay::empty());
        setLoading(false, LoadError);
    }
}

// The target is the start of a day, so today itself passes the check: at 14:00, stepping 1 from
// yesterday gives today 00:00, which is not after now, while stepping 2 gives tomorrow 00:00 and
// is refused.
void MapViewController::stepDay(int days) {
    // Calendar days: across a clock change a day is 23 or 25 hours long.
    const QDateTime target = _date.toLocalTime().date().addDays(days).startOfDay();
    if (target > now()) return;
    platform::fireAndForget(loadDay(target), kTag);
}

void MapViewController::pickDay(const QDate &day) {
    if (!day.isValid()) return;
    platform::fireAndForget(loadDay(day.startOfDay()), kTag);
}

bool MapViewController::isToday() const { return dayKey(_date) == dayKey(now()); }

QString MapViewController::dayTitle() const { return MapTexts::dayTitle(_date.toLocalTime(), isToday()); }

// Clears the old detail and announces the selection before asking, so the view shows the new place
// as loading. pinsChanged goes out too because each pin carries a selected flag. An empty id skips
// the request and ends with no detail.
QCoro::Task<> MapViewController::openPlace(QString placeId) {
    QPointer self(this);
    _selectedPlaceId = placeId;
    _placeDetail.reset();
    _placeLoading = true;
    const quint64 generation = ++_placeGeneration;
    emit placeChanged();
    emit pinsChanged();
    std::optional<MapPlaceDetail> loaded;
    if (!placeId.isEmpty()) {
        try {
            // Encoding keeps the id within one path segment: "a/b" is sent as "a%2Fb".
            const QString path = QStringLiteral("/api/v1/life-track/map/place/") + QString::fromLatin1(QUrl::toPercentEncoding(placeId));
            QCoro::Task<ApiClient::Response> asking = ApiClient::get(path, {}, ApiClient::GetTimeout);
            const ApiClient::Response response = co_await std::move(asking);
            if (response.status == 200) {
                const Json body = parseJson(response.body);
                if (!body.is_object()) throw MapReadError("the place is not a JSON object");
                loaded = MapPlaceDetail::fromJson(body);
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << kTag << "place failed:" << e.what();
        }
    }
    // A later openPlace or closePlace has raised the counter and owns the place state now, so this
    // reply must leave the loading flag alone as well.
    if (!self || generation != _placeGeneration) co_return;
    _placeDetail = std::move(loaded);
    _placeLoading = false;
    emit placeChanged();
}

void MapViewController::closePlace() {
    // Makes a reply still under way stale; without this it would fill in the detail of a place
    // already closed.
    ++_placeGeneration;
    _selectedPlaceId.clear();
    _placeDetail.reset();
    _placeLoading = false;
    emit placeChanged();
    emit pinsChanged();
}

// Takes the segment by value because _day can be replaced while this waits. True means that the
// server accepted the correction and the controller still exists; a reload that fails afterwards
// does not turn it into false.
QCoro::Task<bool> MapViewController::correctActivity(MapSegment segment, QString activity) {
    QPointer self(this);
    const QString trimmed = activity.trimmed();
    if (trimmed.isEmpty() || segment.startRaw.isEmpty()) co_return false;
    try {
        // The segment is identified by its day and by startRaw, the start as text; a segment
        // without that text was refused above.
        const Json body{{"day", toStd(dayKey(_date))},
                        {"start", toStd(segment.startRaw)},
                        {"activity", toStd(trimmed)},
                        {"distance_m", segment.distanceMeters},
                        {"minutes", segment.minutes}};
        QCoro::Task<ApiClient::Response> sending =
            ApiClient::post(QStringLiteral("/api/v1/life-track/activity/correct"), body, {}, ApiClient::PostTimeout);
        const ApiClient::Response response = co_await std::move(sending);
        if (!self || response.status != 200) co_return false;
        // Empties the cache for all days, not just the corrected one, so any day selected later is
        // fetched anew.
        _cache.clear();
        co_await loadDay(_date, true);
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "correction failed:" << e.what();
        co_return false;
    }
    co_return bool(self);
}

// Works like correctActivity, but a place's name can appear on many days and in the open detail,
// so the day is reloaded first and the place after it.
QCoro::Task<bool> MapViewController::namePlace(QString placeId, QString label) {
    QPointer self(this);
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty() || placeId.isEmpty()) co_return false;
    try {
        const QString path = QStringLiteral("/api/v1/life-track/places/") + QString::fromLatin1(QUrl::toPercentEncoding(placeId))
            + QStringLiteral("/name");
        const Json body{{"label", toStd(trimmed)}};
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(path, body, {}, ApiClient::PostTimeout);
        const ApiClient::Response response = co_await std::move(sending);
        if (!self || response.status != 200) co_return false;
        _cache.clear();
        co_await loadDay(_date, true);
        // Checked again because the reload is another wait during which the controller can go
        // away, and openPlace is a member call.
        if (!self) co_return false;
        co_await openPlace(placeId);
    } catch (const std::exception &e) {
        qDebug().noquote() << kTag << "naming failed:" << e.what();
        co_return false;
    }
    co_return bool(self);
}

void MapViewController::openPlaceOf(int segmentIndex) {
    // Indexes come from rows or pins built earlier, and the day may have changed since. This also
    // refuses the -1 that a pin starts from.
    if (segmentIndex < 0 || segmentIndex >= _day.segments.size()) return;
    const MapSegment &s = _day.segments[segmentIndex];
    if (!s.place) return;
    // QCoro tasks run at once up to their first wait, so the selection is already set when
    // placeOpened goes out.
    platform::fireAndForget(openPlace(s.place->id), kTag);
    emit placeOpened(s.place->lat, s.place->lng);
}

void MapViewController::correctActivityAt(int segmentIndex, const QString &activity) {
    if (segmentIndex < 0 || segmentIndex >= _day.segments.size()) return;
    platform::fireAndForget(correctActivity(_day.segments[segmentIndex], activity), kTag);
}

void MapViewController::nameOpenPlace(const QString &label) {
    // Refuses a second save while one runs, and the input namePlace would refuse, so the saving
    // flag is not raised for nothing.
    if (_nameSaving || label.trimmed().isEmpty() || _selectedPlaceId.isEmpty()) return;
    _nameSaving = true;
    emit nameSavingChanged();
    // A refused or failed naming sends no place change, so the flag ends here, not on a reload.
    auto naming = [](QPointer<MapViewController> self, QCoro::Task<bool> task) -> QCoro::Task<> {
        co_await std::move(task);
        if (!self) co_return;
        self->_nameSaving = false;
        emit self->nameSavingChanged();
    };
    // The lambda captures nothing; its pointer and task are parameters, which are kept in the
    // coroutine frame after the lambda object itself is gone.
    platform::fireAndForget(naming(QPointer(this), namePlace(_selectedPlaceId, label)), kTag);
}

QVariantMap MapViewController::moveFacts(int segmentIndex) const {
    if (segmentIndex < 0 || segmentIndex >= _day.segments.size()) return {};
    const MapSegment &s = _day.segments[segmentIndex];
    return {{QStringLiteral("facts"), MapTexts::factsLine(s)}, {QStringLiteral("activity"), s.activity}};
}

// Turns the day into timeline rows plus totals already formatted as text. A row's index is its
// position in the day's segments, not in rows, since gaps add rows and placeless stays drop out;
// openPlaceOf, moveFacts and correctActivityAt rely on that.
QVariantMap MapViewController::summary() const {
    const MapDay &d = _day;
    QVariantList rows;
    const QHash<QString, int> numbers = d.placeNumbers();
    for (qsizetype i = 0; i < d.segments.size(); ++i) {
        const MapSegment &s = d.segments[i];
        if (i > 0) {
            if (const qint64 gap = MapDay::gapMinutes(d.segments[i - 1], s); gap > 0)
                rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("gap")},
                                    {QStringLiteral("text"), QStringLiteral("Not recorded · ") + MapTexts::dur(gap)}};
        }
        if (s.isStay()) {
            // A stay without a place gets no row, but the gap before it has already been added
            // above.
            if (!s.place) continue;
            rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("stay")},
                                {QStringLiteral("index"), int(i)},
                                {QStringLiteral("number"), numbers.value(s.place->id, 0)},
                                {QStringLiteral("named"), s.place->isNamed()},
                                {QStringLiteral("label"), s.place->isNamed() ? s.place->label : QStringLiteral("Unnamed place")},
                                {QStringLiteral("dur"), MapTexts::dur(s.minutes)},
                                {QStringLiteral("time"), MapTexts::timeRange(s)},
                                {QStringLiteral("last"), i == d.segments.size() - 1},
                                {QStringLiteral("journals"), journalList(d.journalsAt(s.place->id))}};
        } else {
            rows << QVariantMap{{QStringLiteral("kind"), QStringLiteral("move")},
                                {QStringLiteral("index"), int(i)},
                                {QStringLiteral("text"), MapTexts::moveText(s)},
                                {QStringLiteral("icon"), MapTexts::activityIcon(s.activity)},
                                {QStringLiteral("fromUser"), s.activityFromUser()},
                                {QStringLiteral("stated"), s.activityStated()},
                                {QStringLiteral("dur"), MapTexts::dur(s.minutes)}};
        }
    }
    const qint64 untracked = d.untrackedMin();
    // Distance is shown in kilometres with one decimal: 12340 m becomes "12.3". The written count
    // adds entries with and without a location.
    return {{QStringLiteral("tracked"), d.tracked},
            {QStringLiteral("emptyMessage"), MapTexts::emptyMessage(isToday(), LifeTrackService::instance().recording())},
            {QStringLiteral("headline"), d.headline},
            {QStringLiteral("places"), QString::number(d.distinctPlaceCount())},
            {QStringLiteral("km"), QString::number(double(d.distanceMeters) / 1000.0, 'f', 1)},
            {QStringLiteral("active"), QString::number(d.activeMin)},
            {QStringLiteral("written"), QString::number(d.locatedJournals.size() + d.unlocatedJournals.size())},
            {QStringLiteral("untracked"), untracked > 0 ? MapTexts::dur(untracked) + QStringLiteral(" not recorded") : QString()},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("unlocated"), journalList(d.unlocatedJournals)}};
}

// One pin per place, however often it was visited, in the order of the numbers the timeline shows.
// The stay count is 0 unless the place was revisited.
QVariantList MapViewController::pins() const {
    QVariantList out;
    for (const MapPlaceStays &e : _day.placeStays()) {
        QVariantMap pin = placeMap(e.place);
        pin.insert(QStringLiteral("number"), e.number);
        pin.insert(QStringLiteral("selected"), e.place.id == _selectedPlaceId);
        pin.insert(QStringLiteral("journal"), !_day.journalsAt(e.place.id).isEmpty());
        pin.insert(QStringLiteral("stays"), e.revisited() ? int(e.stays.size()) : 0);
        // The stay a tap opens: the place's first of the day.
        int first = -1;
        for (qsizetype i = 0; i < _day.segments.size() && first < 0; ++i) {
            const MapSegment &s = _day.segments[i];
            if (s.isStay() && s.place && s.place->id == e.place.id) first = int(i);
        }
        pin.insert(QStringLiteral("segmentIndex"), first);
        out << pin;
    }
    return out;
}

QVariantList MapViewController::pathPoints() const {
    QVariantList out;
    for (const QPointF &p : _day.path()) out << QVariant::fromValue(p);
    return out;
}

QVariantMap MapViewController::placeView() const {
    QVariantMap v;
    // Without a detail the reference binds to an empty optional, whose life it extends to the end
    // of the function, so the lines below test p alone.
    const std::optional<MapPlace> &p = _placeDetail ? _placeDetail->place : std::optional<MapPlace>();
    v.insert(QStringLiteral("title"), p && p->isNamed() ? p->label : QStringLiteral("Unnamed place"));
    v.insert(QStringLiteral("totals"), p ? MapTexts::totalsLine(p->visits, p->totalMin) : QString());
    v.insert(QStringLiteral("needsName"), _placeDetail && _placeDetail->needsName);
    // Never true together with needsName: renaming is offered for a known place that does not need
    // a name and whose name the user did not give.
    v.insert(QStringLiteral("rename"), bool(!(_placeDetail && _placeDetail->needsName) && p && !p->namedByUser()));
    v.insert(QStringLiteral("label"), p ? p->label : QString());
    v.insert(QStringLiteral("loaded"), _placeDetail.has_value());
    QVariantList journals, visits;
    if (_placeDetail) {
        const QDate today = now().date();
        for (const MapJournal &j : _placeDetail->placeJournals) {
            QVariantMap m = journalMap(j);
            m.insert(QStringLiteral("dayText"), MapTexts::journalDay(j.day, today));
            journals << m;
        }
        // Lists at most the first 20 visits, in the order received; the totals line uses the
        // place's own counts instead.
        for (qsizetype i = 0; i < _placeDetail->visits.size() && i < 20; ++i) {
            const MapSegment &s = _placeDetail->visits[i];
            visits << QVariantMap{{QStringLiteral("date"), MapTexts::visitDate(s.start)},
                                  {QStringLiteral("length"), MapTexts::visitLength(s.minutes)}};
        }
    }
    v.insert(QStringLiteral("journals"), journals);
    v.insert(QStringLiteral("visits"), visits);
    return v;
}

} // namespace qh
