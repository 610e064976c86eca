/*
 * Lets the person pick chat attachments and puts them in cloud storage. pick() returns paths and
 * names, and upload() sends them one after another through uploadOne: compress if it is an image,
 * reserve space, send, record the use, fetch the address, register in the library.
 * uploadImageBytes takes the same route for a pasted image held in memory. Each space grant must
 * end up either recorded or released, and the recorded flag tracks which. The refusal flag and the
 * replaceable picker are shared by the whole process.
 */
#include "services/chat/chat_attachment_uploader.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <algorithm>
#include <memory>

#include "base/cloud/app_cloud.h"
#include "base/utils/image_utils.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/agent/tools/attachment_library.h"
#include "services/storage/storage_accounting.h"
#include "platform/os/pickers.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

struct AttachmentUploaderState {
    // Cleared when upload() starts and set when a file gets no grant, so it describes the latest
    // upload() and should be read before the next one begins.
    bool storageRefused = false;
    ChatAttachmentUploader::FilePicker picker;  // none: the platform's picker
};

AttachmentUploaderState &uploaderState() { return platform::processInstance<AttachmentUploaderState>(); }

void showSnackbar(const QString &kind, const QString &title, const QString &text) {
    platform::Message message;
    message.kind = kind;
    message.title = title;
    message.text = text;
    platform::Navigator::instance().snackbar().show(std::move(message));
}

// The signed-in uid and the storage, or nothing.
std::optional<std::pair<QString, cloud::CloudStorage *>> session() {
    // Any missing part gives nothing, so callers test one result. The storage pointer is borrowed
    // from the project and must not be deleted.
    cloud::CloudAuth *auth = AppCloud::auth();
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!auth || !auth->currentUser() || !project) return std::nullopt;
    return std::make_pair(auth->currentUser()->uid, &project->storage());
}

// The parameters are taken by value because this coroutine suspends, and references could outlive
// what they point to. No result means that no file was chosen, which is not an error.
QCoro::Task<std::optional<QStringList>> platformPicker(ChatAttachmentSource source, QStringList extensions) {
    // The desktop's picker gives one file at a time; a phone layout would offer more.
    platform::FilePickRequest request;
    QStringList patterns;
    for (const QString &e : extensions) patterns << QStringLiteral("*.") + e;
    // Makes a single filter from all patterns, in the form "Attachments (*.jpg *.png)".
    request.nameFilters = {QStringLiteral("Attachments (") + patterns.join(u' ') + u')'};
    if (source == ChatAttachmentSource::gallery) request.imageLimits = platform::ImagePickLimits{90, 0, 0};
    const auto chosen = co_await platform::Pickers::current().pickFile(std::move(request));
    if (!chosen) co_return std::nullopt;
    co_return QStringList{*chosen};
}

// The real kind of image bytes when they are not JPEG ("png", …), else empty.
QString imageFormatOf(const QByteArray &bytes) {
    // Looks at the content, not at a name. Unrecognised bytes give an empty result just as JPEG
    // does, so the caller treats both alike.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    return format == "jpeg" || format == "jpg" ? QString() : QString::fromLatin1(format);
}

} // namespace

// Each row is extension, kind and content type. Extensions must be lower case and without a dot,
// because kindOf lowers the file's extension before comparing. The picker's filter is built from
// this table too, so a new row is both offered and accepted.
const QList<ChatAttachmentUploader::Kind> &ChatAttachmentUploader::kinds() {
    static const QList<Kind> table{
        {"jpg", "image", "image/jpeg"},   {"jpeg", "image", "image/jpeg"},     {"png", "image", "image/png"},
        {"webp", "image", "image/webp"},  {"gif", "image", "image/gif"},       {"bmp", "image", "image/bmp"},
        {"heic", "image", "image/heic"},  {"heif", "image", "image/heif"},     {"mp4", "video", "video/mp4"},
        {"mov", "video", "video/quicktime"}, {"m4v", "video", "video/x-m4v"},  {"webm", "video", "video/webm"},
        {"avi", "video", "video/x-msvideo"}, {"mkv", "video", "video/x-matroska"}, {"mp3", "audio", "audio/mpeg"},
        {"wav", "audio", "audio/wav"},    {"m4a", "audio", "audio/mp4"},       {"aac", "audio", "audio/aac"},
        {"ogg", "audio", "audio/ogg"},    {"flac", "audio", "audio/flac"},
    };
    return table;
}

