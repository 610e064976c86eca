/*
 * Runs the life track as a chain of coroutines started by application state changes and a periodic
 * timer. A tick makes sure the preferences belong to the signed-in person, retries them if the
 * last fetch failed, takes a fix if one is due and then uploads if one of the flush conditions
 * holds. The preferences and the buffer each carry the uid they belong to, because the person can
 * change during any wait. After a co_await the service itself may be gone, so a QPointer is
 * checked before members are touched again.
 */
#include "services/life_track/life_track_service.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <QGuiApplication>
#include <QPointer>
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "core/signed_in_user.h"
#include "services/location/geoclue_fix.h"
#include "services/location/location_health.h"
#include "services/location/location_service.h"

namespace qh {

namespace {

constexpr auto PrefsTimeout = std::chrono::seconds(12);
constexpr auto PointsTimeout = std::chrono::seconds(25);

} // namespace

LifeTrackService &LifeTrackService::instance() { return platform::processInstance<LifeTrackService>(); }

void LifeTrackService::_log(const QString &message) { qDebug().noquote() << QStringLiteral("[life-track] ") + message; }

QString LifeTrackService::deviceId() {
    // Kept in the service once read; "linux" sticks after a store failure. An id stored by an
    // earlier version keeps its word: the server knows this computer by it.
    QString &id = instance()._deviceId;
    // The reference points at the service's own member, so each assignment to id below is also
    // what later calls return.
    if (!id.isEmpty()) return id;
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        if (const auto stored = prefs.getString(DeviceIdKey); stored && !stored->isEmpty()) {
            id = *stored;
            return id;
        }
        const QString made = QStringLiteral("linux-") + QString::number(platform::now().micros(), 36);
        prefs.setString(DeviceIdKey, made);
        id = made;
    } catch (...) {
        // Only memory gets this value; nothing is written to the store here.
        id = QStringLiteral("linux");
    }
    return id;
}

void LifeTrackService::start() {
    LifeTrackService &service = instance();
    // A second call would connect the signals twice and handle each state change double.
    if (service._started) return;
    service._started = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, &service, [&service](Qt::ApplicationState state) {
            switch (state) {
            // A desktop window without the focus is still open in front of the person.
            case Qt::ApplicationActive:
            case Qt::ApplicationInactive:
                // Both states map to Resumed, so the check keeps a mere change of focus from
                // fetching the preferences and ticking again.
                if (service._state != Lifecycle::Resumed) service.didChangeAppLifecycleState(Lifecycle::Resumed);
                break;
            case Qt::ApplicationHidden: service.didChangeAppLifecycleState(Lifecycle::Hidden); break;
            case Qt::ApplicationSuspended: service.didChangeAppLifecycleState(Lifecycle::Paused); break;
            }
        });
        QObject::connect(app, &QCoreApplication::aboutToQuit, &service, [&service] { service.didChangeAppLifecycleState(Lifecycle::Detached); });
    }
    service._ticks = platform::Clock::current().periodic(TickEvery, [&service] {
        // The timer keeps running while the window is hidden or suspended, but those ticks do
        // nothing. A tick does not wait for the one before it, so the steps must bear overlapping.
        if (service._state == Lifecycle::Resumed) platform::fireAndForget(service._onTick(), QStringLiteral("[life-track] tick"));
    });
    // Called directly, since the application may already be active and send no change of state.
    // This makes the first fetch and tick happen now instead of a minute later.
    service.didChangeAppLifecycleState(Lifecycle::Resumed);
}

void LifeTrackService::didChangeAppLifecycleState(Lifecycle state) {
    _state = state;
    switch (state) {
    case Lifecycle::Resumed: platform::fireAndForget(_resume(), QStringLiteral("[life-track] resume")); break;
    case Lifecycle::Paused:
    // The last chance to send before the app is suspended or quits. The upload is started but not
    // waited for; the fixes stay buffered unless the server accepts them.
    case Lifecycle::Detached: platform::fireAndForget(flush(), QStringLiteral("[life-track] flush")); break;
    case Lifecycle::Inactive:
    case Lifecycle::Hidden: break;
    }
}

QCoro::Task<> LifeTrackService::_resume() {
    // Nobody to ask the server for: nothing to track until someone signs in.
    if (SignedInUser::uid().isEmpty()) co_return;
    QPointer self(this);
    // Preferences come first: the tick samples by them, and the prompt depends on whether the
    // server asks for fixes.
    co_await refreshPrefs();
    if (!self) co_return;
    co_await _onTick();
    if (!self) co_return;
    co_await _promptIfNeeded();
}

