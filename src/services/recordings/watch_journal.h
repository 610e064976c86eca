#pragma once
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>

#include "services/recordings/model/recording_session.h"
#include "services/recordings/recordings_repository.h"

namespace qh::platform::channels { class Messenger; }
namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// Turns a watch session spoken as a journal into a journal entry. The joined audio is stored as
// a hidden recording, the server is asked to transcribe it and the text goes to the home
// controller as if typed; when the server cannot help, the device's own recogniser on
// "quarnhold/transcribe" is asked. Only a stored entry lets the audio go: otherwise the
// recording is shown as "Watch journal (not yet transcribed)". The wearable ingest hands its
// journal sessions here (WearableIngestService::setJournalTaker).
//
// Every failure stays inside: it is one debug line starting "WearableIngest: ".
class WatchJournal {
public:
    static inline const QString TranscribeChannel = QStringLiteral("quarnhold/transcribe");
    static inline const QString DoneKey = QStringLiteral("quarnhold.journalDoneIds");
    static inline const QString SegmentId = QStringLiteral("journal");
    static inline const QString KeptTitle = QStringLiteral("Watch journal (not yet transcribed)");
    static constexpr std::chrono::seconds TranscriptWait{180};
    static constexpr int DoneLimit = 200;
    static constexpr qint64 UnknownDurationMs = 3'600'000;

    // Hands the text to the home controller; answers whether the entry was stored. Empty when
    // no home controller is registered (then no entry can be made).
    using EntryMaker = std::function<QCoro::Task<bool>(QString text)>;

    struct TranscriptPair {
        std::optional<QString> text;
        std::optional<QString> transcriptId;
    };

    // messenger carries "quarnhold/transcribe"; prefs keeps the done list.
    WatchJournal(platform::channels::Messenger &messenger, platform::prefs::KeyValueStore &prefs, EntryMaker makeEntry);

    // The ingest's taker: answers whether this path dealt with the audio (an entry was stored,
    // or the audio lies in the library as a recording, or there was nothing to keep). False
    // leaves the audio to the ingest, which keeps it as a visible recording.
    QCoro::Task<bool> journalFromAudio(QString id, QString path, qint64 durationMs);

    QCoro::Task<TranscriptPair> awaitTranscript(QString id);
    QCoro::Task<bool> journalViaOnDevice(QString path);
    QCoro::Task<> settleJournalCapture(QString id, QString path, std::optional<RecordingSession> temporary,
                                       std::optional<QString> transcriptId, bool made);
    void markJournalDone(const QString &id);
    bool journalAlreadyDone(const QString &id) const;

private:
    QCoro::Task<bool> handOver(QString text, QString via);

    QPointer<platform::channels::Messenger> _messenger;
    platform::prefs::KeyValueStore &_prefs;
    EntryMaker _makeEntry;
    RecordingsRepository _repo;
};

} // namespace qh
