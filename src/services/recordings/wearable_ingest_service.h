#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

#include "services/recordings/model/recording_session.h"
#include "platform/time/clock.h"
#include "services/recordings/recordings_repository.h"

namespace qh::platform::channels { class Messenger; }

namespace qh {

// Turns the audio a watch records in pieces into recordings of the person's library. The
// native side writes each chunk into D/watch_inbox and reports it on "quarnhold/wearable_ingest";
// when the watch ends the session the chunks are joined into D/recordings/watch_<id>.m4a,
// measured, stored as a recording and uploaded. At start it also takes up audio an earlier run
// left on disk. On this computer no native side answers, so only the recovery ever does work.
//
// Every failure stays inside: it is one debug line starting "WearableIngest: ".
class WearableIngestService : public QObject {
public:
    static inline const QString ChannelName = QStringLiteral("quarnhold/wearable_ingest");
    static constexpr std::chrono::seconds IdleAfter{30};
    static constexpr std::chrono::seconds GraceAfter{12};
    static inline const QString JournalKeptTitle = QStringLiteral("Watch journal (not yet transcribed)");

    // Where the service reads and writes; the process uses the app's data and temporary folders.
    struct Folders {
        QString documents; // D: holds "watch_inbox" (and "recordings" through the media store)
        QString temp;      // T: the short-lived concat lists
        static Folders ofThisApp();
    };

    // A journal session's joined audio: id, file, duration in ms. Answers whether it took the
    // audio; without a taker (or when it declines) the audio is kept as a visible recording.
    using JournalTaker = std::function<QCoro::Task<bool>(QString id, QString path, qint64 durationMs)>;

    WearableIngestService(platform::channels::Messenger &messenger, Folders folders, QObject *parent = nullptr);
    ~WearableIngestService() override;

    // The process's service, on the process's messenger.
    static WearableIngestService &instance();

    // Only the first call does anything: registers the channel handler, drains what the native
    // side holds, then starts the recovery scan without waiting for it.
    QCoro::Task<> start();
    // The recovery scan on its own (start runs it); awaitable so tests can wait for it.
    QCoro::Task<> recoverStrandedAudio();

    void setJournalTaker(JournalTaker taker) { _journalTaker = std::move(taker); }

    // Handles one ingest message (what "onSegment" carries).
    void handle(const QVariantMap &message);

    // ---- readers of message values ----
    static qint64 toInt(const QVariant &value);
    static std::optional<double> toDouble(const QVariant &value);
    static std::optional<BiometricSummary> parseBiometrics(const QVariantMap &message);
    // The concat demuxer's list line for one file: file '<path with ' written as '\''>'.
    static QString concatListLine(const QString &path);

    // Session ids this process is finalising, has finalised or is recovering.
    bool isClaimed(const QString &id) const { return _claimed.contains(id); }
    bool isCollecting(const QString &id) const { return _sessions.contains(id); }

private:
    struct Seg {
        qint64 seq = 0;
        QString localPath;
    };
    struct WatchSession {
        QString sessionId;
        QList<Seg> segs;
        std::optional<qint64> startTime;
        qint64 durationMs = 0;
        qint64 totalSegments = 0;
        bool complete = false;
        bool finalizing = false;
        platform::TimerHandle graceTimer;
        platform::TimerHandle idleTimer;
        std::optional<BiometricSummary> biometrics;
        QString intent = QStringLiteral("avatar");
    };
    using SessionPtr = std::shared_ptr<WatchSession>;

    void onCall(const QString &method, const QVariant &arguments);
    void handleWellnessControl(const QString &type, const QVariantMap &message);
    void maybeFinalize(const SessionPtr &session);
    void scheduleFinalize(const SessionPtr &session);
    QCoro::Task<> finalize(SessionPtr session);
    QCoro::Task<> recoverSession(QString id, QStringList chunks, QString stitchedPath);
    QCoro::Task<bool> concat(QStringList chunks, QString output);
    QCoro::Task<QString> recordingsDir();
    QCoro::Task<> store(RecordingSession recording, QString file);
    static void deleteFiles(const QStringList &paths);

    QPointer<platform::channels::Messenger> _messenger;
    Folders _folders;
    bool _started = false;
    QHash<QString, SessionPtr> _sessions;
    QSet<QString> _claimed;
    RecordingsRepository _repo;
    JournalTaker _journalTaker;
};

} // namespace qh
