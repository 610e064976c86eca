// The creator's media: uploads, video thumbnails and loop covers, adding videos and pictures
// to a post, and removing them.
#include "features/post_creator/journal_post_creator_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include "base/cloud/app_cloud.h"
#include "base/utils/image_utils.h"
#include "features/post_creator/post_image_process.h"
#include "platform/async/result_slot.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/posts/social_post_service.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/media/video_thumbnails.h"
#include "platform/net/http.h"
#include "platform/os/pickers.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

qint64 nowMillis() { return platform::now().millis(); }

// WithoutBraces leaves the plain 36-character form. It serves whole as a video's id, and its first
// 8 characters go into frame file names.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The frame of a video as a JPEG file in the creator's folder; none when ffmpeg gives none.
QCoro::Task<std::optional<QString>> frameFile(QString video) {
    // The video may be a local path or an http address: the gallery path passes the picked file,
    // the pasted-URL path passes the address itself.
    auto making = platform::VideoThumbnails::jpegOfFrame(video, std::chrono::milliseconds(0), 1024, 70);
    const QByteArray jpeg = co_await std::move(making);
    if (jpeg.isEmpty()) co_return std::nullopt;
    // The random part keeps two frames taken within the same millisecond from sharing a file name.
    const QString path = QDir(JournalPostCreatorController::tempFolder())
                             .filePath(QStringLiteral("post_video_thumb_%1_%2.jpg").arg(nowMillis()).arg(newUuid().left(8)));
    // The file is a local, so it is closed before the awaiting caller resumes and opens the path
    // for upload.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) co_return std::nullopt;
    co_return path;
}

} // namespace

QString JournalPostCreatorController::tempFolder() {
    // One flag for the whole process. The sweep has to happen on the first call alone, because
    // later calls would delete frames and downloads whose paths have already been handed out.
    static bool swept = false;
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("post_creator"));
    if (!swept) {
        // What an earlier run left (frames, downloads) is of no use now.
        swept = true;
        // This takes the folder itself away too, so it must come before mkpath, which creates it
        // again.
        QDir(path).removeRecursively();
    }
    QDir().mkpath(path);
    // Only the owner may list, write or enter the folder. On Unix a directory needs the execute
    // bit to be entered, so dropping ExeOwner would make the files inside unreachable.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

const QStringList &JournalPostCreatorController::videoNameFilters() {
    static const QStringList filters{QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv *.avi)")};
    return filters;
}

void JournalPostCreatorController::warningToast(const QString &text) const {
    // Background work can end after the creator is no longer shown; its warnings are dropped then.
    // While shown, an installed _toast callback takes the place of the kit's own toast.
    if (!_shown) return;
    if (_toast) _toast(QStringLiteral("warning"), text);
    else showWarningToast(nullptr, text);
}

// ---- uploads ----

