/*
 * Holds the full list of stored takes in memory and hands it to the view one page at a time. A
 * reload reads the list from the library, starts the cursor again at zero and shows the first
 * page, while loadMore only moves the cursor through the list already held. The actions by take id
 * look the entry up among the shown ones and start a detached coroutine that works on its own copy
 * of it. Deleting, renaming and starring change the library or the script store first and then
 * reload, so the view is rebuilt from stored state and not patched in place.
 */
#include "features/recordings/video_library_controller.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <algorithm>

#include "features/recordings/recordings_controller.h"
#include "features/recordings/recording_days.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/recordings/teleprompter_store.h"
#include "services/storage/local_media_store.h"

namespace qh {

VideoLibraryController::VideoLibraryController(VideoTakesLibrary library, TakeThumbnails *thumbnails, QObject *parent)
    : QObject(parent), _library(std::move(library)), _thumbnails(thumbnails ? thumbnails : &TakeThumbnails::instance()) {}

// A suspended reload shares this flag, so it can still read it once the controller itself is gone.
VideoLibraryController::~VideoLibraryController() { *_alive = false; }

std::shared_ptr<VideoLibraryController> VideoLibraryController::obtain() {
    return platform::Registry::instance().obtain<VideoLibraryController>();
}

void VideoLibraryController::onInit() { refresh(); }

void VideoLibraryController::_run(QCoro::Task<> task, const char *what) {
    platform::fireAndForget(std::move(task), QStringLiteral("VideoLibraryController: ") + QLatin1String(what));
}

void VideoLibraryController::refresh() { _run(reload(), "reload"); }

QCoro::Task<> VideoLibraryController::reload() {
    // The copy lives in the coroutine's frame. Reading the member after a wait would touch the
    // controller before knowing that it still exists.
    const std::shared_ptr<bool> alive = _alive;
    _loading = true;
    emit loadingChanged();
    co_await LocalMediaStore::warmUp();
    QList<VideoTakeEntry> entries = co_await _library.allExisting();
    // This test has to come before the first use of a member after the waits.
    if (!*alive) co_return;
    // One step from here on: overlapping reloads each rebuild everything; the last one wins.
    _entries = std::move(entries);
    // Count, size and cursor are set before _appendPage because its pagingChanged signal also
    // announces count and bytes.
    _count = int(_entries.size());
    _bytes = VideoTakesLibrary::totalBytes(_entries);
    _cursor = 0;
    _visible.clear();
    _appendPage();
    _loading = false;
    emit loadingChanged();
}

void VideoLibraryController::_appendPage() {
    const int total = int(_entries.size());
    // With 30 entries the cursor goes 0, 12, 24, 30, and the last page holds 6. The clamp stops it
    // at the total, and an empty list gives end 0 and nothing more to load.
    const int end = std::clamp(_cursor + PageSize, 0, total);
    for (int i = _cursor; i < end; ++i) _visible.append(_entries[i]);
    _cursor = end;
    _hasMore = end < total;
    emit pagingChanged();
}

void VideoLibraryController::loadMore() {
    if (_loadingMore || !_hasMore) return;
    // Set while the page is appended, so a handler of pagingChanged that calls loadMore again
    // returns at once. The second signal below reports the flag as false again.
    _loadingMore = true;
    _appendPage();
    _loadingMore = false;
    emit pagingChanged();
}

QString VideoLibraryController::formatSize(qint64 bytes) {
    if (bytes < 1) return QStringLiteral("—");
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    double value = double(bytes);
    int divisions = 0;
    // The limit of three divisions keeps the index inside the units table, so sizes beyond that
    // stay in GB: 5 TB reads "5120 GB". 1536 bytes become 1.5 and read "1.5 KB", 10240 read "10
    // KB", and 500 read "500 B".
    while (value >= 1024 && divisions < 3) {
        value /= 1024;
        ++divisions;
    }
    const int decimals = value < 10 && divisions > 0 ? 1 : 0;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[divisions]);
}

// The entry is taken by value because callers pass an element of _visible, which the reload
// clears.
QCoro::Task<> VideoLibraryController::remove(VideoTakeEntry entry) {
    co_await _library.remove(entry);
    co_await reload();
}

QCoro::Task<> VideoLibraryController::rename(VideoTakeEntry entry, QString title) {
    const QString trimmed = title.trimmed();
    // A blank title, or a script the store no longer knows, ends the rename with nothing saved and
    // no reload.
    if (trimmed.isEmpty()) co_return;
    TeleprompterScript *script = _library.store().byId(entry.scriptId);
    if (!script) co_return;
    TeleprompterScript renamed = *script;
    renamed.title = trimmed;
    _library.store().save(renamed);
    co_await reload();
}

QCoro::Task<> VideoLibraryController::toggleFavourite(VideoTakeEntry entry) {
    // Flips the state held in the given copy, which is what the view was showing when the action
    // began.
    _library.setFavourite(entry, !entry.take.favourite);
    co_await reload();
}

// ---- the tab's side

const VideoTakeEntry *VideoLibraryController::entryById(const QString &takeId) const {
    // Looks only through the pages shown so far. The pointer leads into _visible and is good only
    // until that list next changes, so callers copy what they need before anything waits.
    for (const VideoTakeEntry &e : _visible)
        if (e.take.id == takeId) return &e;
    return nullptr;
}

