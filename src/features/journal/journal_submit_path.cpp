/*
 * Takes one submitted journal text from a placeholder entry to the hand-off to the home
 * controller, and watches it on the way. The placeholder goes in synchronously; a detached
 * coroutine then uploads the picture and the video, removes the placeholder and passes on the text
 * with the URLs. Beside it run a single shot that turns an entry still pending into an error
 * entry, and a periodic watcher that gives an error entry its uploaded picture. Both watchers find
 * the entry by its text, since the placeholder's temporary id is gone after the hand-off. The
 * upload shares picture URLs with them through a hash keyed by that same text.
 */
#include "features/journal/journal_submit_path.h"
#include "base/cloud/app_cloud.h"

#include <QDebug>
#include <memory>

#include "core/analysis.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/journal/journal_media_upload.h"
#include "services/journal/journal_migration_service.h"

namespace qh {

namespace {

// Looked up at each use, so code resuming after an upload or a timer gets the controller
// registered at that moment. It can be null; the shared pointer keeps the controller alive for the
// caller's scope.
std::shared_ptr<HomeController> home() { return platform::Registry::instance().tryFind<HomeController>(); }

platform::Micros micros(std::chrono::seconds s) { return std::chrono::duration_cast<platform::Micros>(s); }

} // namespace

JournalSubmitPath::JournalSubmitPath(QObject *parent) : QObject(parent) {}

JournalSubmitPath::~JournalSubmitPath() = default;

void JournalSubmitPath::setScreen(QObject *screen) {
    if (screen == _screen) return;
    // The QPointer clears itself when the screen is destroyed, without passing through here and
    // without screenChanged.
    _screen = screen;
    emit screenChanged();
}

void JournalSubmitPath::toast(const QString &message) {
    if (_screen) emit errorToast(message);
}

// The key is the text alone: two submissions with equal text share one slot, and the later picture
// replaces the earlier one.
std::optional<QString> JournalSubmitPath::_getStoredImageUrl(const QString &text) const {
    const auto it = _imageUrls.constFind(text);
    if (it == _imageUrls.constEnd()) return std::nullopt;
    return *it;
}

void JournalSubmitPath::send(const QString &text, const QString &imagePath, const QString &videoPath) {
    // An empty path must become nullopt here, because further down a path that is present starts
    // an upload and a missing URL brings a toast.
    _processJournalWithImmediateUI(text, imagePath.isEmpty() ? std::nullopt : std::optional<QString>(imagePath),
                                   videoPath.isEmpty() ? std::nullopt : std::optional<QString>(videoPath));
}

void JournalSubmitPath::_processJournalWithImmediateUI(QString text, std::optional<QString> imagePath,
                                                       std::optional<QString> videoPath) {
    try {
        const QString tempId = JournalMigrationService::generateTempId();
        const auto controller = home();
        // Thrown before anything is inserted, so a missing controller ends in the same log line
        // and toast as other failures here.
        if (!controller) throw std::runtime_error("the home controller is not running");
        // The placeholder has to be in before the coroutine starts. A QCoro task runs at once up
        // to its first suspension, and with neither picture nor video it awaits nothing, so it
        // removes the placeholder and hands over within this same call.
        controller->insertEntry(HomeController::pendingEntry(tempId, EntryDate::utc(AppCloud::agreedNow()), text));
        platform::fireAndForget(JournalMigrationService::addJournalEntryData(),
                                QStringLiteral("Non-critical: Failed to add journal entry data:"));
        // Started before the uploads, so the 30 seconds include the upload time.
        _monitorProcessingTimeout(text);
        platform::fireAndForget(_processWithMediaUpload(text, tempId, std::move(imagePath), std::move(videoPath)),
                                QStringLiteral("[journal] send"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal] send failed: " + QString::fromUtf8(e.what());
        toast(ServerIssue);
    }
}

QCoro::Task<> JournalSubmitPath::_processWithMediaUpload(QString text, QString tempId, std::optional<QString> imagePath,
                                                         std::optional<QString> videoPath) {
    // The object may be destroyed while an upload is suspended, so members are touched only after
    // checking self. The hand-off below uses just locals and home(), and so still happens without
    // it.
    QPointer<JournalSubmitPath> self(this);
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    try {
        if (imagePath) {
            auto uploading = JournalMediaUpload::uploadImageFromPath(*imagePath);
            const JournalMediaUpload::Result result = co_await std::move(uploading);
            imageUrl = result.url;
            // A failed upload that also gives no URL shows both messages, this one first; a
            // missing URL without the failed flag shows only the second.
            if (self && result.failed) self->toast(ImageFailed);
            if (self && !imageUrl) self->toast(ImageDropped);
        }
        if (videoPath) {
            auto uploading = JournalMediaUpload::uploadVideoFromPath(*videoPath);
            const JournalMediaUpload::Result result = co_await std::move(uploading);
            videoUrl = result.url;
            if (self && result.failed) self->toast(VideoFailed);
            if (self && !videoUrl) self->toast(VideoDropped);
        }
        // Stored before the hand-off, so the URL is already there when the error watcher meets an
        // error entry for this text.
        if (self && imageUrl) self->_storeImageUrlForEntry(text, *imageUrl);
    } catch (const std::exception &e) {
        // An exception does not stop the entry: the text goes on with whichever URLs were set by
        // then.
        qDebug().noquote() << "Error in _processWithMediaUpload: " + QString::fromUtf8(e.what());
    }
    // The placeholder goes first: the home controller drops a text it already shows.
    if (const auto controller = home()) {
        controller->removeEntries(tempId);
        platform::fireAndForget(controller->processPromptAsync(text, imageUrl, videoUrl), QStringLiteral("[journal] hand-off"));
    }
}

void JournalSubmitPath::_monitorProcessingTimeout(const QString &text) {
    QPointer<JournalSubmitPath> self(this);
    platform::Clock::current().singleShot(micros(Timeout), [self, text] {
        const auto controller = home();
        if (!self || !controller) return;
        std::shared_ptr<Analysis> pending;
        // The first entry in the controller's order wins when several have this text. Either
        // pending mark, title or analysis, is enough to be found, but only the pending title leads
        // to the conversion below.
        for (const auto &e : controller->entries())
            if (e->entry == text && (e->title == QLatin1String(Analysis::PendingTitle) || e->analysis == HomeController::PendingAnalysis)) {
                pending = e;
                break;
            }
        if (!pending) {
            qDebug() << "[journal] Entry already processed or not found";
            return;
        }
        if (pending->title == QLatin1String(Analysis::PendingTitle) && self->_screen) {
            qWarning().noquote() << "[journal] entry still pending after 30 s: " + pending->id.value_or(QString());
            self->_handleProcessingTimeout(pending->id.value_or(QString()), text);
        }
    });
    // Starts right away: the single shot above is merely scheduled at this point.
    _monitorForErrorEntries(text);
}

void JournalSubmitPath::_handleProcessingTimeout(const QString &entryId, const QString &text) {
    try {
        const auto controller = home();
        if (!controller) return;
        // An entry the controller is still working on is left as it is, and no second shot is
        // scheduled.
        if (controller->isProcessing(entryId)) {
            qDebug().noquote() << "[journal] still being analysed: " + entryId;
            return;
        }
        const std::shared_ptr<Analysis> found = controller->entryById(entryId);
        if (!found) return;
        // The found entry is shared with the controller, so the error version is built as a new
        // object and swapped in. It keeps the id, which therefore fits both calls below.
        auto failed = std::make_shared<Analysis>();
        failed->id = found->id;
        failed->date = found->date;
        failed->writtenAt = found->writtenAt;
        failed->chakras = found->chakras;
        failed->source = found->source.value_or(QStringLiteral("MOBILE"));
        failed->title = HomeController::ErrorTitle;
        failed->entry = text;
        failed->analysis = TimedOut;
        failed->characterSuggestions = QList<CharacterSuggestion>();
        failed->scenarioSuggestions = QList<ScenarioSuggestion>();
        failed->isError = true;
        // The entry's own picture comes first, then the URL stored for the text. If both are
        // missing the picture stays unset, and the error watcher may still look at the entry.
        failed->picture = found->picture ? found->picture : _getStoredImageUrl(text);
        controller->replaceEntry(entryId, failed);
        controller->markFailed(entryId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error handling processing timeout: " + QString::fromUtf8(e.what());
    }
}

void JournalSubmitPath::_monitorForErrorEntries(const QString &text) {
    QPointer<JournalSubmitPath> self(this);
    auto ticks = std::make_shared<int>(0);
    // The handle is shared because the callback needs it to cancel itself, yet it gets its value
    // only when periodic() returns.
    auto timer = std::make_shared<platform::TimerHandle>();
    *timer = platform::Clock::current().periodic(micros(WatchInterval), [self, text, ticks, timer] {
        const int tick = ++*ticks;
        // Short-circuiting keeps watchTick() from running on a destroyed object. The limit is
        // tested after the look: tick 60 goes on, tick 61 still looks and then cancels.
        if (!self || !self->watchTick(text, tick) || tick > WatchTicks) timer->cancel();
    });
}

bool JournalSubmitPath::watchTick(const QString &text, int tick) {
    try {
        const auto controller = home();
        // No controller at the moment is no reason to stop; the tick limit ends the watch.
        if (!controller) return true;
        std::shared_ptr<Analysis> found;
        int matching = 0;
        for (const auto &e : controller->entries()) {
            if (e->entry != text) continue;
            ++matching;
            // Error entries that already have a picture are passed over, so an earlier failure
            // with the same text does not hide one that lacks it.
            if (!found && e->isError && !e->picture) found = e;
        }
        if (!found) {
            // Ids and counts only: the text is the person's private journal.
            if (tick % 10 == 0) qDebug().noquote() << QStringLiteral("[journal] error watcher tick %1: %2 matching entries").arg(tick).arg(matching);
            return true;
        }
        const std::optional<QString> url = _getStoredImageUrl(text);
        // A text sent without a picture ends its watch here, at the first tick that sees its error
        // entry.
        if (!url) {
            qWarning().noquote() << "[journal] no stored picture for error entry " + found->id.value_or(QString());
            return false;
        }
        // A field-by-field copy in which only the picture differs. isError is carried over, so the
        // entry remains an error; a field added to Analysis must be copied here too or the repair
        // drops it.
        auto repaired = std::make_shared<Analysis>();
        repaired->id = found->id;
        repaired->date = found->date;
        repaired->writtenAt = found->writtenAt;
        repaired->title = found->title;
        repaired->entry = found->entry;
        repaired->analysis = found->analysis;
        repaired->chakras = found->chakras;
        repaired->characterSuggestions = found->characterSuggestions;
        repaired->scenarioSuggestions = found->scenarioSuggestions;
        repaired->source = found->source;
        repaired->isError = found->isError;
        repaired->picture = url;
        controller->replaceEntry(found->id.value_or(QString()), repaired);
        return false;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal] error watcher failed: " + QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace qh
