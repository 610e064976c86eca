// A new cover for one of the person's songs: the job on the server, then keeping the picture in
// the person's storage, in the song's entry and its mirror; the job's bookkeeping goes after.
#include "features/music/music_library_controller.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "base/utils/image_utils.h"
#include "core/signed_in_user.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "features/music/music_cover_preview_state.h"
#include <QJSValue>
#include "services/publishing/music_publishing_service.h"
#include "services/storage/storage_accounting.h"
#include "services/storage/storage_grant.h"

namespace qh {

namespace {
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Carries a cover change from the person's wishes to a stored picture. showMusicCoverRegen asks
// for the prompt, startCoverRegeneration posts the job and returns its execution id, and a preview
// state is opened on that id; confirmCoverImage stores the chosen picture and points the song at
// it. The execution id ties the steps together: it names the stored object and finds the records
// cancelCoverRegeneration deletes. The controller can be destroyed while a coroutine is suspended,
// so the methods that touch it after an await hold a QPointer and test it first.
const QString kCoverOrange = QStringLiteral("#E6FF9800");

// A missing key and a value of another type both read as an empty string, so callers need no
// separate type check.
QString coverText(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

// Text of spaces alone counts as absent. The value comes back trimmed, the fallback exactly as
// given.
QString orText(const std::optional<QString> &v, const QString &fallback) {
    const QString t = v.value_or(QString()).trimmed();
    return t.isEmpty() ? fallback : t;
}

// The prefix is part of what(), so it reaches the snackbar: a timeout reads "Failed to start cover
// generation: Exception: Request timed out. Please try again." The text is stored as UTF-8, which
// the catch blocks read back with fromUtf8.
class CoverFailure : public std::runtime_error {
public:
    explicit CoverFailure(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};
}

// Used when the person typed no prompt. A song titled Rain with no style and the mood calm gives:
// Album cover for "Rain", style: modern, mood: calm.
QString MusicLibraryController::defaultCoverPrompt(const MusicTrack &t) {
    const QString title = orText(t.title, t.name);
    return QStringLiteral("Album cover for \"") + title + QStringLiteral("\", style: ") + orText(t.style, QStringLiteral("modern")) +
           QStringLiteral(", mood: ") + orText(t.mood, QStringLiteral("artistic"));
}

QString MusicLibraryController::mediaKey(const QString &address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text that is no strict URL, or has no host, is compared as it stands, apart from outer
    // spaces and case.
    if (!url.isValid() || url.host().isEmpty()) return trimmed.toLower();
    const QString host = url.host().toLower();
    static const QRegularExpression download(QStringLiteral("^/v0/b/([^/]+)/o/(.+)$"));
    // The path is kept encoded until the pattern has split it, so the object name is decoded once,
    // after the bucket has been separated from it.
    const QString encoded = url.path(QUrl::FullyEncoded);
    if (const QRegularExpressionMatch m = download.match(encoded); m.hasMatch())
        return (m.captured(1) + u'/' + QUrl::fromPercentEncoding(m.captured(2).toUtf8())).toLower();
    const QString path = QUrl::fromPercentEncoding(encoded.toUtf8());
    // On this host the bucket is the first path segment, so the host is left out and only the
    // leading slash is cut. For other addresses the host stays in the key, which for a gs address
    // is the bucket.
    if (host == StorageAccounting::DirectObjectHost.toLower()) return path.mid(1).toLower();
    return (host + path).toLower();
}

// Keeps the first of several addresses with one media key, in the given order and trimmed. The key
// decides what is a duplicate, but the address itself is what goes out, with its token.
QStringList MusicLibraryController::dedupeContextImages(const QString &avatarUrl, const QStringList &images) {
    QStringList out;
    if (images.isEmpty()) return out;
    QSet<QString> seen;
    // The portrait is marked as seen before the loop, so a picked image showing the same stored
    // picture is dropped.
    if (const QString a = avatarUrl.trimmed(); !a.isEmpty()) seen.insert(mediaKey(a));
    for (const QString &image : images) {
        const QString t = image.trimmed();
        if (t.isEmpty()) continue;
        const QString key = mediaKey(t);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out << t;
    }
    return out;
}

// Month and day are padded to two digits, the year is not: 7 March 2025 gives "2025-03-07". The
// result must match the ids of the day documents holding the songs.
QString MusicLibraryController::formatDateDocId(const QDate &date) {
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
}

// An empty id fails because at least one character is required, and a slash or a dot fails too.
// Callers test the id before putting it into a storage path or a document id.
bool MusicLibraryController::isCoverExecutionId(const QString &id) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return allowed.match(id).hasMatch();
}

// Returns the execution id once the server has accepted the job, without waiting for the picture.
// Each refusal or failure shows its own snackbar, so a caller that gets none has nothing more to
// report. The song and images are taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<std::optional<QString>> MusicLibraryController::startCoverRegeneration(MusicTrack track, QStringList images,
                                                                                   std::optional<QString> prompt,
                                                                                   std::optional<bool> includeAvatar) {
    QPointer self(this);
    const auto refuse = [&](const QString &text) { _prompts.snackbar(QStringLiteral("Error"), text, QString(), 3); };
    if (track.isPublished) { refuse(QStringLiteral("Cannot edit published tracks")); co_return std::nullopt; }
    if (track.isGenerating()) { refuse(QStringLiteral("Cannot edit while track is generating")); co_return std::nullopt; }
    if (track.isFailed()) { refuse(QStringLiteral("Cannot edit failed tracks")); co_return std::nullopt; }
    // This check is also what allows musicId to be dereferenced without a test when the request
    // body is built.
    if (track.musicId.value_or(QString()).isEmpty()) { refuse(QStringLiteral("Track ID not found")); co_return std::nullopt; }
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) { refuse(QStringLiteral("You must be logged in")); co_return std::nullopt; }
    // Only the person's own songs take a new cover.
    if (!isOwnTrack(track)) { refuse(QStringLiteral("This track is not in your library.")); co_return std::nullopt; }