void VideoLibraryController::removeTake(const QString &takeId) {
    if (const VideoTakeEntry *e = entryById(takeId)) _run(remove(*e), "delete");
}

void VideoLibraryController::renameTake(const QString &takeId, const QString &title) {
    if (const VideoTakeEntry *e = entryById(takeId)) _run(rename(*e, title), "rename");
}

void VideoLibraryController::toggleFavouriteOf(const QString &takeId) {
    if (const VideoTakeEntry *e = entryById(takeId)) _run(toggleFavourite(*e), "star");
}

void VideoLibraryController::saveToPhotos(const QString &takeId) {
    const VideoTakeEntry *e = entryById(takeId);
    if (!e) return;
    // The lambda captures nothing and gets all it needs as parameters. Parameters are kept in the
    // coroutine's frame, while captures would die with the lambda object when this method returns.
    auto run = [](QPointer<VideoLibraryController> self, TeleprompterTake take) -> QCoro::Task<> {
        const std::optional<QString> answer = co_await TakeExport::saveToGallery(std::move(take));
        // An empty answer means success and gives the album text; a value is itself the message to
        // show.
        if (self) self->_notify(QStringLiteral("Save to Photos"), answer.value_or(QStringLiteral("Saved to your Quarnhold album.")));
    };
    _run(run(QPointer(this), e->take), "save to photos");
}

bool VideoLibraryController::playable(const QString &takeId) {
    const VideoTakeEntry *e = entryById(takeId);
    // An unknown id and a missing file are handled alike: the person is told, and the reload
    // brings the list up to date.
    if (e && QFileInfo(TeleprompterStore::resolveTakePath(e->take.storedPath)).isFile()) return true;
    _notify(QStringLiteral("Video"), QStringLiteral("That file is no longer on this device."));
    refresh();
    return false;
}

void VideoLibraryController::requestPoster(const QString &takeId) {
    const VideoTakeEntry *e = entryById(takeId);
    // An id enters _posters only once its frame is made. A request that yielded no path can
    // therefore be repeated later, and a reload keeps the frames already found.
    if (!e || _posters.contains(takeId)) return;
    auto run = [](QPointer<VideoLibraryController> self, TakeThumbnails *thumbs, TeleprompterTake take) -> QCoro::Task<> {
        // The id is read before the take is moved into the call below.
        const QString id = take.id;
        const std::optional<QString> path = co_await thumbs->forTake(std::move(take));
        if (!self || !path) co_return;
        self->_posters.insert(id, QUrl::fromLocalFile(*path).toString());
        emit self->postersChanged();
    };
    _run(run(QPointer(this), _thumbnails, e->take), "poster");
}

void VideoLibraryController::_notify(const QString &title, const QString &message) {
    emit toast(title, message);
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = title;
    m.text = message;
    m.duration = std::chrono::seconds(4);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

QString VideoLibraryController::takeLabel(const VideoTakeEntry &entry) {
    if (entry.takeTotal < 2) return QStringLiteral("Take ") + QString::number(entry.takeNumber);
    return QStringLiteral("Take %1 of %2").arg(entry.takeNumber).arg(entry.takeTotal);
}

QString VideoLibraryController::renameNote(int takeTotal) {
    return QStringLiteral("Takes are named after their script, so this renames all ") + QString::number(takeTotal) +
           (takeTotal == 1 ? QStringLiteral(" take") : QStringLiteral(" takes")) + QStringLiteral(" of it.");
}

QVariantList VideoLibraryController::groups() const {
    // Days are counted in local time for both today and the takes, so a take made shortly after
    // local midnight falls under the new day even if its UTC date is still the old one.
    const QDate today = platform::now().toDateTime().toLocalTime().date();
    const auto groups = RecordingDays::groupByDay<VideoTakeEntry>(
        _visible, [](const VideoTakeEntry &e) { return e.take.createdAt.toLocalTime(); }, today);
    QVariantList out;
    for (const auto &g : groups) {
        QVariantList tiles;
        for (const VideoTakeEntry &e : g.items) {
            tiles.append(QVariantMap{
                {QStringLiteral("takeId"), e.take.id},
                {QStringLiteral("scriptTitle"), e.scriptTitle},
                {QStringLiteral("takeTotal"), e.takeTotal},
                {QStringLiteral("favourite"), e.take.favourite},
                {QStringLiteral("duration"), RecordingsController::formatDuration(e.take.durationMs)},
                {QStringLiteral("meta"), takeLabel(e) + QStringLiteral(" · ") +
                                             QLocale().toString(e.take.createdAt.toLocalTime().time(), QStringLiteral("h:mm AP"))},
                {QStringLiteral("filePath"), TeleprompterStore::resolveTakePath(e.take.storedPath)},
            });
        }
        // The count covers the shown takes of that day, so it can grow when the next page
        // continues the same day.
        out.append(QVariantMap{{QStringLiteral("key"), g.key},
                               {QStringLiteral("label"), g.label},
                               {QStringLiteral("count"), int(g.items.size())},
                               {QStringLiteral("entries"), tiles}});
    }
    return out;
}

} // namespace qh
