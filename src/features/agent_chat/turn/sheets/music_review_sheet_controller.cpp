/*
 * Runs the review of a finished song: edits go out through a delayed, serialised save, while
 * publish, remake and new cover run as coroutines that share one busy flag. The constructor copies
 * the takes and editable fields out of the item's config and fills empty hooks with the real
 * services. Those three actions hold a QPointer and test it after a wait, since the sheet can be
 * closed and deleted meanwhile. Closing passes through dispose, which writes a queued edit before
 * marking the controller disposed.
 */
#include "features/agent_chat/turn/sheets/music_review_sheet_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/music/music_library_controller.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/message_host.h"
#include "services/music/music_service.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/snack.h"

namespace qh {

namespace {

QCoro::Task<bool> publishInLibrary(MusicTrack track) {
    auto publishing = MusicLibraryController::getOrCreate().publishMusic(std::move(track));
    const bool published = co_await std::move(publishing);
    co_return published;
}

} // namespace

// Searches from cheapest to dearest: the controller's two lists, the service's cache, then one
// cloud read. A take matches only by its exact url. takeUrl comes by value because inList still
// refers to it after the wait, when a caller's string could be gone.
QCoro::Task<std::optional<MusicTrack>> MusicReviewSheetController::libraryTrackFor(QString takeUrl) {
    const auto inList = [&](const QList<MusicTrack> &list) -> std::optional<MusicTrack> {
        for (const MusicTrack &track : list)
            if (track.url == takeUrl) return track;
        return std::nullopt;
    };
    {
        const MusicLibraryController &library = MusicLibraryController::getOrCreate();
        for (const QList<MusicTrack> *list : {&library.tracks(), &library.avatarTracks()})
            if (std::optional<MusicTrack> found = inList(*list)) co_return found;
    }
    // A take made a moment ago may be in the library held in memory, or only in the cloud yet:
    // then the newest day buckets are read once, as the library's first page would.
    if (const auto &held = MusicService::instance().cachedTracks())
        if (std::optional<MusicTrack> found = inList(*held)) co_return found;
    platform::cloud::CloudDb *db = AppCloud::db();
    const QString uid = SignedInUser::uid();
    if (!db || uid.isEmpty()) co_return std::nullopt;
    // The limit applies after the descending sort, so a take in a bucket past LiveBucketLimit
    // comes back as none.
    const platform::cloud::Query buckets = db->collection(QStringLiteral("users"))
                                               .doc(uid)
                                               .collection(QStringLiteral("music"))
                                               .orderBy(platform::cloud::FieldPath::documentId(), platform::cloud::Direction::Descending)
                                               .limit(MusicService::LiveBucketLimit);
    // A failed read is logged and ends as none, so publishNow treats it like a take that has not
    // arrived yet and asks for another try.
    try {
        auto reading = buckets.get();
        const platform::cloud::QuerySnapshot snapshot = co_await std::move(reading);
        for (const platform::cloud::DocumentSnapshot &bucket : snapshot.docs()) {
            QList<MusicTrack> songs;
            try {
                songs = MusicService::parseSongsArraySync(bucket.data(), bucket.id());
            } catch (const std::exception &) {
                continue;  // one malformed day does not hide the others
            }
            if (std::optional<MusicTrack> found = inList(songs)) co_return found;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[MusicReview] library read failed:" << e.what();
    }
    co_return std::nullopt;
}

MusicReviewSheetController::MusicReviewSheetController(ActionRequiredItem item, Hooks hooks, QObject *parent)
    : QObject(parent), _item(std::move(item)), _hooks(std::move(hooks)) {
    // Defaults fill only the hooks left empty, so a caller can replace one step and keep the rest.
    // snack and close may stay empty, because _snack and _close pick their fallback when called.
    if (!_hooks.save) _hooks.save = &ActionRequiredService::autosaveIdeaEdits;
    if (!_hooks.remake) _hooks.remake = &ActionRequiredService::generateFromIdea;
    if (!_hooks.findTrack) _hooks.findTrack = &MusicReviewSheetController::libraryTrackFor;
    if (!_hooks.publish) _hooks.publish = &publishInLibrary;
    if (!_hooks.resolve) _hooks.resolve = &ActionRequiredService::resolveIdea;
    if (!_hooks.newCover)
        _hooks.newCover = [](MusicTrack track, QString uploadScope) {
            auto regenerating = MusicLibraryController::getOrCreate().showMusicCoverRegen(std::move(track), std::move(uploadScope));
            platform::fireAndForget(std::move(regenerating), QStringLiteral("[MusicReview] cover"));
        };
    if (!_hooks.talk)
        _hooks.talk = [](ActionRequiredItem item) {
            const TalkAboutCard::Target target = TalkAboutCard::talkTargetFor(item);
            platform::fireAndForget(TalkAboutCard::talkAboutCard(target.id, target.kind, true), QStringLiteral("[MusicReview] talk"));
        };
    const Json &config = _item.widgetConfig.raw;
    _takes = takesOf(config);
    // Set directly rather than through the setters, so opening the sheet queues no save.
    _lyrics = _item.widgetConfig.lyricsSample.value_or(QString());
    _style = _item.widgetConfig.musicStyle.value_or(QString());
    _instrumental = json::isTrue(config, "instrumental");
}

MusicReviewSheetController::~MusicReviewSheetController() { _saveTimer.cancel(); }

// The controller has no parent. The watch coroutine disposes and deletes it once the modal's task
// completes, whether the person dismissed the sheet or _close did.
void MusicReviewSheetController::open(ActionRequiredItem item) {
    QPointer sheet(new MusicReviewSheetController(std::move(item)));
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("#00000000"));
    const QVariantMap properties{{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet.data())}};
    // Captures nothing and takes its state as parameters: these live in the coroutine frame, while
    // captures would belong to the lambda object, which is gone when open returns.
    auto watch = [](QPointer<MusicReviewSheetController> sheet, QCoro::Task<QVariant> showing) -> QCoro::Task<> {
        co_await std::move(showing);
        if (sheet) {
            sheet->dispose();
            sheet->deleteLater();
        }
    };
    platform::fireAndForget(
        watch(sheet, platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(kViewUrl)), properties, options)),
        QStringLiteral("[MusicReview] sheet"));
}

