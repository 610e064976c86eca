// The cover preview: the job's process document, the timers that read it again and give up,
// and keeping or discarding the picture.
#include "features/music/music_cover_preview_state.h"

#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

namespace {
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// A missing field and one that is not a string both read as empty, so callers need one test.
QString previewText(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}
}

MusicCoverPreviewState::MusicCoverPreviewState(MusicLibraryController *controller, MusicTrack track, QString executionId, QObject *parent)
    : QObject(parent), _controller(controller), _track(std::move(track)), _executionId(std::move(executionId)) {}

MusicCoverPreviewState::~MusicCoverPreviewState() { stopTimers(); }

// Stops only the polling and the deadline. The live document subscription stays, so later updates
// still reach `apply`.
void MusicCoverPreviewState::stopTimers() {
    _poll.cancel();
    _giveUp.cancel();
}

QVariantMap MusicCoverPreviewState::normalize(bool exists, const CloudMap &data) {
    // `apply` ignores this status, so a read that finds no document leaves the preview as it was.
    if (!exists) return {{QStringLiteral("status"), QStringLiteral("not_found")}, {QStringLiteral("error"), QStringLiteral("Generation process not found")}};
    QString status = previewText(data, "status");
    if (status.isEmpty()) status = QStringLiteral("unknown");
    QVariantMap out{{QStringLiteral("status"), status}};
    // The first non-empty address wins and is stored under one key whatever field it came from:
    // with only "result_url" set, its value comes out as "temp_image_url".
    for (const char *key : {"image_url", "temp_image_url", "result_url"})
        if (const QString url = previewText(data, key); !url.isEmpty()) {
            out.insert(QStringLiteral("temp_image_url"), url);
            break;
        }
    if (const QString error = previewText(data, "error"); !error.isEmpty()) out.insert(QStringLiteral("error"), error);
    QString track = previewText(data, "track_id");
    if (track.isEmpty()) track = previewText(data, "music_id");
    if (!track.isEmpty()) out.insert(QStringLiteral("track_id"), track);
    return out;
}

void MusicCoverPreviewState::apply(const QVariantMap &process) {
    const QString status = process.value(QStringLiteral("status")).toString();
    // While the picture is being kept, updates are dropped so that the address and status on show
    // do not change under the confirmation.
    if (_applying || status == QLatin1String("not_found")) return;
    // All three fields are replaced together: a document without an error or picture clears the
    // earlier one.
    _status = status;
    _imageUrl = process.value(QStringLiteral("temp_image_url")).toString();
    _error = process.value(QStringLiteral("error")).toString();
    // A final status needs no more polling, and the deadline must not turn a finished job into a
    // failed one.
    if (_status == QLatin1String("completed") || _status == QLatin1String("failed")) stopTimers();
    emit changed();
}

// Live updates and polls both go through `normalize` and `apply`, so it does not matter which
// arrives first. The callbacks hold a guarded pointer because they may run after the preview is
// gone.
void MusicCoverPreviewState::start() {
    QPointer self(this);
    // Without a database there is no subscription and each poll returns at once, but the deadline
    // still runs and ends the preview as failed.
    if (platform::cloud::CloudDb *db = AppCloud::db()) {
        _process = db->collection(QStringLiteral("generation_processes")).doc(_executionId).onSnapshot([self](const platform::cloud::DocumentSnapshot &doc) {
            if (self) self->apply(normalize(doc.exists(), doc.exists() ? doc.data() : CloudMap()));
        }, [](const platform::cloud::CloudException &error) {
            qDebug().noquote() << "[cover] snapshot stream error:" << error.what();
        });
    }
    _poll = platform::Clock::current().periodic(std::chrono::duration_cast<platform::Micros>(PollEvery), [self] {
        if (self && !self->_applying) platform::fireAndForget(poll(self), QStringLiteral("[music_cover] poll"));
    });
    // With a poll every 15 s and a limit of 300 s, a job gets about 20 polls before this fires.
    _giveUp = platform::Clock::current().singleShot(std::chrono::duration_cast<platform::Micros>(GiveUpAfter), [self] {
        if (!self || self->_status == QLatin1String("completed") || self->_status == QLatin1String("failed")) return;
        self->_status = QStringLiteral("failed");
        self->_error = QStringLiteral("This is taking longer than expected. The cover may still arrive — close this and try again in a minute.");
        // The subscription is left open here, so a document that completes after the deadline
        // still turns the failed preview into a ready one.
        self->stopTimers();
        emit self->changed();
    });
}

QCoro::Task<> MusicCoverPreviewState::poll(QPointer<MusicCoverPreviewState> self) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    try {
        // `self` is used unchecked here because the timer has just tested it and the coroutine
        // runs straight through to its first wait. After the wait it must be tested again.
        auto reading = db->collection(QStringLiteral("generation_processes")).doc(self->_executionId).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (self) self->apply(normalize(doc.exists(), doc.exists() ? doc.data() : CloudMap()));
    } catch (const std::exception &e) {
        // The live document brings the next state.
        qDebug().noquote() << "[cover] poll failed:" << e.what();
    }
}

QString MusicCoverPreviewState::title() const {
    if (_status == QLatin1String("completed")) return QStringLiteral("Preview Ready");
    if (_status == QLatin1String("failed")) return QStringLiteral("Generation Failed");
    return QStringLiteral("Creating Cover...");
}

QString MusicCoverPreviewState::statusLine() const {
    if (_status == QLatin1String("completed")) return QStringLiteral("Do you want to use this cover art for your track?");
    if (_status == QLatin1String("failed")) return _error.isEmpty() ? QStringLiteral("Failed to generate cover. Please try again.") : _error;
    // "generating" is also the status before the first document arrives; any other unfinished
    // status, such as "unknown", gets the general line below.
    if (_status == QLatin1String("generating")) return QStringLiteral("This may take up to 2 minutes...");
    return QStringLiteral("Processing...");
}

void MusicCoverPreviewState::keep() {
    // Does nothing until a picture address is known, and a second press during a running
    // confirmation is ignored.
    if (_applying || _imageUrl.isEmpty()) return;
    platform::fireAndForget(keeping(QPointer(this)), QStringLiteral("[music_cover] keep"));
}

QCoro::Task<> MusicCoverPreviewState::keeping(QPointer<MusicCoverPreviewState> self) {
    if (!self->_controller) co_return;
    // Set before the first wait, so it already blocks `apply`, polls and another `keep` while the
    // controller works.
    self->_applying = true;
    // The live document is not followed again afterwards, even if the confirmation does not
    // succeed.
    self->_process.cancel();
    emit self->changed();
    auto confirming = self->_controller->confirmCoverImage(self->_track, self->_imageUrl, self->_executionId);
    const bool kept = co_await std::move(confirming);
    // The preview may have been closed and destroyed during the wait.
    if (!self) co_return;
    self->_applying = false;
    emit self->changed();
    // If the picture was not kept, the preview stays open with its address intact, so `keep` can
    // be called again.
    if (kept) emit self->closeRequested();
}

void MusicCoverPreviewState::discard() { platform::fireAndForget(discarding(QPointer(this)), QStringLiteral("[music_cover] discard")); }

QCoro::Task<> MusicCoverPreviewState::discarding(QPointer<MusicCoverPreviewState> self) {
    // With the controller already gone there is no job to cancel through it, and the preview just
    // closes.
    if (self->_controller) {
        auto cancelling = self->_controller->cancelCoverRegeneration(self->_executionId);
        co_await std::move(cancelling);
    }
    // The close request comes only after the cancellation has finished.
    if (self) emit self->closeRequested();
}

} // namespace qh
