// MusicLibraryController's edits of the person's songs and playlists: delete, rename, the
// playlist operations and sharing. Edits reach only the person's own songs.
#include "features/music/music_library_controller.h"

#include <algorithm>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/queued_write.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/time/clock.h"
#include "services/music/music_service.h"
#include "services/music/playlist_service.h"
#include "services/publishing/music_publishing_service.h"
#include "platform/log/log_folder.h"

namespace qh {

namespace {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// The two leading hex digits are the alpha: CC is 204 of 255, or 80 percent, and E6 is 230 of 255,
// about 90 percent. The remaining six digits are red, green and blue.
const QString kGreen80 = QStringLiteral("#CC4CAF50");
const QString kRed80 = QStringLiteral("#CCF44336");
const QString kGreen90 = QStringLiteral("#E64CAF50");
const QString kRed90 = QStringLiteral("#E6F44336");
const QString kBlue90 = QStringLiteral("#E62196F3");
const QString kOrange90 = QStringLiteral("#E6FF9800");

// A missing key and a value that is not a string both give an empty text, so comparing the result
// with a non-empty id can't match an entry that lacks the field.
QString entryText(const CloudMap &entry, const char *key) {
    const CloudValue *v = entry.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

// An unset optional and one holding only spaces come out the same, so callers can test for "no id"
// with a single isEmpty().
QString trimmed(const std::optional<QString> &t) { return t ? t->trimmed() : QString(); }

// One line to the music debug log; never interrupts an edit.
void noteMusicDebug(const QString &note) {
    // Without a folder or a writable file the note is dropped without an error, because callers
    // log in the middle of an edit and have no failure to handle here.
    if (!platform::log::makeLogFolder()) return;
    QFile file(platform::log::logPath(QStringLiteral("music-debug.log")));
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    file.write((QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral("  ") + note + u'\n').toUtf8());
}

// Null when there is no project instance; the storage belongs to the project, so the pointer is
// only borrowed.
platform::cloud::CloudStorage *storage() {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    return project ? &project->storage() : nullptr;
}

// Storage objects are cleaned up after the song is gone; their failures change nothing.
QCoro::Task<> deleteSongFiles(MusicTrack track) {
    // Works from its own copy of the track and never touches the controller, so it can run on
    // after the controller is gone.
    platform::cloud::CloudStorage *files = storage();
    if (!files) co_return;
    // Building the reference has its own try: if the path can't be parsed, audio stays empty and
    // the cover below still gets its turn.
    std::optional<platform::cloud::StorageReference> audio;
    try {
        // The path comes in two forms. One starting with "http" is resolved as a full URL,
        // anything else is taken as an object path below the storage root.
        if (!track.path.isEmpty())
            audio = track.path.startsWith(QLatin1String("http")) ? files->refFromURL(track.path) : files->ref().child(track.path);
    } catch (const std::exception &) {
    }
    if (audio) {
        try {
            co_await audio->deleteObject();
        } catch (const std::exception &) {
        }
    }
    // Only a cover kept in the app's own storage is the song's file.
    const QString cover = trimmed(track.artworkUrl);
    if (cover.startsWith(QLatin1String("http")) && cover.contains(files->objectHost())) {
        try {
            const platform::cloud::StorageReference ref = files->refFromURL(cover);
            co_await ref.deleteObject();
        } catch (const std::exception &) {
        }
    }
}

} // namespace

// The snackbar callback may be unset, and then the message is simply dropped. The colour can be
// empty, as the rename success message passes it.
void MusicLibraryController::message(const QString &title, const QString &text, const QString &colour, int seconds) {
    if (_prompts.snackbar) _prompts.snackbar(title, text, colour, seconds);
}

// Compares the combined size of both lists before and after, so tracksChanged is emitted once
// however many entries went, and not at all when the track was in neither list. That makes a
// second call for the same track harmless.
void MusicLibraryController::removeFromLists(const MusicTrack &track) {
    const auto same = [&](const MusicTrack &t) { return isSameTrack(t, track); };
    const qsizetype before = _tracks.size() + _avatarTracks.size();
    _tracks.removeIf(same);
    _avatarTracks.removeIf(same);
    if (_tracks.size() + _avatarTracks.size() != before) emit tracksChanged();
}

// The order is: entry in the day document, its mirror under the user, the player, the stored
// files, then the published copy. An error while the entry is being located or removed ends in
// false with the files untouched. Failures of the mirror, the files or the published copy are
// swallowed and the result is still true.
QCoro::Task<bool> MusicLibraryController::deleteTrack(MusicTrack track) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return false;
    // The controller can be destroyed while this coroutine is suspended. The pointer then turns
    // null, so it has to be checked after a co_await before any member is used.
    QPointer self(this);
    const QString musicId = trimmed(track.musicId);
    // A song without a library id is the person's when their own list holds it (by its file).
    const bool own = musicId.isEmpty() ? !track.path.isEmpty() && std::any_of(_tracks.cbegin(), _tracks.cend(), [&](const MusicTrack &t) {
        // Both sides must lack a library id: a listed song that has one is no proof that this one,
        // without an id, belongs to the person.
        return trimmed(t.musicId).isEmpty() && isSameTrack(t, track);
    })
                                       : isOwnTrack(track);
    if (!own) {
        message(QStringLiteral("Error"), QStringLiteral("Failed to delete track"), kRed80, 3);
        co_return false;
    }
    // Done before the first co_await, so the song leaves the screen without waiting for the
    // database.
    removeFromLists(track);
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the library is not available");
        // The track's stored document id is passed when it has one, otherwise the day worked out
        // from the track.
        auto locating = MusicPublishingService::locateSongBucket(track.documentId.value_or(songDateOf(track)), musicId, uid);
        const std::optional<QString> path = co_await std::move(locating);
        // A song no day document holds (no library id, or already gone elsewhere) leaves the
        // database as it is; its files still go.
        if (path) {
            const platform::cloud::DocumentReference ref = db->doc(*path);
            const QString executionId = trimmed(track.executionId);
            const QString url = track.url;
            // The entry goes first, in one transaction: the files of a song still listed would
            // leave a broken song behind.
            auto handler = [ref, musicId, executionId, url](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
                // Read through the transaction, so the filtering below works on the list the
                // transaction writes against and not on an older copy.
                const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
                const CloudValue *list = doc.exists() ? doc.data().find(QStringLiteral("songs")) : nullptr;
                if (!list || !list->isArray()) co_return false;
                // Copies the list without the entries whose key equals the value. An empty value
                // keeps everything, so a song without that id can't sweep out all entries that
                // also lack it. Elements that are not maps are kept as they are.
                const auto keep = [&](const char *key, const QString &value) {
                    CloudArray kept;
                    for (const CloudValue &e : list->toArray())
                        if (!e.isMap() || value.isEmpty() || entryText(e.toMap(), key) != value) kept.push_back(e);
                    return kept;
                };
                // An unchanged size means nothing matched, and the next key is tried. With an
                // empty musicId and five songs, five are kept, so execution_id is compared; if
                // that removes one, four are left and music_url is skipped.
                CloudArray kept = keep("music_id", musicId);
                if (kept.size() == list->toArray().size()) kept = keep("execution_id", executionId);
                if (kept.size() == list->toArray().size()) kept = keep("music_url", url);
                // No key matched: nothing is written, and the false result also leaves the mirror
                // alone.
                if (kept.size() == list->toArray().size()) co_return false;
                // Removing the last song removes the day document as well, so no document with an
                // empty list stays behind.
                if (kept.empty()) tx.remove(ref);
                else tx.update(ref, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(kept))}});
                co_return true;
            };
            auto running = db->runTransaction(std::move(handler));
            const bool removed = co_await std::move(running);
            // The mirror is keyed by the library id, so without one there is nothing to address.
            // Its own try keeps a failure here from reporting the whole delete as failed, since
            // the entry is already gone.
            if (removed && !musicId.isEmpty()) {
                try {
                    auto mirror = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music_tracks")).doc(musicId).remove();
                    co_await std::move(mirror);
                } catch (const std::exception &) {
                }
            }
        }
        // Gone from the library: the player lets it go before its files do.
        if (self) self->player().forgetTrack(track);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_library] delete failed:" << e.what();
        if (self) self->message(QStringLiteral("Error"), QStringLiteral("Failed to delete track"), kRed80, 3);
        co_return false;
    }
    // Reached only when the try block above ended without an error. From here to the check of self
    // nothing uses the controller, so the clean-up goes on even if the controller no longer
    // exists.
    co_await deleteSongFiles(track);
    const QString globalId = trimmed(track.globalMusicId);
    // A published song also has a document in the shared music collection and an embedding. Both
    // sit in one try, so the embedding is deleted only after the document's removal went through.
    if (track.isPublished && !globalId.isEmpty()) {
        try {
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                auto removing = db->collection(QStringLiteral("music")).doc(globalId).remove();
                co_await std::move(removing);
                co_await MusicPublishingService::deleteEmbedding(globalId);
            }
        } catch (const std::exception &) {
        }
    }
    // The song is deleted even if nobody is left to show it, hence true.
    if (!self) co_return true;
    // Repeated because the lists may have been filled again while the coroutine was suspended; if
    // not, it does nothing.
    removeFromLists(track);
    message(QStringLiteral("Success"), QStringLiteral("Track deleted successfully"), kGreen80, 3);
    co_return true;
}