// ---- rules

QStringList MusicReviewSheetController::takesOf(const Json &config) {
    // Entries that are blank or not strings are dropped, so [" a ", "", 5] gives the single take
    // "a". A list with nothing usable still falls back to the single-address fields.
    QStringList takes;
    if (const Json *list = json::array(json::firstPresent(config, {"media_urls", "mediaUrls", "image_urls", "imageUrls"})))
        for (const Json &entry : *list) {
            const QString url = entry.is_string() ? QString::fromStdString(entry.get<std::string>()).trimmed() : QString();
            if (!url.isEmpty()) takes << url;
        }
    if (!takes.isEmpty()) return takes;
    const QString single = json::firstText(config, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl",
                                                    "music_url", "musicUrl", "image_url", "imageUrl"});
    if (!single.isEmpty()) takes << single;
    return takes;
}

QString MusicReviewSheetController::titleOf(const Json &config) {
    const QString track = json::text(config, "track_title").trimmed();
    if (!track.isEmpty()) return track;
    const QString title = json::text(config, "contentTitle").trimmed();
    return title.isEmpty() ? QStringLiteral("Your track") : title;
}

// Indexes count from 0, the label from 1: with 2 takes and selected 5, clamp gives 1 and the label
// reads "Publish Take 2". The early return also keeps clamp's upper bound from falling below its
// lower one.
QString MusicReviewSheetController::publishLabelFor(int takeCount, int selected) {
    if (takeCount < 2) return QStringLiteral("Publish");
    return QStringLiteral("Publish Take %1").arg(std::clamp(selected, 0, takeCount - 1) + 1);
}

// ---- what the sheet shows

QString MusicReviewSheetController::coverUrl() const { return json::text(_item.widgetConfig.raw, "cover_url").trimmed(); }

QVariant MusicReviewSheetController::createdAt() const {
    return _item.createdAt ? QVariant(*_item.createdAt) : QVariant();
}