QCoro::Task<LifeTrackPrefs> LifeTrackService::refreshPrefs() {
    QPointer self(this);
    // The answer is for whoever was signed in when it was asked.
    const QString askedFor = SignedInUser::uid();
    // Starts as the defaults and is replaced only by a readable answer, so after a failure
    // collection is off rather than running on old preferences.
    LifeTrackPrefs installed;
    bool failed = true;
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v1/life-track/prefs"), {}, PrefsTimeout);
        const ApiClient::Response response = co_await std::move(asking);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status != 200) {
            _log(QStringLiteral("prefs refused HTTP %1 — off for now, will retry").arg(response.status));
        } else {
            const Json answer = Json::parse(response.body.toStdString());
            if (answer.is_object()) installed = LifeTrackPrefs::fromJson(answer);
            // A 200 whose JSON is not an object installs the defaults but is no failure, so it is
            // not retried. Text that does not parse throws and is.
            failed = false;
        }
    } catch (const std::exception &e) {
        _log(QStringLiteral("prefs unavailable, staying off: ") + QString::fromUtf8(e.what()));
    }
    if (self) {
        _prefs = installed;
        _prefsFailed = failed;
        // Set even after a failure, so the next tick leaves the retry to _maybeRetryPrefs and its
        // delay. If someone else has signed in meanwhile, the uids differ and that tick fetches
        // again.
        _prefsUid = askedFor;
        _noteRecording();
    }
    co_return installed;
}

QCoro::Task<> LifeTrackService::_onTick() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return;
    QPointer self(this);
    // Someone signed in since the last fetch: their own preferences, not the last person's.
    if (uid != _prefsUid) co_await refreshPrefs();
    if (!self) co_return;
    co_await _maybeRetryPrefs();
    if (!self) co_return;
    co_await _sampleNow();
    if (!self) co_return;
    co_await _maybeFlush();
}

QCoro::Task<> LifeTrackService::_maybeRetryPrefs() {
    if (!_prefsFailed) co_return;
    const platform::Timestamp now = platform::now();
    if (_nextPrefsRetry && now.micros() < _nextPrefsRetry->micros()) co_return;
    // Set before the wait, so an overlapping tick sees the new time and does not ask too. After a
    // first failure no time is set and the retry comes at once; later ones are at least 120 s
    // apart.
    _nextPrefsRetry = platform::Timestamp::fromMicros(now.micros() + PrefsRetryS * 1'000'000);
    QPointer self(this);
    const LifeTrackPrefs prefs = co_await refreshPrefs();
    if (!self || _prefsFailed) co_return;
    _nextPrefsRetry.reset();
    _log(QStringLiteral("prefs recovered — ") + prefs.toString());
}

QCoro::Task<> LifeTrackService::_sampleNow() {
    if (!_prefs.collect || _prefs.sampleIntervalS.value_or(0) <= 0 || _state != Lifecycle::Resumed) co_return;
    const LifeTrackSamplingInput input{true, _prefs.sampleIntervalS, _lastSampleAt, platform::now()};
    // Checked on ticks only, so the interval is effectively rounded up to them: 90 s with a tick
    // each 60 s gives a fix about every 120 s.
    if (!LifeTrackBuffer::shouldSample(input)) co_return;
    const LocationConsent consent = LocationService::getConsent();
    // The person said no: the location service counts as off.
    if (consent == LocationConsent::off) co_return;
    QPointer self(this);
    // Without precise consent only a city-level position is requested, and the result is still
    // coarsened below.
    const unsigned level = consent == LocationConsent::precise ? GeoClueFix::ExactLevel : GeoClueFix::CityLevel;
    auto asking = GeoClueFix::askAsync(_geoClueBus, level, std::chrono::duration_cast<std::chrono::milliseconds>(FixLimit));
    const std::optional<PositionFix> fix = co_await std::move(asking);
    if (!self) co_return;
    _lastAskFailed = !fix;
    _noteRecording();
    // _lastSampleAt stays as it was, so the next tick asks again instead of waiting a whole
    // interval.
    if (!fix) {
        _log(QStringLiteral("no fix: GeoClue gave no position"));
        co_return;
    }
    TrackPoint point{platform::now(), fix->latitude, fix->longitude, fix->accuracyMetres, std::nullopt};
    // 52.5163 becomes 52.52, and an accuracy of 40 m is reported as 1000 m; a worse one, such as
    // 3000 m, is kept.
    if (consent != LocationConsent::precise) {
        // Approximate: about a kilometre, before it leaves this computer.
        point.lat = std::round(point.lat * 100) / 100;
        point.lng = std::round(point.lng * 100) / 100;
        point.accM = std::max(point.accM, 1000.0);
    }
    addFix(std::move(point));
}