QString MusicLibraryController::renameRefusalPublished() {
    return QStringLiteral("This track is published. Unpublish it first — publishing it again starts its likes, views and comments from zero.");
}

// Serves both directions of a rename. Without from, the new title is set unconditionally; with
// from, only where the shown title still equals it. Renaming A to B calls it with no from and to
// B. A later refusal calls it with from B and to A, and if the person has since chosen C, the
// comparison fails and C stays.
void MusicLibraryController::renameShown(const QString &musicId, const std::optional<QString> &from, const QString &to) {
    const platform::Timestamp now = platform::now();
    bool changed = false;
    const auto rename = [&](QList<MusicTrack> &list) {
        for (MusicTrack &t : list)
            if (t.musicId == musicId) {
                // The shown title is title, or name when title is unset. updateTrackTitle works
                // out the name before by the same rule.
                if (from && t.title.value_or(t.name) != *from) return;  // renamed again since
                t.name = to;
                t.title = to;
                t.updatedAt = now;
                changed = true;
                // Stops at the first entry with this id in the list; the other list is searched by
                // its own call.
                return;
            }
    };
    rename(_tracks);
    rename(_avatarTracks);
    // An undo that changed nothing must not reach the player either, or it would show the old name
    // beside a newer one. A plain rename goes on even when neither list holds the song, so the
    // player still learns the title.
    if (from && !changed) return;
    player().renameTrack(musicId, to);
    emit tracksChanged();
}