    // The avatar is optional here: with no home controller, or after a failed read, the job is
    // still sent, with empty avatar texts.
    std::optional<Json> avatar;
    try {
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto reading = home->getCurrentAvatar(false);
            avatar = co_await std::move(reading);
            if (!self) co_return std::nullopt;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_cover] avatar not read:" << e.what();
    }
    QString failure;
    try {
        const auto avatarText = [&](const char *key) { return avatar ? json::string(*avatar, key) : QString(); };
        // Avatar data may carry either spelling of this key; the second is read when the first
        // gives nothing.
        QString avatarUrl = avatarText("imageUrl");
        if (avatarUrl.isEmpty()) avatarUrl = avatarText("image_url");
        avatarUrl = avatarUrl.trimmed();
        // An unset includeAvatar counts as yes, so the portrait is left out only on an explicit
        // false or when there is no address.
        const bool withAvatar = !avatarUrl.isEmpty() && includeAvatar.value_or(true);
        // The portrait's address is passed even when it is not to be included, so a picked copy of
        // it is dropped from the context images in that case as well.
        const QStringList context = dedupeContextImages(avatarUrl, images);
        const QString words = prompt && !prompt->trimmed().isEmpty() ? prompt->trimmed() : defaultCoverPrompt(track);
        Json body = Json::object();
        body["prompt"] = words.toStdString();
        body["music_id"] = track.musicId->toStdString();
        body["user_id"] = uid.toStdString();
        body["track_title"] = orText(track.title, track.name).toStdString();
        body["track_style"] = orText(track.style, QStringLiteral("Modern")).toStdString();
        body["track_mood"] = orText(track.mood, QStringLiteral("Artistic")).toStdString();
        // Without a portrait the field is still sent, as an empty string, whereas context_images
        // is left out altogether when there are none.
        body["avatar_image_url"] = (withAvatar ? avatarUrl : QString()).toStdString();
        body["avatar_name"] = avatarText("name").toStdString();
        body["avatar_description"] = avatarText("description").toStdString();
        if (!context.isEmpty()) {
            Json list = Json::array();
            for (const QString &c : context) list.push_back(c.toStdString());
            body["context_images"] = std::move(list);
        }
        ApiClient::Response response;
        // A timeout is turned into a sentence for the person here; other errors keep their own
        // text and go straight to the outer handler.
        try {
            auto sending = ApiClient::post(QStringLiteral("/api/music/generate-cover"), body, {}, std::chrono::seconds(30));
            response = co_await std::move(sending);
        } catch (const platform::TimeoutError &) {
            throw CoverFailure(QStringLiteral("Request timed out. Please try again."));
        }
        if (!self) co_return std::nullopt;
        const Json answer = parseJson(response.body);
        // The server's reason can be an object with a "message" or a plain value. Both are reduced
        // to one text, which stays empty when the answer is not an object or has no detail.
        const Json *detail = answer.is_object() ? json::present(answer, "detail") : nullptr;
        QString detailText;
        if (detail && detail->is_object()) detailText = json::string(*detail, "message");
        else if (detail) detailText = json::scalarText(detail);
        // Lack of credits gets its own title, colour and a fourth second on screen. It returns
        // directly, so the general error snackbar below does not follow it.
        if (response.status == 402) {
            _prompts.snackbar(QStringLiteral("Insufficient Credits"), detailText.isEmpty() ? QStringLiteral("Insufficient credits") : detailText,
                              kCoverOrange, 4);
            co_return std::nullopt;
        }
        // Only status 200 with a non-empty execution id counts as started, since the preview and
        // the later clean-up both depend on that id.
        if (response.status == 200) {
            const QString id = answer.is_object() ? json::string(answer, "execution_id") : QString();
            if (id.isEmpty()) throw CoverFailure(QStringLiteral("No execution ID returned"));
            co_return id;
        }
        throw CoverFailure(detailText.isEmpty() ? QStringLiteral("Failed to start cover generation") : detailText);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // An error can arrive after the controller has gone, so the prompts are reached only through
    // the guarded pointer.
    if (self) _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to start cover generation: ") + failure, QString(), 3);
    co_return std::nullopt;
}