// The flush marks go with the fixes. Otherwise the next person's first upload would be timed, and
// its distance measured, from someone else's last one.
void LifeTrackService::_dropFixes(const QString &owner) {
    _buffer = LifeTrackBuffer();
    _lastSampleAt.reset();
    _lastFlushAt.reset();
    _lastFlushed.reset();
    _bufferUid = owner;
}

void LifeTrackService::_keepBufferFor(const QString &uid) {
    if (uid != _bufferUid) _dropFixes(uid);
}

void LifeTrackService::forgetPerson() {
    _dropFixes({});
    _prefs = LifeTrackPrefs();
    _prefsUid.clear();
    _prefsFailed = false;
    _nextPrefsRetry.reset();
    _lastAskFailed = false;
    _noteRecording();
}

// Call this after any change to _prefs or _lastAskFailed, the values recording() is computed from.
// The signal is sent only when the result differs from the last one told.
void LifeTrackService::_noteRecording() {
    if (recording() == _recordingTold) return;
    _recordingTold = recording();
    emit recordingChanged();
}

void LifeTrackService::addFix(TrackPoint point) {
    // Must come before the add: if the person has changed, it empties the buffer, and the new fix
    // would go with it.
    _keepBufferFor(SignedInUser::uid());
    _lastSampleAt = platform::now();
    _buffer.add(std::move(point));
    _persist();
}

QCoro::Task<> LifeTrackService::_maybeFlush() {
    // flush() checks this too; here it saves the decision while an upload is under way.
    if (_flushing) co_return;
    if (LifeTrackBuffer::shouldFlush(_prefs.flushEveryS, _prefs.flushMinGapS, _prefs.flushMoveM, _lastFlushAt, _lastFlushed,
                                     _buffer.newest(), platform::now(), _buffer.size()))
        co_await flush();
}

QCoro::Task<> LifeTrackService::flush() {
    if (_flushing) co_return;
    // Sent with the signed-in person's token: never another person's fixes.
    _keepBufferFor(SignedInUser::uid());
    if (_buffer.size() == 0) co_return;
    _flushing = true;
    QPointer self(this);
    // A copy: the fixes stay in the buffer until the server has accepted them, and new ones can be
    // added during the wait.
    const QList<TrackPoint> batch = _buffer.peekBatch();
    const QString owner = _bufferUid;
    try {
        Json points = Json::array();
        for (const TrackPoint &p : batch) points.push_back(p.toJson());
        // No physical-device answer and no extra headers on this computer.
        Json body{{"device_id", deviceId().toStdString()}, {"points", std::move(points)}, {"platform", "linux"}};
        auto sending = ApiClient::post(QStringLiteral("/api/v1/life-track/points"), std::move(body), {}, PointsTimeout);
        const ApiClient::Response response = co_await std::move(sending);
        if (!self) co_return;
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        // Committing now would remove the new person's fixes from the front of the buffer.
        if (_bufferUid != owner) {
            // The buffer went with its person while this batch was on its way.
        } else if (response.status == 200) {
            // Only a 200 removes fixes and moves the flush marks. After a refusal or an error the
            // conditions for an upload still hold, so a later tick tries again.
            _buffer.commit(batch.size());
            _lastFlushAt = platform::now();
            if (auto newest = LifeTrackBuffer::newestOf(batch)) _lastFlushed = newest;
            _persist();
            _log(QStringLiteral("flushed %1, %2 left").arg(batch.size()).arg(_buffer.size()));
        } else {
            _log(QStringLiteral("flush refused HTTP %1 — keeping the buffer").arg(response.status));
        }
    } catch (const std::exception &e) {
        _log(QStringLiteral("flush failed, keeping the buffer: ") + QString::fromUtf8(e.what()));
    }
    // Reached after success, refusal and exception alike; left set, it would block every later
    // upload.
    if (self) _flushing = false;
}

void LifeTrackService::_persist() {
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        // The whole buffer is rewritten each time. A store failure is logged and goes no further,
        // so the fixes in memory can still be uploaded.
        prefs.setString(BufferKey, _buffer.encode());
        if (_lastFlushAt) prefs.setString(LastFlushKey, platform::text::isoLocal(*_lastFlushAt));
        if (_lastFlushed) prefs.setString(LastFlushedFixKey, QString::fromStdString(_lastFlushed->toJson().dump()));
    } catch (const std::exception &e) {
        _log(QStringLiteral("could not persist the buffer: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> LifeTrackService::_promptIfNeeded() {
    // Nobody is asked about location while the server wants no fixes.
    if (!_prefs.collect || _prefs.sampleIntervalS.value_or(0) <= 0) co_return;
    co_await LocationHealth::maybePromptOnce();
}

} // namespace qh