// Returns nothing on success and otherwise the text to show, so failures found here go to the
// caller and not through message(). The title is stored exactly as given.
QCoro::Task<std::optional<QString>> MusicLibraryController::updateTrackTitle(MusicTrack track, QString title) {
    const QString musicId = track.musicId.value_or(QString());
    const QString uid = SignedInUser::uid();
    struct Refusal {
        bool applies;
        QString note, text;
    };
    // The first entry that applies wins, so the order decides which reason is given: a published
    // song gets the published text even when nobody is signed in. All conditions are evaluated
    // while the array is built, before any of them is looked at.
    const Refusal refusals[] = {
        {track.isPublished, QStringLiteral("rename refused: published (") + musicId + u')', renameRefusalPublished()},
        {track.isGenerating(), QStringLiteral("rename refused: still generating (") + musicId + u')', QStringLiteral("This track is still generating.")},
        {track.isFailed(), QStringLiteral("rename refused: failed track (") + musicId + u')', QStringLiteral("This track did not finish generating.")},
        {!track.musicId, QStringLiteral("rename refused: musicId is null (name=") + track.name + u')',
         QStringLiteral("This track has no library id — it may be a local file.")},
        {uid.isEmpty(), QStringLiteral("rename refused: not signed in"), QStringLiteral("You are not signed in.")},
        {!isOwnTrack(track), QStringLiteral("rename refused: not own (") + musicId + u')', QStringLiteral("This track is not in your library.")},
    };
    for (const Refusal &r : refusals)
        if (r.applies) {
            noteMusicDebug(r.note);
            co_return r.text;
        }
    noteMusicDebug(QStringLiteral("rename start: id=") + musicId + QStringLiteral(" createdAt=") +
                   (track.createdAt ? track.createdAt->toDateTime().toString(Qt::ISODateWithMs) : QStringLiteral("null")) +
                   QStringLiteral(" doc=") + track.documentId.value_or(QStringLiteral("null")));
    QPointer self(this);
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the library is not available");
        // The creation time goes first here and the stored document id is only the fallback, the
        // reverse of deleteTrack.
        const QString preferred = track.createdAt ? songDateOf(track) : track.documentId.value_or(songDateOf(track));
        auto locating = MusicPublishingService::locateSongBucket(preferred, musicId, uid);
        const std::optional<QString> path = co_await std::move(locating);
        // A plain queued write, as every rename: on disk and on the screen at once, sent whenever
        // the link is back. Read from the local view (the cache with writes still queued); the
        // server takes the entry's copy out and puts the renamed one in as it applies the batch,
        // so songs added to the same day elsewhere meanwhile stay.
        const platform::cloud::Source source = db->isOnline() ? platform::cloud::Source::Default : platform::cloud::Source::Cache;
        platform::cloud::WriteBatch batch = db->batch();
        // With merge, each set below changes just the fields it names; without it, the write to
        // the day document would replace the whole document.
        const platform::cloud::SetOptions merge{true};
        // Records that the day document's entry is part of the batch, which decides below whether
        // a missing mirror can be accepted.
        bool entryWritten = false;
        if (path) {
            const platform::cloud::DocumentReference ref = db->doc(*path);
            auto reading = ref.get(source);
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            const CloudValue *list = doc.exists() ? doc.data().find(QStringLiteral("songs")) : nullptr;
            CloudArray copies, renamed;
            if (list && list->isArray())
                for (const CloudValue &e : list->toArray()) {
                    if (!e.isMap() || entryText(e.toMap(), "music_id") != musicId) continue;
                    // Only the first matching entry is renamed, while every match is collected for
                    // removal. Two entries with the same id therefore give two copies and one
                    // renamed entry, and the duplicate disappears.
                    if (renamed.empty()) {
                        CloudMap entry = e.toMap();
                        entry.insert(QStringLiteral("title"), title);
                        renamed.push_back(CloudValue(std::move(entry)));
                    }
                    // The copy has to stay unaltered, because arrayRemove finds elements by their
                    // whole value.
                    copies.push_back(e);
                }
            if (!copies.empty()) {
                // Removal must come before the union. If the new title equals the old one, the
                // renamed entry is identical to the copy: this order takes it out and puts it
                // back, the reverse would end with the song gone.
                batch.set(ref, CloudMap{{QStringLiteral("songs"), CloudValue::arrayRemove(std::move(copies))}}, merge);
                batch.set(ref, CloudMap{{QStringLiteral("songs"), CloudValue::arrayUnion(std::move(renamed))},
                                        {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}},
                          merge);
                entryWritten = true;
            }
        }
        const platform::cloud::DocumentReference mirror =
            db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music_tracks")).doc(musicId);
        std::optional<platform::cloud::DocumentSnapshot> mirrored;
        try {
            auto reading = mirror.get(source);
            mirrored = co_await std::move(reading);
        } catch (const platform::cloud::CloudException &e) {
            // Offline, a mirror this computer never read: it is left as it is rather than made.
            if (e.code() != platform::cloud::codes::Unavailable || !entryWritten) throw;
        }
        // Only a mirror that exists is updated; merging into a missing one would create a document
        // holding just a title and a time.
        if (mirrored && mirrored->exists()) {
            batch.set(mirror, CloudMap{{QStringLiteral("title"), title}, {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}},
                      merge);
        } else if (!entryWritten) {
            // Nothing has been added to the batch at this point, so returning without a commit
            // leaves no half-finished rename.
            noteMusicDebug(QStringLiteral("rename found NEITHER store for ") + musicId);
            co_return QStringLiteral("That track is not in your library any more — it may have been deleted on another device.");
        }
        const QString before = track.title.value_or(track.name);
        // A refusal by the server, later, puts the name before back unless another took its place.
        std::function<void(const QString &)> refused = [self, musicId, title, before](const QString &why) {
            if (!self) return;
            self->renameShown(musicId, title, before);
            self->message(QStringLiteral("Error"), QStringLiteral("Could not rename this track: ") + why, kRed90, 3);
        };
        auto committing = batch.commit();
        auto queueing = platform::cloud::leaveToTheQueue(std::move(committing), QStringLiteral("rename of song ") + musicId, std::move(refused));
        // Getting past this line does not mean the server has accepted the rename; a refusal
        // arrives later through the callback.
        co_await std::move(queueing);
        noteMusicDebug(QStringLiteral("rename wrote ok: ") + musicId + QStringLiteral(" -> \"") + title + u'"');
        // The write is already handed over, so a controller that has gone away still counts as
        // success.
        if (!self) co_return std::nullopt;
        renameShown(musicId, std::nullopt, title);
        message(QStringLiteral("Renamed"), title, QString(), 3);
        co_return std::nullopt;
    } catch (const std::exception &e) {
        noteMusicDebug(QStringLiteral("rename threw: ") + QString::fromUtf8(e.what()));
        co_return QStringLiteral("Could not rename this track: ") + QString::fromUtf8(e.what());
    }
}

