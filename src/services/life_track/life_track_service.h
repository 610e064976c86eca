#pragma once
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"
#include "services/life_track/life_track_buffer.h"
#include "services/life_track/life_track_prefs.h"

namespace qh {

// The life track: the server's preferences for this device, the buffer of position fixes and
// their uploads in batches. Fixes come from GeoClue, while the app is in front and the server
// asks for them (location sharing on); a computer without GeoClue samples nothing, and the
// place the person set is no track.
class LifeTrackService : public QObject {
    Q_OBJECT
public:
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };

    static inline const QString DeviceIdKey = QStringLiteral("life_track_device_id");
    static inline const QString BufferKey = QStringLiteral("life_track_buffer_v1");
    static inline const QString LastFlushKey = QStringLiteral("life_track_last_flush");
    static inline const QString LastFlushedFixKey = QStringLiteral("life_track_last_flushed_fix_v1");
    static constexpr qint64 PrefsRetryS = 120;

    static constexpr std::chrono::seconds TickEvery{60};
    static constexpr std::chrono::seconds FixLimit{25};

    // geoClueBus: the bus GeoClue answers on; empty is the system bus.
    explicit LifeTrackService(QString geoClueBus = {}, QObject *parent = nullptr) : QObject(parent), _geoClueBus(std::move(geoClueBus)) {}
    // The clock's timer outlives a dropped handle: it would tick into a service that is gone.
    ~LifeTrackService() override { _ticks.cancel(); }

    // The process-wide service.
    static LifeTrackService &instance();
    // Once: follows the application's state and ticks every minute.
    static void start();
    // Made once as "linux-" + the current time in microseconds in base 36, kept in the
    // preference store and in memory; "linux" for the rest of the process when the store fails.
    static QString deviceId();

    // Resumed: preferences, a tick and the location prompt; paused or detached: an upload.
    void didChangeAppLifecycleState(Lifecycle state);
    // Fetches and installs the server's preferences; the defaults on any failure.
    QCoro::Task<LifeTrackPrefs> refreshPrefs();
    // Uploads the oldest batch unless one is under way or nothing waits.
    QCoro::Task<> flush();
    // A fix taken by the platform: buffered and persisted.
    void addFix(TrackPoint point);

    const LifeTrackPrefs &prefs() const { return _prefs; }
    const LifeTrackBuffer &buffer() const { return _buffer; }
    bool prefsFailed() const { return _prefsFailed; }
    // The server asks for fixes and the last ask for one was answered (or none was made yet).
    bool recording() const { return _prefs.collect && _prefs.sampleIntervalS.value_or(0) > 0 && !_lastAskFailed; }
    std::optional<platform::Timestamp> lastFlushAt() const { return _lastFlushAt; }
    // Drops what is held for the person who leaves: their fixes, flush marks and preferences.
    void forgetPerson();

    QCoro::Task<> _resume();
    QCoro::Task<> _onTick();
    QCoro::Task<> _maybeRetryPrefs();
    QCoro::Task<> _sampleNow();
    QCoro::Task<> _maybeFlush();
    void _persist();
    QCoro::Task<> _promptIfNeeded();
    static void _log(const QString &message);

signals:
    // recording() reads differently now.
    void recordingChanged();

private:
    void _noteRecording();
    // The buffer holds one person's fixes: for anyone else it starts empty.
    void _keepBufferFor(const QString &uid);
    void _dropFixes(const QString &owner);
    LifeTrackBuffer _buffer;
    LifeTrackPrefs _prefs;
    std::optional<platform::Timestamp> _lastSampleAt;
    std::optional<platform::Timestamp> _lastFlushAt;
    std::optional<TrackPoint> _lastFlushed;
    bool _flushing = false;
    bool _prefsFailed = false;
    std::optional<platform::Timestamp> _nextPrefsRetry;
    Lifecycle _state = Lifecycle::Resumed;
    QString _deviceId;
    QString _geoClueBus;
    bool _started = false;
    QString _prefsUid;  // whose preferences are installed
    QString _bufferUid;  // whose fixes the buffer holds
    bool _lastAskFailed = false;
    bool _recordingTold = false;  // what recordingChanged last told
    platform::TimerHandle _ticks;
};

} // namespace qh