QString MusicReviewSheetController::takesTitle() const {
    return _takes.size() < 2 ? QStringLiteral("Your track") : QStringLiteral("Two takes — listen and pick");
}

QString MusicReviewSheetController::takesExplanation() const {
    return _takes.size() < 2 ? QString() : QStringLiteral("Tap a take to select it, then publish that one.");
}

// select stores its index unchecked, so readers go through this clamp; publishNow and newCoverNow
// rely on it to stay inside _takes. An empty list is split off because its upper bound would be
// -1.
int MusicReviewSheetController::selected() const {
    return _takes.isEmpty() ? 0 : std::clamp(_selected, 0, int(_takes.size()) - 1);
}

void MusicReviewSheetController::select(int index) {
    if (_selected == index) return;
    _selected = index;
    emit changed();
}

// ---- edits and saves

void MusicReviewSheetController::setLyrics(const QString &text) {
    // An unchanged value stops here, so a view writing back the text it was just given causes
    // neither a signal nor a save.
    if (_lyrics == text) return;
    _lyrics = text;
    emit editsChanged();
    _queueSave();
}

void MusicReviewSheetController::setStyle(const QString &text) {
    if (_style == text) return;
    _style = text;
    emit editsChanged();
    _queueSave();
}

void MusicReviewSheetController::setInstrumental(bool on) {
    if (_instrumental == on) return;
    _instrumental = on;
    emit editsChanged();
    _queueSave();
}

// The three keys go out together, whichever of them changed. Text is trimmed only in this copy, so
// a space just typed at the end stays in the field.
Json MusicReviewSheetController::_edits() const {
    return Json{{"lyricsSample", _lyrics.trimmed().toStdString()},
                {"musicStyle", _style.trimmed().toStdString()},
                {"instrumental", _instrumental}};
}

// Each edit restarts the wait: edits at 0 and 500 ms lead to one save at 1400 ms, carrying the
// final values.
void MusicReviewSheetController::_queueSave() {
    if (_disposed) return;
    _saveTimer.cancel();
    QPointer self(this);
    _saveTimer = platform::Clock::current().singleShot(SaveDelay, [self] {
        if (self) platform::fireAndForget(self->flushSave(), QStringLiteral("[MusicReview] save"));
    });
}

// Whatever the write needs is copied into locals before the wait, and no member is touched after
// it. That lets a save started by dispose finish after the controller is deleted; the shared
// pointer keeps the chain alive as well.
QCoro::Task<bool> MusicReviewSheetController::flushSave() {
    _saveTimer.cancel();
    // The values are read now and written after any save already on its way, so an older
    // write never lands last.
    auto save = _hooks.save;
    const QString eventId = _item.eventId;
    Json edits = _edits();
    auto chain = _saves;
    auto job = [save, eventId, edits = std::move(edits)]() -> QCoro::Task<bool> {
        auto writing = save(eventId, edits);
        const bool ok = co_await std::move(writing);
        co_return ok;
    };
    auto running = chain->run(std::move(job));
    const bool ok = co_await std::move(running);
    co_return ok;
}

// ---- actions

void MusicReviewSheetController::publishSelected() {
    platform::fireAndForget(publishNow(), QStringLiteral("[MusicReview] publish"));
}

// The event is resolved only after the library reports true; resolving earlier would end the
// review of a song that was never published. The busy flag keeps out a second publish, a remake or
// a new cover, and is released on the paths that leave the sheet open.
QCoro::Task<> MusicReviewSheetController::publishNow() {
    if (_takes.isEmpty() || _busy || _disposed) co_return;
    _busy = true;
    emit changed();
    QPointer self(this);
    // Fixed before the first wait, because the person may select another take while the library is
    // searched. The take chosen at the press is the one published.
    const QString take = _takes.at(selected());
    const QString eventId = _item.eventId;
    // Copied, like the event id, because the sheet may be deleted while the song is being
    // published; the event is then still resolved through these locals.
    auto resolve = _hooks.resolve;
    try {
        auto finding = _hooks.findTrack(take);
        std::optional<MusicTrack> track = co_await std::move(finding);
        if (!self) co_return;
        if (!track) {
            if (self->_disposed) co_return;
            self->_busy = false;
            emit self->changed();
            self->_snack(QStringLiteral("Couldn't find that take in your library yet. Try again in a moment."));
            co_return;
        }
        auto publishing = self->_hooks.publish(*track);
        const bool published = co_await std::move(publishing);
        if (!published) {
            // Dismissed or failed (the library said which): the review stays open.
            if (self && !self->_disposed) {
                self->_busy = false;
                emit self->changed();
            }
            co_return;
        }
        auto resolving = resolve(eventId);
        co_await std::move(resolving);
        if (self && !self->_disposed) self->_close();
    } catch (const std::exception &e) {
        if (!self || self->_disposed) co_return;
        self->_busy = false;
        emit self->changed();
        self->_snack(QStringLiteral("Couldn't publish that track: ") + QString::fromUtf8(e.what()));
    }
}