// Uses no member of the controller, so it needs no guard after its awaits. It returns quietly
// without a database or with an unfit id, and errors are only logged, which lets confirmCoverImage
// await it after the cover is already kept.
QCoro::Task<> MusicLibraryController::cancelCoverRegeneration(QString executionId) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db || !isCoverExecutionId(executionId)) co_return;
        // The mappings have ids of their own and must be looked up by field, while the process
        // document is named by the execution id. One failed removal ends the clean-up, leaving the
        // remaining records in place.
        auto finding = db->collection(QStringLiteral("task_id_mappings")).where(QStringLiteral("execution_id"), QStringLiteral("=="), executionId).get();
        const platform::cloud::QuerySnapshot found = co_await std::move(finding);
        for (const auto &doc : found.docs()) {
            auto removing = db->doc(doc.path()).remove();
            co_await std::move(removing);
        }
        auto removing = db->collection(QStringLiteral("generation_processes")).doc(executionId).remove();
        co_await std::move(removing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music_cover] bookkeeping not removed:" << e.what();
    }
}

// The order matters: the picture is downloaded and compressed, space is reserved and the song's
// document found before the upload; the song is pointed at the new picture before the old one is
// deleted. A failure part-way therefore does not leave the song naming a cover this method has
// removed.
QCoro::Task<bool> MusicLibraryController::confirmCoverImage(MusicTrack track, QString tempImageUrl, QString executionId) {
    QPointer self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("You must be logged in"), QString(), 3);
        co_return false;
    }
    QString failure;
    try {
        // The id becomes part of a storage path: nothing but letters, digits, "_" and "-".
        if (!isCoverExecutionId(executionId)) throw CoverFailure(QStringLiteral("Invalid execution ID"));
        if (!isOwnTrack(track)) throw CoverFailure(QStringLiteral("This track is not in your library."));
        const QString musicId = track.musicId.value_or(QString());
        platform::cloud::CloudDb *db = AppCloud::db();
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!db || !project) throw CoverFailure(QStringLiteral("the library is not available"));

        platform::net::Response picture;
        try {
            auto downloading = platform::net::get(QUrl(tempImageUrl), std::chrono::seconds(30));
            picture = co_await std::move(downloading);
        } catch (const platform::TimeoutError &) {
            throw CoverFailure(QStringLiteral("Image download timed out"));
        }
        if (picture.status != 200) throw CoverFailure(QStringLiteral("Failed to download image: ") + QString::number(picture.status));
        // Space is reserved for the compressed size, which is what will be stored, so compression
        // has to come first.
        auto compressing = ImageUtils::compressImageBytes(picture.body);
        const QByteArray bytes = co_await std::move(compressing);
        auto reserving = StorageAccounting::reserve(bytes.size());
        std::optional<StorageGrant> grant = co_await std::move(reserving);
        if (!self) co_return false;
        // When no grant is given the method ends without a snackbar of its own.
        if (!grant) co_return false;

        // The entry's place before anything is stored.
        QString docId = track.documentId.value_or(QString());
        // A song without a document id is placed by its creation day in local time. Created at
        // 23:30 UTC on 6 March 2025 and read at UTC+2, it belongs to "2025-03-07".
        if (docId.isEmpty() && track.createdAt) docId = formatDateDocId(track.createdAt->toDateTime().toLocalTime().date());
        if (docId.isEmpty()) {
            // The outer handler cannot see the grant, so each failure between the reservation and
            // the end of the upload has to release it before throwing.
            grant->release();
            throw CoverFailure(QStringLiteral("Track creation date not found"));
        }
        auto locating = MusicPublishingService::locateSongBucket(docId, musicId, uid);
        const std::optional<QString> bucket = co_await std::move(locating);
        if (!bucket) {
            grant->release();
            throw CoverFailure(QStringLiteral("Track document not found: ") + docId);
        }

        // The name depends only on the person and the job: user u1 and job abc give
        // "music_cover_images/u1/music_cover_image_abc.jpg". Confirming the same job again writes
        // to the same object.
        const QString objectPath = QStringLiteral("music_cover_images/%1/music_cover_image_%2.jpg").arg(uid, executionId);
        const platform::cloud::StorageReference ref = project->storage().ref(objectPath);
        platform::cloud::SettableMetadata metadata;
        metadata.contentType = QStringLiteral("image/jpeg");
        try {
            auto uploading = ref.putData(bytes, metadata)->result();
            co_await std::move(uploading);
        } catch (...) {
            // The reserved space is given back, then the error goes on to the outer handler, which
            // shows it.
            grant->release();
            throw;
        }
        // Recorded only once the upload has succeeded, because this enters the stored object in
        // the accounting against the grant.
        StorageAccounting::record(ref.fullPath(), QStringLiteral("image"), *grant);
        auto addressing = ref.getDownloadURL();
        const QString url = co_await std::move(addressing);
        if (!self) co_return false;

        // The entry in one transaction; no entry is a failure, not an update.
        const platform::cloud::DocumentReference doc = db->doc(*bucket);
        // Shared so that the address found inside the transaction can be read here after the
        // handler has been moved away.
        auto oldUrl = std::make_shared<QString>();
        auto handler = [doc, musicId, url, oldUrl](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
            const platform::cloud::DocumentSnapshot snap = co_await tx.get(doc);
            const CloudValue *list = snap.exists() ? snap.data().find(QStringLiteral("songs")) : nullptr;
            if (!list || !list->isArray()) co_return false;
            // The update replaces the whole songs array, so the array is read inside the
            // transaction, changed in one entry and written back with the other entries as they
            // were.
            CloudArray songs = list->toArray();
            bool found = false;
            for (CloudValue &e : songs) {
                // Entries that are not maps, or belong to other songs, are passed over but stay in
                // the array. The search ends at the first match.
                if (!e.isMap() || coverText(e.toMap(), "music_id") != musicId) continue;
                CloudMap entry = e.toMap();
                *oldUrl = coverText(entry, "image_url");
                entry.insert(QStringLiteral("image_url"), url);
                e = CloudValue(std::move(entry));
                found = true;
                break;
            }
            if (!found) co_return false;
            tx.update(doc, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(songs))},
                                    {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}});
            co_return true;
        };
        auto running = db->runTransaction(std::move(handler));
        const bool written = co_await std::move(running);
        if (!self) co_return false;
        // False from the handler means the document, its songs list or the matching entry was not
        // there, and nothing was written to it.
        if (!written) throw CoverFailure(QStringLiteral("Track entry not found: ") + musicId);

        const platform::cloud::DocumentReference mirror =
            db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music_tracks")).doc(musicId);
        // The merge leaves the mirror's other fields alone. A failure is only logged: the song's
        // own entry already names the new cover by now.
        try {
            platform::cloud::SetOptions merge;
            merge.merge = true;
            CloudMap fields{{QStringLiteral("image_url"), url}, {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}};
            auto merging = mirror.set(std::move(fields), merge);
            co_await std::move(merging);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[music_cover] mirror not updated:" << e.what();
        }
        if (!self) co_return false;

        // The old cover goes only when it is one of this person's covers and no other song uses it.
        const QString oldPath = StorageAccounting::_normalize(*oldUrl);
        bool shared = false;
        // Looks through the songs this controller holds. Entries with the song's own id are
        // skipped, otherwise the song would count as another user of its old cover.
        for (const MusicTrack &t : _tracks)
            if (t.musicId != track.musicId && t.artworkUrl && StorageAccounting::_normalize(*t.artworkUrl) == oldPath) shared = true;
        // Comparing with the new path matters when one job is confirmed twice: old and new are
        // then the same object, and deleting the old one would remove the cover just stored.
        if (isRemovableCoverPath(oldPath, uid) && oldPath != objectPath && !shared) {
            try {
                auto deleting = project->storage().ref(oldPath).deleteObject();
                co_await std::move(deleting);
                // The space is given back only after the deletion has succeeded; if it fails, the
                // old picture stays stored and stays counted.
                StorageAccounting::released(oldPath);
            } catch (const std::exception &e) {
                qDebug().noquote() << "[music_cover] old cover kept:" << e.what();
            }
            if (!self) co_return false;
        }

        const platform::Timestamp now = platform::now();
        // The two lists hold songs by value, so the change has to be made in each. Listeners are
        // told once, after both agree.
        for (QList<MusicTrack> *list : {&_tracks, &_avatarTracks})
            for (MusicTrack &t : *list)
                if (t.musicId == track.musicId) {
                    t.artworkUrl = url;
                    t.updatedAt = now;
                    break;
                }
        emit tracksChanged();
        co_await cancelCoverRegeneration(executionId);
        // True even though the controller has gone: the cover is already stored and written to the
        // song, and only the notice is left out. The earlier exits of this kind return false.
        if (!self) co_return true;
        _prompts.snackbar(QStringLiteral("Success"), QStringLiteral("Cover art updated!"), QString(), 3);
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (self) _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to save cover art: ") + failure, QString(), 3);
    co_return false;
}