// Returns the playlist as the service made it, or nothing after an error message has been shown.
QCoro::Task<std::optional<MusicPlaylist>> MusicLibraryController::createPlaylist(QString name) {
    QPointer self(this);
    QString failure;
    try {
        auto creating = PlaylistService::createPlaylist(name);
        const MusicPlaylist made = co_await std::move(creating);
        if (self) message(QStringLiteral("Playlist Created"), made.name + QStringLiteral(" created successfully"), kGreen90, 2);
        co_return made;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The reason is recognised by the words "already exists" in the exception text; with any other
    // wording the general message is shown.
    if (self)
        message(QStringLiteral("Error"),
                failure.contains(QLatin1String("already exists")) ? QStringLiteral("A playlist with this name already exists")
                                                                 : QStringLiteral("Failed to create playlist"),
                kRed90, 3);
    co_return std::nullopt;
}

QCoro::Task<bool> MusicLibraryController::addTrackToPlaylist(QString playlistId, MusicTrack track) {
    QPointer self(this);
    QString failure;
    try {
        // Thrown inside the try so that a missing id takes the same path as a service failure: the
        // person reads "Failed to add track: Track has no music ID" and the caller gets false.
        if (trimmed(track.musicId).isEmpty()) throw std::runtime_error("Track has no music ID");
        // The check above also proves that the optional holds a value, which the dereference
        // needs.
        auto adding = PlaylistService::addTrackToPlaylist(playlistId, *track.musicId);
        co_await std::move(adding);
        if (self) message(QStringLiteral("Added to Playlist"), track.name + QStringLiteral(" added successfully"), kGreen90, 2);
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (self) message(QStringLiteral("Error"), QStringLiteral("Failed to add track: ") + failure, kRed90, 3);
    co_return false;
}

// Unlike adding, a failure is neither shown nor returned; it only goes to the debug output, so a
// caller can't tell the outcome.
QCoro::Task<> MusicLibraryController::removeTrackFromPlaylist(QString playlistId, MusicTrack track) {
    QPointer self(this);
    try {
        if (trimmed(track.musicId).isEmpty()) throw std::runtime_error("Track has no music ID");
        auto removing = PlaylistService::removeTrackFromPlaylist(playlistId, *track.musicId);
        co_await std::move(removing);
        if (self) message(QStringLiteral("Removed from Playlist"), track.name + QStringLiteral(" removed successfully"), kBlue90, 2);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_library] not removed from the playlist:" << e.what();
    }
}

// Never suspends, so it uses the controller without a QPointer.
QCoro::Task<> MusicLibraryController::shareMusic(MusicTrack track) {
    const QString globalId = trimmed(track.globalMusicId);
    if (!track.isPublished || globalId.isEmpty()) {
        message(QStringLiteral("Cannot Share"), QStringLiteral("This track must be published before sharing"), kOrange90, 3);
        co_return;
    }
    // Only the host of the configured origin is used; its scheme, port and path are dropped. The
    // id is percent-encoded so that it stays a single path segment: a/b becomes a%2Fb.
    const QString link = QStringLiteral("https://") + QUrl(EnvConfig::websiteOrigin()).host() + QStringLiteral("/music/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(globalId));
    const QString title = track.title.value_or(track.name);
    const QString artist = track.artist().value_or(QStringLiteral("Unknown Artist"));
    // No share sheet here: the text goes to the clipboard.
    const QString text = QStringLiteral("Check out \"") + title + QStringLiteral("\" by ") + artist + QStringLiteral(" on Quarnhold!\n\n") + link;
    // An unset callback and one that returns false end in the same error. Success is not announced
    // here.
    if (!_prompts.share || !_prompts.share(text))
        message(QStringLiteral("Error"), QStringLiteral("Failed to share music: the clipboard is not available"), kRed90, 4);
    co_return;
}

} // namespace qh
