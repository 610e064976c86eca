#pragma once
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <stdexcept>

#include "services/recordings/model/recording_session.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json.h"

namespace qh::platform::cloud { class QuerySnapshot; }

namespace qh {

// A write (or an upload) asked for while nobody is signed in; what() is "Not signed in".
class RecordingsNotSignedIn : public std::logic_error {
public:
    RecordingsNotSignedIn() : std::logic_error("Not signed in") {}
};

// One page of the recording list, newest first.
struct RecordingPage {
    QList<RecordingSession> items;
    // The last document read, hidden or not; where the next page starts.
    std::optional<platform::cloud::DocumentSnapshot> cursor;
    bool hasMore = false;
};

// The one place that reads and writes the person's recordings: users/{uid}/recordings, their
// segments and transcripts, and the audio object. Holds no state: the signed-in person is
// looked up on every call. Reads while signed out answer empty; writes refuse "Not signed in".
class RecordingsRepository {
public:
    using ErrorFn = std::function<void(std::exception_ptr)>;
    static constexpr int PageSize = 20;
    static constexpr qint64 WindowMs = 300000;
    static constexpr int PreviewLength = 200;
    // The database's limit on the writes of one batch.
    static constexpr int BatchLimit = 500;

    // ---- recordings ----
    platform::Subscription streamFirstPage(std::function<void(const RecordingPage &)> onPage, ErrorFn onError = {});
    QCoro::Task<RecordingPage> fetchOlder(platform::cloud::DocumentSnapshot cursor);
    static RecordingPage _toPage(const platform::cloud::QuerySnapshot &snapshot);

    // Given the server's reason when it refuses a write this computer already shows.
    using Refused = std::function<void(const QString &why)>;

    QCoro::Task<> upsert(RecordingSession recording);
    // Returns once stored here and queued; `refused` hears of a later refusal by the server.
    QCoro::Task<> patch(QString recordingId, Json fields, Refused refused = {});
    QCoro::Task<bool> recordingExists(QString recordingId);
    // Removes the transcripts, the segments, the recording, its audio object (giving its space
    // back to the storage ledger) and its local file when that is ours.
    // Returns once the deletes are stored here and queued, online or not.
    QCoro::Task<> deleteRecording(RecordingSession recording, Refused refused = {});

    // The download URL of the uploaded audio. The file must be a recording file on this
    // computer; the ledger must allow its size (StorageFullException otherwise).
    QCoro::Task<QString> uploadAudio(QString recordingId, QString localFile,
                                     QString contentType = QStringLiteral("audio/aac"));
    static QString storagePath(const QString &uid, const QString &recordingId);

    // ---- segments ----
    platform::Subscription streamSegments(QString recordingId,
                                          std::function<void(const QList<RecordingSegment> &)> onSegments,
                                          ErrorFn onError = {});
    QCoro::Task<> ensureDefaultSegment(RecordingSession recording);
    QCoro::Task<> upsertSegment(RecordingSegment segment);
    QCoro::Task<> patchSegment(QString recordingId, QString segmentId, Json fields);
    QCoro::Task<> deleteSegment(QString recordingId, QString segmentId);
    QCoro::Task<> splitSegment(RecordingSegment segment, qint64 splitMs);

    // ---- transcripts ----
    QCoro::Task<std::optional<Json>> getTranscript(QString recordingId, QString segmentId, QString transcriptId);
    QCoro::Task<> saveEditedTranscript(QString recordingId, QString segmentId, QString transcriptId, QString text,
                                       std::optional<Json> speakerTurns = std::nullopt);
    QCoro::Task<> deleteTranscript(QString recordingId, QString segmentId, QString transcriptId);
};

} // namespace qh
