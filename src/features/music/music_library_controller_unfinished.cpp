// MusicLibraryController's unfinished songs: clearing one, and asking for it again.
#include "features/music/music_library_controller.h"

#include <QDebug>
#include <QRegularExpression>
#include "services/avatar/live_avatar_names.h"
#include "services/music/music_service.h"
#include "services/media_tools/n8n_workflow_service.h"

namespace qh {

namespace {

const QString kRetryOrange = QStringLiteral("#66FF9800");
const QString kRetryPurple = QStringLiteral("#669C27B0");
const QString kRetryGreen = QStringLiteral("#664CAF50");
const QString kRetryRed = QStringLiteral("#66F44336");
const QString kSweepBlue = QStringLiteral("#E62196F3");
const QString kSweepGreen = QStringLiteral("#E64CAF50");
const QString kSweepRed = QStringLiteral("#E6F44336");

// Prefers the execution id, which the songs of one request share, and falls back to the music id,
// which is left untrimmed. clearUnfinishedTrack compares in just this way, so the two must change
// together.
QString unfinishedKeyOf(const MusicTrack &t) {
    const QString x = t.executionId.value_or(QString()).trimmed();
    return x.isEmpty() ? t.musicId.value_or(QString()) : x;
}

} // namespace

QString MusicLibraryController::retryTitleFor(const MusicTrack &track) {
    // Strips one numbering mark from the end, in any letter case: "Rain (Track 2)", "Rain (ver.
    // 3)" and "Rain (2)" all give "Rain", while "Rain (live)" stays whole. Only the last mark
    // goes, so "Rain (Track 1) (2)" becomes "Rain (Track 1)". A title that is nothing but a mark
    // ends up empty.
    static const QRegularExpression mark(QStringLiteral("\\s*\\((?:track\\s*\\d*|ver\\.\\s*\\d*|\\d+)\\)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString title = track.title.value_or(QString()).trimmed();
    title.remove(mark);
    return title.trimmed();
}

// Takes the rows out of the local lists first, so the screen follows at once, and only then asks
// the service to remove them. The retry passes quiet because it shows its own message.
QCoro::Task<> MusicLibraryController::clearUnfinishedTrack(MusicTrack track, bool quiet) {
    QPointer self(this);
    const QString key = unfinishedKeyOf(track);
    const bool byExecution = !track.executionId.value_or(QString()).trimmed().isEmpty();
    // Finished rows of the same request stay.
    const auto unfinishedSibling = [&](const MusicTrack &t) {
        if (!t.isGenerating() && !t.isFailed()) return false;
        return byExecution ? t.executionId.value_or(QString()).trimmed() == key : t.musicId.value_or(QString()) == key;
    };
    // The two sizes are summed so that a removal from either list, or from both, sends a single
    // signal, and no removal sends none.
    const qsizetype before = _tracks.size() + _avatarTracks.size();
    _tracks.removeIf(unfinishedSibling);
    _avatarTracks.removeIf(unfinishedSibling);
    if (_tracks.size() + _avatarTracks.size() != before) emit tracksChanged();
    try {
        auto removing = MusicService::removeUnfinishedRows(track);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_library] unfinished rows not removed:" << e.what();
    }
    if (self && !quiet) message(QStringLiteral("Cleared"), QStringLiteral("Unfinished track removed."), kRetryOrange, 2);
}

// Shows placeholders before asking for the song, then settles them by the outcome. An answer
// clears the old unfinished rows; an empty answer or an exception takes the new placeholders down
// by their batch and leaves the old rows for another try.
QCoro::Task<> MusicLibraryController::retryUnfinishedTrack(MusicTrack track) {
    QPointer self(this);
    const QString retried = retryTitleFor(track);
    // An empty title is passed on as no title, not as an empty string.
    const std::optional<QString> title = retried.isEmpty() ? std::nullopt : std::optional<QString>(retried);
    QString style = track.style.value_or(QString()).trimmed();
    if (style.isEmpty()) style = QStringLiteral("Classical");
    QString mood = track.mood.value_or(QString()).trimmed();
    if (mood.isEmpty()) mood = QStringLiteral("Neutral");
    std::optional<QString> avatarName;
    if (track.avatarId && !track.avatarId->isEmpty()) avatarName = LiveAvatarNames::name(*track.avatarId);
    // The live name wins; the name stored on the track serves when there is no avatar id or no
    // live name for it.
    if (!avatarName) avatarName = track.rawAvatarName;
    const QString batch = MusicService::addOptimisticPlaceholders(track.avatarId, avatarName, false, mood, style, title);
    // The placeholders are added in the service, so its merged rows have to be applied here before
    // they show in this controller's lists. The same step follows each discard below.
    applyMergedSnapshotFromMusicService();
    message(QStringLiteral("Trying again"), QStringLiteral("Generating 2 tracks..."), kRetryPurple, 2);
    // A copy held by this coroutine outlives the controller, so the function and whatever it
    // captured stay alive while its task is awaited.
    const auto start = _prompts.startSongForTesting;
    try {
        std::optional<Json> answer;
        if (start) {
            auto asking = start(track.prompt.value_or(QString()), mood, style, title);
            answer = co_await std::move(asking);
        } else {
            auto asking = N8nWorkflowService::triggerJournalMusicWorkflow(track.prompt.value_or(QString()), mood, style, title);
            answer = co_await std::move(asking);
        }
        if (!self) co_return;
        if (answer) {
            co_await clearUnfinishedTrack(track, true);
            if (self) message(QStringLiteral("Music Generation Started"), QStringLiteral("Tracks will appear in your library shortly!"), kRetryGreen, 3);
            co_return;
        }
        MusicService::discardOptimisticPlaceholders(batch);
        applyMergedSnapshotFromMusicService();
        message(QStringLiteral("Couldn't start generation"), QStringLiteral("Your credits were not used. Please try again."), kRetryRed, 4);
        co_return;
    } catch (const std::exception &e) {
        // Runs before the controller is tested, since the batch belongs to the service and has to
        // go even when the controller is already gone.
        MusicService::discardOptimisticPlaceholders(batch);
        if (!self) co_return;
        applyMergedSnapshotFromMusicService();
        const QString error = QString::fromUtf8(e.what());
        // These two failures show no message here. They are recognised by their text alone, so
        // rewording them where they are thrown would bring up the general message instead.
        if (!error.contains(QLatin1String("Insufficient credits")) && !error.contains(QLatin1String("Rate limit exceeded")))
            message(QStringLiteral("Couldn't start generation"), QStringLiteral("Something went wrong. Please try again."), kRetryRed, 4);
    }
}

// The refresh sits inside the same try, so if it throws, the person sees the failure message even
// though the sweep itself went through.
QCoro::Task<> MusicLibraryController::cleanupAllFailedTracks() {
    QPointer self(this);
    message(QStringLiteral("Cleaning Up"), QStringLiteral("Removing failed tracks from Firestore..."), kSweepBlue, 2);
    QString failure;
    try {
        auto sweeping = MusicService::cleanupFailedPlaceholdersFromFirestore();
        const int removed = co_await std::move(sweeping);
        if (!self) co_return;
        co_await refreshTracks();
        if (!self) co_return;
        message(QStringLiteral("Cleanup Complete"), QStringLiteral("Removed %1 failed tracks").arg(removed), kSweepGreen, 3);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    message(QStringLiteral("Cleanup Failed"), QStringLiteral("Could not remove failed tracks: ") + failure, kSweepRed, 3);
}

} // namespace qh