QCoro::Task<QStringList> JournalPostCreatorController::_uploadImagesToStorage(QStringList values) {
    // Turns a mix of remote addresses and local files into addresses, in input order. Missing
    // files and failed uploads are left out, so the result can be shorter than the input and
    // callers must be ready for an empty list. Being signed out gives an empty list even when
    // every value was already remote.
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return QStringList();
    QStringList out;
    for (int i = 0; i < values.size(); ++i) {
        const QString value = values.at(i);
        // Remote values pass through without a new upload. With one remote value followed by one
        // local file, the first comes back unchanged and the second is uploaded under a name
        // ending in _1.jpg.
        if (isRemote(value)) {
            out << value;
            continue;
        }
        if (!QFileInfo(value).isFile()) continue;
        try {
            auto compressing = ImageUtils::compressImage(value);
            const QString file = co_await std::move(compressing);
            // The position in the list keeps pictures of one batch apart when two are named within
            // the same millisecond.
            const QString object = QStringLiteral("post_images/%1/%2_%3.jpg").arg(uid).arg(nowMillis()).arg(i);
            auto uploading = StorageAccounting::uploadFile(file, object, QStringLiteral("image"));
            const std::optional<QString> url = co_await std::move(uploading);
            // An upload that returns no address without throwing is taken to mean the storage is
            // full.
            if (!url) throw StorageFullException();
            out << *url;
        } catch (const StorageFullException &) {
            // Full storage ends the whole batch and reaches the caller, since the remaining
            // pictures would need space too. Another standard exception costs only the picture at
            // hand, and the loop goes on.
            throw;
        } catch (const std::exception &e) {
            qDebug().noquote() << "Failed uploading image: " << e.what();
        }
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> JournalPostCreatorController::_uploadVideoToStorage(QString path) {
    // The file is uploaded as it is, without compression. Being signed out, a missing file and an
    // ordinary failure all give nullopt; full storage is thrown instead, so the caller can tell it
    // apart.
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !QFileInfo(path).isFile()) co_return std::nullopt;
    try {
        // The object name keeps the file's own extension in lower case: "clip.MOV" is stored as
        // .mov, and a file named just "clip" as .mp4.
        QString extension = QFileInfo(path).suffix().toLower();
        if (extension.isEmpty()) extension = QStringLiteral("mp4");
        const QString object = QStringLiteral("post_videos/%1/%2.%3").arg(uid).arg(nowMillis()).arg(extension);
        auto uploading = StorageAccounting::uploadFile(path, object, QStringLiteral("video"));
        const std::optional<QString> url = co_await std::move(uploading);
        if (!url) throw StorageFullException();
        co_return url;
    } catch (const StorageFullException &) {
        throw;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Failed uploading video: " << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> JournalPostCreatorController::_generateAndUploadVideoThumbnail(QString video) {
    // The controller can be destroyed while the frame is being made. The pointer turns null then,
    // and it must be tested before _uploadImagesToStorage is called on this object. A missing
    // thumbnail is reported as nullopt, which callers store with the video rather than giving up
    // on it.
    QPointer self(this);
    try {
        auto making = frameFile(video);
        const std::optional<QString> frame = co_await std::move(making);
        if (!self || !frame || frame->isEmpty() || !QFileInfo(*frame).isFile()) co_return std::nullopt;
        // With one file going in, at most one address comes out. An empty list covers both being
        // signed out and a failed upload.
        auto uploading = _uploadImagesToStorage({*frame});
        const QStringList urls = co_await std::move(uploading);
        if (urls.isEmpty()) co_return std::nullopt;
        std::optional<QString> first = urls.front();
        co_return first;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[PostCreator] Failed generating video thumbnail: " << e.what();
    }
    co_return std::nullopt;
}

std::optional<QString> JournalPostCreatorController::_findDraftVideoThumbnailUrl(const QString &video) const {
    // Both sides are trimmed, so stray spaces around a stored address do not hide a match. An
    // empty address is refused first, as it would match videos whose own address is blank.
    const QString wanted = video.trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    for (const auto &post : posts())
        for (const PostDraftVideo &v : post->videos()) {
            if (v.url.trimmed() != wanted) continue;
            const QString thumb = v.thumbnailUrl.value_or(QString()).trimmed();
            // A match without a thumbnail does not end the search: the same video may sit in a
            // later post that has one.
            if (!thumb.isEmpty()) return thumb;
        }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> JournalPostCreatorController::_materializeThumbnailFile(QString value) {
    // Gives a path on disk for a value that is either an address or a file. A remote picture is
    // downloaded into the temporary folder. A local file is returned in place, not copied, so the
    // caller must not treat the result as its own to delete.
    const QString address = ImageUtils::sanitizeGcsUrl(value.trimmed());
    if (address.isEmpty()) co_return std::nullopt;
    if (isRemote(address)) {
        auto fetching = platform::net::get(QUrl(address));
        const platform::net::Response got = co_await std::move(fetching);
        // A status other than 200 means no thumbnail, while a failed write throws.
        // _prepareLoopThumbnailFile treats both the same way and moves on to its next candidate.
        if (got.status != 200) co_return std::nullopt;
        const QString path = QDir(tempFolder()).filePath(QStringLiteral("post_loop_thumb_%1.jpg").arg(nowMillis()));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(got.body) != got.body.size())
            throw std::runtime_error("the thumbnail could not be written");
        co_return path;
    }
    if (QFileInfo(address).isFile()) co_return address;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> JournalPostCreatorController::_prepareLoopThumbnailFile(QStringList imageUrls,
                                                                                            QString videoFile,
                                                                                            std::optional<QString> preferred) {
    QPointer self(this);
    QStringList candidates;
    // Candidates are tried in order: the preferred thumbnail, then the post's pictures, and a
    // frame of the video only when none of them yields a file. With a blank preferred value and
    // two pictures, the first picture is tried first.
    if (preferred && !preferred->trimmed().isEmpty()) candidates << preferred->trimmed();
    for (const QString &u : imageUrls)
        if (!u.trimmed().isEmpty()) candidates << u.trimmed();
    for (const QString &candidate : candidates) {
        // The try sits inside the loop so that one broken candidate does not keep the later ones
        // from being tried.
        try {
            auto making = _materializeThumbnailFile(candidate);
            const std::optional<QString> file = co_await std::move(making);
            if (file) co_return file;
        } catch (const std::exception &e) {
            qDebug().noquote() << "[PostCreator] Failed preparing thumbnail candidate: " << e.what();
        }
        // The next round calls a member function again, so the search stops here if the controller
        // was destroyed during the wait.
        if (!self) co_return std::nullopt;
    }
    try {
        auto making = frameFile(videoFile);
        const std::optional<QString> frame = co_await std::move(making);
        if (frame && !frame->isEmpty() && QFileInfo(*frame).isFile()) co_return frame;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[PostCreator] Failed generating loop thumbnail file: " << e.what();
    }
    co_return std::nullopt;
}

// ---- adding a video ----

void JournalPostCreatorController::addVideoUrlToPost(int index, const QString &url) {
    // Returns at once while the coroutine runs on. Trimming here lets a paste of only spaces reach
    // the empty check and get the "please paste" warning instead of the invalid URL one.
    platform::fireAndForget(_addVideoUrlToPost(index, url.trimmed()), QStringLiteral("[PostCreator] add video"));
}

void JournalPostCreatorController::pickVideoFromGallery(int index) {
    platform::fireAndForget(_pickVideoFromGallery(index), QStringLiteral("[PostCreator] pick video"));
}

QCoro::Task<> JournalPostCreatorController::_addVideoUrlToPost(int index, QString url) {
    if (url.isEmpty()) {
        warningToast(QStringLiteral("Please paste a video URL"));
        co_return;
    }
    // Strict mode makes the parser reject malformed text instead of repairing it. The scheme still
    // needs its own test: "clip.mp4" parses as a relative URL with an empty scheme, and an ftp
    // address is valid too, yet neither is accepted.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        warningToast(QStringLiteral("Please enter a valid http/https URL"));
        co_return;
    }
    // The post is held, so a post removed meanwhile takes its video with it.
    const std::shared_ptr<PostDraft> post = postAt(index);
    if (!post) co_return;
    QPointer self(this);
    auto making = _generateAndUploadVideoThumbnail(url);
    const std::optional<QString> thumbnail = co_await std::move(making);
    if (!self) co_return;
    // The pasted address itself is stored, and the video is not copied to storage. It appears in
    // the post only after the thumbnail attempt has ended, with or without a thumbnail.
    post->addVideo(PostDraftVideo{newUuid(), url, false, thumbnail});
    infoToast(QStringLiteral("Video URL added!"));
}

QCoro::Task<> JournalPostCreatorController::_pickVideoFromGallery(int index) {
    // The post is looked up before the picker opens. Posts may be added or removed while it is
    // open, so the index could mean another post by the time a file is chosen.
    const std::shared_ptr<PostDraft> post = postAt(index);
    if (!post) co_return;
    QPointer self(this);
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose a video");
    request.nameFilters = videoNameFilters();
    auto picking = platform::Pickers::current().pickFile(std::move(request));
    const std::optional<QString> picked = co_await std::move(picking);
    // A cancelled picker ends quietly, without a toast.
    if (!self || !picked || picked->isEmpty()) co_return;
    infoToast(QStringLiteral("Uploading video..."));
    try {
        auto uploading = _uploadVideoToStorage(*picked);
        const std::optional<QString> url = co_await std::move(uploading);
        // Throwing sends the cases without an address, such as being signed out or an ordinary
        // upload failure, to the handler below that tells the user.
        if (!url || url->isEmpty()) throw std::runtime_error("the upload gave no address");
        if (!self) co_return;
        // The frame is taken from the picked file on disk, so the uploaded copy does not have to
        // be fetched back. Its failure does not undo the upload: the video is added without a
        // thumbnail.
        auto making = _generateAndUploadVideoThumbnail(*picked);
        const std::optional<QString> thumbnail = co_await std::move(making);
        if (!self) co_return;
        post->addVideo(PostDraftVideo{newUuid(), *url, false, thumbnail});
        infoToast(QStringLiteral("Video attached to post!"));
    } catch (const StorageFullException &e) {
        // Full storage is only logged here and does not raise the general "Failed to upload video"
        // toast.
        qDebug().noquote() << "Failed to pick/upload video: " << e.what();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Failed to pick/upload video: " << e.what();
        if (self) errorToast(QStringLiteral("Failed to upload video"));
    }
}

// ---- pictures ----

void JournalPostCreatorController::pickImageFromGallery(int index) {
    platform::fireAndForget(_pickImageFromGallery(index), QStringLiteral("[PostCreator] pick image"));
}

void JournalPostCreatorController::addAvatarImageToPost(int index) {
    platform::fireAndForget(_addAvatarImageToPost(index), QStringLiteral("[PostCreator] avatar image"));
}

void JournalPostCreatorController::removeImage(int postIndex, int imageIndex) {
    platform::fireAndForget(_removeImage(postIndex, imageIndex), QStringLiteral("[PostCreator] remove image"));
}

void JournalPostCreatorController::removeVideo(int postIndex, int videoIndex) {
    // Only the draft changes; unlike removeImage, no stored record is deleted. An index without a
    // post is ignored.
    if (const std::shared_ptr<PostDraft> post = postAt(postIndex)) post->removeVideoAt(videoIndex);
}

void JournalPostCreatorController::setImageTag(int postIndex, int imageIndex, const QString &tag) {
    if (const std::shared_ptr<PostDraft> post = postAt(postIndex)) post->setImageTag(imageIndex, ImageTagExtension::fromName(tag));
}

void JournalPostCreatorController::setImageDescription(int postIndex, int imageIndex, const QString &description) {
    if (const std::shared_ptr<PostDraft> post = postAt(postIndex)) post->setImageDescription(imageIndex, description);
}

QCoro::Task<> JournalPostCreatorController::_pickImageFromGallery(int index) {
    const std::shared_ptr<PostDraft> post = postAt(index);
    if (!post) co_return;
    QPointer self(this);
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose an image");
    request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)")};
    request.imageLimits = platform::ImagePickLimits{80, 1024, 1024};
    auto picking = platform::Pickers::current().pickFile(std::move(request));
    const std::optional<QString> picked = co_await std::move(picking);
    if (!self || !picked || picked->isEmpty()) co_return;
    // The picture shows in the post at once from its local path, under a temporary id. The id is
    // the handle by which _storeGalleryPicture finds it again after the upload.
    const QString tempId = QStringLiteral("temp_%1").arg(nowMillis());
    post->addImage(PostDraftImage(tempId, *picked, true));
    // Without a list there is nowhere to record the picture. It stays marked as local, which is
    // how _storeLocalPictures recognises it when called with a list id.
    if (!_currentPostListId) co_return;
    auto storing = _storeGalleryPicture(post, tempId, *picked, *_currentPostListId);
    co_await std::move(storing);
}

QCoro::Task<> JournalPostCreatorController::_storeGalleryPicture(std::shared_ptr<PostDraft> post, QString imageId, QString path,
                                                                 QString listId) {
    // The steps build on each other: upload the file, swap the local path for the address under
    // the same id, record the address in the list, then take over the record's id. The list id is
    // a parameter, so a change of the current list during the upload does not redirect the
    // picture.
    QPointer self(this);
    try {
        auto uploading = _uploadImagesToStorage({path});
        const QStringList urls = co_await std::move(uploading);
        if (!self || urls.isEmpty()) co_return;
        // Stored only when the picture is still in the post: one removed during the upload
        // stays removed.
        if (!post->replaceImage(PostDraftImage(imageId, urls.front(), false))) co_return;
        // The position is looked up after the upload because posts may have moved or gone. The
        // service is given the index plus one, so the post at index 2 is sent as 3; a post no
        // longer in the thread is not recorded.
        const int n = postIndexOf(post);
        if (n < 0) co_return;
        auto storing = _postListService.addPostImage(listId, n + 1, urls.front(), QStringLiteral("gallery"));
        const QString stored = co_await std::move(storing);
        // _removeImage passes the picture's id to removePostImage, so the temporary id has to give
        // way to the stored one for a later removal to name the right record.
        post->renameImage(imageId, stored);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Failed to upload gallery image: " << e.what();
    }
}

QCoro::Task<> JournalPostCreatorController::_storeLocalPictures(QString listId) {
    QPointer self(this);
    for (const std::shared_ptr<PostDraft> &post : posts()) {
        // A copy, because _storeGalleryPicture replaces and renames pictures in this same post
        // while the loop is running.
        const std::vector<PostDraftImage> images = post->images();
        for (const PostDraftImage &image : images) {
            // Pictures that already have an address are passed over, so a repeated call does not
            // upload them again.
            if (!image.isLocal) continue;
            auto storing = _storeGalleryPicture(post, image.id, image.imageUrl, listId);
            co_await std::move(storing);
            if (!self) co_return;
        }
    }
}

QCoro::Task<> JournalPostCreatorController::_addAvatarImageToPost(int index) {
    const std::shared_ptr<PostDraft> post = postAt(index);
    if (!post) co_return;
    // No avatar and an avatar without the field both give a null pointer here; a field holding
    // JSON null is caught by the test below. All three get the same message.
    const Json *image = _currentAvatar ? json::member(*_currentAvatar, "imageUrl") : nullptr;
    if (!image || image->is_null()) {
        errorToast(QStringLiteral("No avatar selected or avatar has no image"));
        co_return;
    }
    QPointer self(this);
    const QString address = json::scalarText(*_currentAvatar, "imageUrl");
    const QString tempId = QStringLiteral("temp_avatar_%1").arg(nowMillis());
    // Marked as not local, since the avatar's address is used as it is and nothing is uploaded.
    // The picture is added before it is recorded, so it stays in the post even if saving to the
    // list fails.
    post->addImage(PostDraftImage(tempId, address, false));
    if (_currentPostListId) {
        try {
            auto storing = _postListService.addPostImage(*_currentPostListId, index + 1, address, QStringLiteral("avatar"));
            const QString stored = co_await std::move(storing);
            post->renameImage(tempId, stored);
        } catch (const std::exception &e) {
            qDebug().noquote() << "Failed to save avatar image to firestore: " << e.what();
        }
    }
    if (self) infoToast(QStringLiteral("Avatar image added to post"));
}

QCoro::Task<> JournalPostCreatorController::_removeImage(int postIndex, int imageIndex) {
    const std::shared_ptr<PostDraft> post = postAt(postIndex);
    if (!post || imageIndex < 0 || imageIndex >= int(post->images().size())) co_return;
    // Copied by value, because the post's pictures can change while the stored record is being
    // deleted and the id is still needed afterwards.
    const PostDraftImage image = post->images()[size_t(imageIndex)];
    // A local picture has not been recorded in the list yet, so it is only taken out of the draft.
    // For the others a failed deletion is logged and the picture still leaves the draft.
    if (_currentPostListId && !image.isLocal) {
        try {
            auto removing = _postListService.removePostImage(*_currentPostListId, postIndex + 1, image.id);
            co_await std::move(removing);
            qDebug().noquote() << "[PostCreator] Deleted image " + image.id + " from Firestore";
        } catch (const std::exception &e) {
            qDebug().noquote() << "[PostCreator] Error deleting image from Firestore: " << e.what();
        }
    }
    // Found again by its id: other edits may have moved it meanwhile.
    const int at = post->indexOfImage(image.id);
    // A negative position means the picture went away during the wait, and there is nothing left
    // to remove.
    if (at >= 0) post->removeImageAt(at);
}

// ---- AI image ----

void JournalPostCreatorController::generateAiImage(int index) {
    platform::fireAndForget(_generateAiImage(index), QStringLiteral("[PostCreator] AI image"));
}

QCoro::Task<> JournalPostCreatorController::_generateAiImage(int index) {
    const std::shared_ptr<PostDraft> post = postAt(index);
    if (!post) co_return;
    QPointer self(this);
    // The flag is cleared only at the very end, so nothing between here and there may return
    // early. Failures inside the try are thrown instead, which keeps them on the path through the
    // cleanup.
    post->setGeneratingImage(true);
    // Avatar and list id are copied so that the request uses the values from the moment of the
    // click. The copied list id is also compared later with the current one.
    const std::optional<Json> avatar = _currentAvatar;
    const std::optional<QString> listId = _currentPostListId;
    // Declared outside the try so that the cleanup after it can reach them on success and on
    // failure alike.
    std::optional<platform::Subscription> watching;
    platform::TimerHandle timer;
    try {
        std::optional<Json> references;
        const std::vector<PostDraftImage> tagged = post->referenceImages();
        // References are sent only when the post asks for them and has tagged pictures; otherwise
        // the optional stays empty. Tagged local files are uploaded first, because the request
        // carries addresses rather than files.
        if (post->useReferenceImages() && !tagged.empty()) {
            QStringList addresses;
            for (const PostDraftImage &i : tagged) addresses << i.imageUrl;
            auto uploading = _uploadImagesToStorage(addresses);
            const QStringList uploaded = co_await std::move(uploading);
            Json list = Json::array();
            for (int k = 0; k < uploaded.size() && k < int(tagged.size()); ++k)
                list.push_back({{"url", uploaded[k].toStdString()}, {"description", tagged[size_t(k)].description.toStdString()}});
            references = std::move(list);
        }
        SocialPostService service;
        auto starting = service.generatePostImage(avatar, post->imageDescription, listId, index + 1, post->text(), references,
                                                  post->useReferenceImages());
        const QString executionId = co_await std::move(starting);
        qDebug().noquote() << "[PostCreator] Image generation started, execution: " + executionId;

        // The snapshot listener and the timer both report into this slot, and the coroutine waits
        // on it. It is shared so that a callback arriving late still finds it alive after the
        // coroutine has moved on.
        auto slot = std::make_shared<platform::ResultSlot<QString>>();
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        watching.emplace(db->doc(QStringLiteral("generation_processes/") + executionId)
                             .onSnapshot(
                                 [slot, executionId](const platform::cloud::DocumentSnapshot &doc) {
                                     // The document may not exist yet when listening starts; a
                                     // later snapshot brings it. Likewise, a reading that is
                                     // neither finished nor failed leaves the slot untouched and
                                     // the wait continues.
                                     if (!doc.exists()) return;
                                     const Json data = platform::cloud::toJson(doc.data(), {.plain = true});
                                     const PostImageProcess::Reading reading = PostImageProcess::read(data, executionId);
                                     if (reading.kind == PostImageProcess::Reading::Kind::finished) slot->setValue(reading.text);
                                     else if (reading.kind == PostImageProcess::Reading::Kind::failed)
                                         slot->setError(std::make_exception_ptr(std::runtime_error(reading.text.toStdString())));
                                 },
                                 [slot](const platform::cloud::CloudException &e) { slot->setError(std::make_exception_ptr(e)); }));
        // Bounds the wait. Without it, a process whose document never reaches an end state would
        // leave the post marked as generating.
        timer = platform::Clock::current().singleShot(AiImageLimit, [slot] {
            slot->setError(std::make_exception_ptr(std::runtime_error(PostImageProcess::TimedOut)));
        });
        const QString address = co_await slot->take();

        bool appended = false;
        bool known = false;
        // If the post already holds a picture with this address, no second one is added and
        // nothing is recorded, but the success toast still appears.
        for (const PostDraftImage &i : post->images()) known = known || i.imageUrl == address;
        if (!known) {
            // The execution id stands in as the picture's id until the list returns the stored
            // one.
            post->addImage(PostDraftImage(executionId, address, false));
            appended = true;
        }
        // The list the thread is attached to now, if it is still the one the image was made for.
        if (appended && self && listId && self->_currentPostListId == listId) {
            const int n = self->postIndexOf(post);
            if (n >= 0) {
                auto storing = self->_postListService.addPostImage(*listId, n + 1, address, QStringLiteral("ai_generated"));
                const QString stored = co_await std::move(storing);
                post->renameImage(executionId, stored);
            }
        }
        if (self) self->infoToast(QStringLiteral("Image generated!"));
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error generating AI image: " << e.what();
        // The user sees one fixed message whatever went wrong; the actual reason goes to the log.
        if (self) self->errorToast(QString::fromLatin1(PostImageProcess::Failed));
    }
    // Reached after success and failure, and even when the controller is gone, so it touches only
    // locals and the held post. A failure before the listener was set up leaves the subscription
    // empty, hence the test before cancelling it.
    timer.cancel();
    if (watching) watching->cancel();
    post->setGeneratingImage(false);
}

} // namespace qh