std::optional<ChatAttachmentUploader::Kind> ChatAttachmentUploader::kindOf(const QString &fileName) {
    // The last dot decides: "trip.day1.MOV" is looked up as "mov". A name with no dot, or with
    // nothing after it, has no kind.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) return std::nullopt;
    const QString extension = fileName.mid(dot + 1).toLower();
    for (const Kind &k : kinds())
        if (k.extension == extension) return k;
    return std::nullopt;
}

bool ChatAttachmentUploader::storageRefused() { return uploaderState().storageRefused; }

// An empty function brings the platform's picker back, since pick() tests whether one is
// installed.
void ChatAttachmentUploader::setFilePickerForTesting(FilePicker picker) { uploaderState().picker = std::move(picker); }

QCoro::Task<QList<PickedChatFile>> ChatAttachmentUploader::pick(ChatAttachmentSource source) {
    QList<PickedChatFile> picked;
    try {
        // A copy, so replacing the picker while this one is open does not affect the running call.
        const FilePicker installed = uploaderState().picker;
        // Thrown into the catch below on purpose, so a missing camera and a failing picker end in
        // the same place, each with its own message.
        if (source == ChatAttachmentSource::camera && !installed)
            throw std::runtime_error("no camera on this computer");
        QStringList extensions;
        // Files offers every kind in the table; gallery and camera offer images only.
        for (const Kind &k : kinds())
            if (source == ChatAttachmentSource::files || k.kind == u"image") extensions << k.extension;
        const FilePicker picker = installed ? installed : FilePicker(platformPicker);
        const auto paths = co_await picker(source, extensions);
        // A dismissed picker returns an empty list without a message, unlike a failed one.
        if (!paths) co_return picked;
        for (const QString &path : *paths) {
            if (path.isEmpty()) continue;
            // Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole path.
            picked.append({path, path.mid(path.lastIndexOf(u'/') + 1)});
            if (source == ChatAttachmentSource::camera) break;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "ChatAttachmentUploader: picker failed:" << e.what();
        showSnackbar(QStringLiteral("warning"), QStringLiteral("Could not open"),
                     source == ChatAttachmentSource::camera
                         ? QStringLiteral("Camera unavailable. Check the app's camera permission.")
                         : QStringLiteral("Could not open the picker. Check the app's permissions."));
        // Paths gathered before the failure are dropped, so the caller never gets part of a
        // choice.
        picked.clear();
    }
    co_return picked;
}

// Sends the files in turn. The result can be shorter than the input, because unknown kinds,
// vanished files and failed uploads are left out; missedUploadsNotice words that difference for
// the person.
QCoro::Task<QList<UploadedChatAttachment>> ChatAttachmentUploader::upload(QList<PickedChatFile> files,
                                                                          std::function<void(double)> onProgress) {
    uploaderState().storageRefused = false;
    QList<UploadedChatAttachment> stored;
    const auto signedIn = session();
    if (!signedIn) {
        showSnackbar(QStringLiteral("error"), QStringLiteral("Upload Failed"), QStringLiteral("Please sign in to attach files."));
        co_return stored;
    }
    for (int i = 0; i < files.size(); ++i) {
        const auto kind = kindOf(files[i].name);
        if (!kind || !QFileInfo::exists(files[i].path)) continue;
        // Tells a refused reservation from an ordinary failure. A failure moves on to the next
        // file, while a refusal stops the rest; files already stored are still returned.
        bool refused = false;
        const auto one = co_await uploadOne(i, int(files.size()), files[i], *kind, signedIn->first, onProgress, &refused);
        if (refused) {
            uploaderState().storageRefused = true;
            break;
        }
        if (one) stored.append(*one);
    }
    // uploadOne stops at 0.999, so 1.0 is sent here, and only if something was stored.
    if (!stored.isEmpty() && onProgress) onProgress(1.0);
    co_return stored;
}

// refused points at a variable in upload(), which stays alive because upload() waits for this
// call.
QCoro::Task<std::optional<UploadedChatAttachment>> ChatAttachmentUploader::uploadOne(
    int index, int count, PickedChatFile file, Kind kind, QString uid, std::function<void(double)> onProgress,
    bool *refused) {
    std::optional<StorageGrant> grant;
    bool recorded = false;
    try {
        const bool image = kind.kind == u"image";
        QString uploadPath = file.path;
        if (image) uploadPath = co_await ImageUtils::compressImage(file.path);
        // A changed path is the sign that the image was re-encoded; such a file is stored as JPEG
        // below.
        const bool reencoded = uploadPath != file.path;

        // Reserved after compression, so the grant covers the size that is really sent.
        grant = co_await StorageAccounting::reserveFile(uploadPath);
        if (!grant) {
            *refused = true;
            co_return std::nullopt;
        }
        // Asked again because the waits above leave time to sign out or switch accounts. Comparing
        // the uid keeps a file out of another account's folder.
        const auto signedIn = session();
        if (!signedIn || signedIn->first != uid) throw std::runtime_error("signed out during the upload");

        const QString safeName = QString(file.name).replace(u' ', u'_');
        // Time, position and name together. The position separates files of one batch that share a
        // name and a millisecond; the second file "my trip.png" ends in "_1_my_trip.png".
        const QString stem = QString::number(platform::now().millis()) + u'_' + QString::number(index) + u'_' + safeName;
        QString objectPath;
        QString contentType = kind.contentType;
        if (image && reencoded) {
            // The old extension stays inside the name: "photo.png" is stored as "photo.png.jpg".
            objectPath = QStringLiteral("agent_chat_images/") + uid + u'/' + stem + QStringLiteral(".jpg");
            contentType = QStringLiteral("image/jpeg");
        } else if (image) {
            objectPath = QStringLiteral("agent_chat_images/") + uid + u'/' + stem;
        } else {
            objectPath = QStringLiteral("agent_chat_media/") + uid + u'/' + stem;
        }
        if (contentType.isEmpty()) contentType = QStringLiteral("application/octet-stream");

        const cloud::StorageReference ref = signedIn->second->ref(objectPath);
        const auto task = ref.putFile(uploadPath, cloud::SettableMetadata{contentType, std::nullopt, {}});
        // Serves as the connection's context object: destroying it disconnects the progress
        // handler, so no late report arrives once the upload has ended.
        std::unique_ptr<QObject> follower;
        if (onProgress) {
            follower = std::make_unique<QObject>();
            QObject::connect(task.get(), &cloud::UploadTask::progress, follower.get(),
                             [onProgress, index, count](qint64 transferred, qint64 total) {
                                 if (total <= 0) return;
                                 // Each file has an equal share of the bar whatever its size. Half
                                 // of the second file of four gives (1 + 0.5) / 4 = 0.375. The
                                 // check above avoids dividing by an unknown total.
                                 const double fraction = (index + double(transferred) / double(total)) / count;
                                 onProgress(std::clamp(fraction, 0.0, 0.999));
                             });
        }
        try {
            co_await task->result();
        } catch (const std::exception &e) {
            qDebug().noquote() << "ChatAttachmentUploader: upload failed:" << e.what();
            follower.reset();
            // Releases and returns at once, so the release at the end of the function is not
            // reached for the same grant.
            grant->release();
            co_return std::nullopt;
        }
        follower.reset();

        // Recorded before the address is fetched: the object already takes up space, even if
        // getDownloadURL fails. The flag then keeps the final release from giving that space back.
        StorageAccounting::record(ref.fullPath(), kind.kind, *grant);
        recorded = true;
        const QString url = cleanStorageUrl(co_await ref.getDownloadURL());
        const qint64 uploadedSize = QFileInfo(uploadPath).size();
        AttachmentLibrary::registerUpload(uploadedSize, kind.kind, contentType, file.name, ref.fullPath(), url);
        // The size returned is that of the picked file, while the library was given the size after
        // compression.
        co_return UploadedChatAttachment{url, file.name, kind.kind, ref.fullPath(), QFileInfo(file.path).size()};
    } catch (const std::exception &e) {
        qDebug().noquote() << "ChatAttachmentUploader: file skipped:" << e.what();
    }
    // Reached after an exception; a grant that was taken but not recorded is handed back here.
    if (grant && !recorded) grant->release();
    co_return std::nullopt;
}

// Stores one image from memory with the same grant rules as uploadOne. It reports no progress, and
// a refused reservation leaves storageRefused() unchanged.
QCoro::Task<std::optional<UploadedChatAttachment>> ChatAttachmentUploader::uploadImageBytes(QByteArray bytes, bool inLibrary,
                                                                                          QString name) {
    if (bytes.isEmpty()) co_return std::nullopt;
    const auto signedIn = session();
    if (!signedIn) {
        showSnackbar(QStringLiteral("error"), QStringLiteral("Sign in to attach"), QStringLiteral("Please sign in to paste an image."));
        co_return std::nullopt;
    }
    std::optional<StorageGrant> grant;
    bool recorded = false;
    try {
        const QByteArray upload = co_await ImageUtils::compressImageBytes(bytes);
        // Bytes that were not re-encoded keep their own type.
        const QString format = upload == bytes ? imageFormatOf(upload) : QString();
        // kindOf expects a file name, so a made-up one such as "x.png" carries the format into the
        // table.
        std::optional<Kind> real = format.isEmpty() ? std::nullopt : kindOf(QStringLiteral("x.") + format);
        const QString extension = real ? real->extension : QStringLiteral("jpg");
        const QString contentType = real ? real->contentType : QStringLiteral("image/jpeg");

        grant = co_await StorageAccounting::reserve(upload.size());
        if (!grant) co_return std::nullopt;
        const QString objectPath = QStringLiteral("agent_chat_images/") + signedIn->first + u'/' +
                                   QString::number(platform::now().millis()) + QStringLiteral("_paste.") + extension;
        const cloud::StorageReference ref = signedIn->second->ref(objectPath);
        const auto task = ref.putData(upload, cloud::SettableMetadata{contentType, std::nullopt, {}});
        try {
            co_await task->result();
        } catch (const std::exception &e) {
            qDebug().noquote() << "ChatAttachmentUploader: paste upload failed:" << e.what();
            grant->release();
            co_return std::nullopt;
        }
        StorageAccounting::record(ref.fullPath(), QStringLiteral("image"), *grant);
        recorded = true;
        const QString url = cleanStorageUrl(co_await ref.getDownloadURL());
        // Without inLibrary the image is still stored and counted, but not registered in the
        // library.
        if (inLibrary) AttachmentLibrary::registerUpload(upload.size(), QStringLiteral("image"), contentType, name, ref.fullPath(), url);
        co_return UploadedChatAttachment{url, name, QStringLiteral("image"), ref.fullPath(), upload.size()};
    } catch (const std::exception &e) {
        qDebug().noquote() << "ChatAttachmentUploader: paste failed:" << e.what();
    }
    if (grant && !recorded) grant->release();
    co_return std::nullopt;
}

// For 3 photos picked and 1 uploaded this gives "2 photos could not be uploaded. Try again."
// Nothing is returned when none is missing.
std::optional<QString> ChatAttachmentUploader::missedUploadsNotice(bool photos, int picked, int uploaded) {
    const int missing = picked - uploaded;
    if (missing < 1) return std::nullopt;
    return QString::number(missing) + u' ' + (photos ? QStringLiteral("photo") : QStringLiteral("file")) +
           (missing == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" could not be uploaded. Try again.");
}

// Removes the default port after the storage host, so "host:443/x" becomes "host/x". Other
// addresses come back unchanged, as does every address while there is no project.
QString ChatAttachmentUploader::cleanStorageUrl(const QString &url) {
    cloud::CloudProject *project = cloud::CloudProject::instance();
    const QString host = project ? project->storage().downloadBase().host() : QString();
    if (host.isEmpty()) return url;
    const QString withPort = host + QStringLiteral(":443/");
    const qsizetype at = url.indexOf(withPort);
    if (at < 0) return url;
    // Starts right after the host and removes four characters, the length of ":443"; the slash
    // stays.
    return QString(url).replace(at + host.size(), 4, QString());
}

} // namespace qh