void MusicReviewSheetController::remake() { platform::fireAndForget(remakeNow(), QStringLiteral("[MusicReview] remake")); }

// Saves first, because _item keeps the config the sheet opened with and recent edits live only in
// this object's fields until they are written to the event. A sheet closed during that save starts
// no remake.
QCoro::Task<> MusicReviewSheetController::remakeNow() {
    if (_busy || _disposed) co_return;
    _busy = true;
    emit changed();
    QPointer self(this);
    auto flushing = flushSave();
    co_await std::move(flushing);
    if (!self || self->_disposed) co_return;
    auto starting = self->_hooks.remake(self->_item);
    const IdeaStartResult started = co_await std::move(starting);
    if (!self || self->_disposed) co_return;
    if (started.ok) {
        self->_snack(QStringLiteral("Remaking your track from the edited lyrics — it'll land back here to review."));
        self->_close();
        co_return;
    }
    self->_busy = false;
    emit self->changed();
    self->_snack(QStringLiteral("Couldn't start the remake. Please try again."));
}

void MusicReviewSheetController::newCover() { platform::fireAndForget(newCoverNow(), QStringLiteral("[MusicReview] cover")); }

QCoro::Task<> MusicReviewSheetController::newCoverNow() {
    if (_takes.isEmpty() || _busy || _disposed) co_return;
    _busy = true;
    emit changed();
    QPointer self(this);
    auto finding = _hooks.findTrack(_takes.at(selected()));
    std::optional<MusicTrack> track = co_await std::move(finding);
    if (!self || self->_disposed) co_return;
    // The flag covers only the search. The sheet does not wait for the cover flow, so keeping it
    // set past this point would leave the other actions locked.
    self->_busy = false;
    emit self->changed();
    if (!track) {
        self->_snack(QStringLiteral("Couldn't find that track in your library yet."));
        co_return;
    }
    self->_hooks.newCover(*track, self->_item.eventId);
}

void MusicReviewSheetController::discuss() { _hooks.talk(_item); }

void MusicReviewSheetController::closeSheet() { _close(); }

// Disposing comes first, so that a queued edit is caught and waiting actions find _disposed set
// before the closing runs other code. Without a close hook the topmost modal is closed, which
// takes this sheet to be on top.
void MusicReviewSheetController::_close() {
    dispose();
    if (_hooks.close) _hooks.close();
    else platform::Navigator::instance().modals().closeTop();
}

// Whether a save was pending must be read before cancel clears it. QCoro tasks start at the call,
// so flushSave takes the field values before this returns: an edit made 300 ms before closing is
// written now, not 600 ms later. A repeated call, as when _close is followed by the watcher in
// open, does nothing.
void MusicReviewSheetController::dispose() {
    if (_disposed) return;
    const bool pending = _saveTimer.isActive();
    _saveTimer.cancel();
    // An edit made just before the sheet went is still written.
    if (pending) platform::fireAndForget(flushSave(), QStringLiteral("[MusicReview] save on close"));
    _disposed = true;
}

void MusicReviewSheetController::_snack(const QString &text) {
    if (_hooks.snack) {
        _hooks.snack(text);
        return;
    }
    platform::showSnack(text, std::chrono::seconds(4));
}

} // namespace qh