// Each step can end the flow: no prompt dialog set, the prompt cancelled, or no execution id. The
// last is silent here because startCoverRegeneration has already shown the reason.
QCoro::Task<> MusicLibraryController::showMusicCoverRegen(MusicTrack track, QString uploadScopeId) {
    QPointer self(this);
    if (!_prompts.askCoverPrompt) co_return;
    auto asking = _prompts.askCoverPrompt(track, std::move(uploadScopeId));
    const std::optional<MusicCoverPromptState::Answer> asked = co_await std::move(asking);
    if (!self || !asked) co_return;
    auto starting = startCoverRegeneration(track, asked->images, asked->prompt, asked->includeAvatar);
    const std::optional<QString> executionId = co_await std::move(starting);
    if (!self || !executionId || !_prompts.showCoverPreview) co_return;
    auto *preview = new MusicCoverPreviewState(this, track, *executionId);
    // The preview state is started before the dialog is shown, and must live until that dialog has
    // closed, so its deletion comes after the await.
    preview->start();
    auto showing = _prompts.showCoverPreview(preview);
    co_await std::move(showing);
    preview->deleteLater();
}

// Supplies the two working defaults of the cover flow, both built on the navigator's dialogs. A
// host that passes its own prompts can replace them without touching the flow.
void MusicLibraryController::addCoverPrompts(Prompts &p) {
    p.askCoverPrompt = [](MusicTrack track, QString uploadScopeId) -> QCoro::Task<std::optional<MusicCoverPromptState::Answer>> {
        // The strip's uploads go under the scope or the song; the dialog's state goes once it has closed.
        auto *prompt = new MusicCoverPromptState(std::move(uploadScopeId), track.musicId.value_or(QString()),
                                                 track.avatarId.value_or(QString()));
        // Seeding runs alongside the dialog and is not awaited, so the dialog opens without
        // waiting for the avatar.
        platform::fireAndForget(prompt->seedFromCurrentAvatar(), QStringLiteral("[music_cover]"));
        auto showing = platform::Navigator::instance().showDialog(
            QUrl(QStringLiteral("qrc:/Quarnhold/features/music/MusicCoverPromptDialog.qml")),
            {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(prompt)}});
        QVariant answer = co_await std::move(showing);
        prompt->deleteLater();
        // A dialog written in QML may hand back its answer wrapped as a script value. It is
        // unwrapped first, since the map test below would otherwise take a real answer for a
        // cancelled dialog.
        if (answer.metaType() == QMetaType::fromType<QJSValue>()) answer = answer.value<QJSValue>().toVariant();
        if (answer.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
        co_return MusicCoverPromptState::fromMap(answer.toMap());
    };
    p.showCoverPreview = [](MusicCoverPreviewState *preview) -> QCoro::Task<> {
        platform::Modal options;
        // The preview is not dismissible. Its closing carries no answer back from here; the await
        // only tells the flow when the preview state can go.
        options.dismissible = false;
        auto showing = platform::Navigator::instance().showDialog(
            QUrl(QStringLiteral("qrc:/Quarnhold/features/music/MusicCoverPreviewDialog.qml")),
            {{QStringLiteral("preview"), QVariant::fromValue<QObject *>(preview)}}, options);
        co_await std::move(showing);
    };
}

// Guards the deletion of an old cover by accepting only a file directly in the person's own
// folder. For user u1, "music_cover_images/u1/a.jpg" passes, while
// "music_cover_images/u1/x/a.jpg", the bare folder and another person's folder fail.
bool MusicLibraryController::isRemovableCoverPath(const QString &objectPath, const QString &uid) {
    // An empty id or one with a slash would change which folder the prefix names, so it is refused
    // before the prefix is built.
    if (uid.isEmpty() || uid.contains(u'/')) return false;
    const QString prefix = QStringLiteral("music_cover_images/") + uid + u'/';
    if (!objectPath.startsWith(prefix)) return false;
    const QString rest = objectPath.mid(prefix.size());
    // Two dots in a row are refused anywhere in the name, so "a..b.jpg" is kept as well.
    return !rest.isEmpty() && !rest.contains(u'/') && !rest.contains(QLatin1String(".."));
}

} // namespace qh
