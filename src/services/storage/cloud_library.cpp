/*
 * Copies files of the local library into the signed-in person's cloud storage and keeps a database
 * record for each distinct content. The SHA-256 of the bytes names both the stored object and its
 * record, so each operation resolves an asset id to a file and hashes it before it can find
 * anything in the cloud. Planning only reads records; pushing stores the object first and writes
 * the record afterwards; sharing changes fields on a record that must already exist. No state is
 * kept here between calls, and the person's uid taken at the start is carried through the awaits,
 * so that later steps can tell whether the sign-in has changed.
 */
#include "services/storage/cloud_library.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>
#include <qcorofuture.h>
#include <stdexcept>
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_path.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "services/local/local_media_library.h"
#include "services/storage/storage_accounting.h"
#include "services/storage/storage_grant.h"

namespace qh {

namespace {

namespace cloud = platform::cloud;

// Looks at the file name alone, so a dot in a folder name does not count: "a.b/Trip.Final.MP4"
// gives "mp4" and "a.b/notes" gives an empty string. Lower-casing lets "X.JPG" and "x.jpg" with
// equal bytes share one object path.
QString cloudLibraryExtension(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    return name.contains(u'.') ? name.section(u'.', -1).toLower() : QString();
}

// Throws before writing to uid, so a caller that gets past this call has both a project and a
// signed-in person's uid.
cloud::CloudProject &cloudLibraryProject(QString *uid) {
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project || !project->auth().currentUser()) throw std::runtime_error("Not signed in.");
    *uid = project->auth().currentUser()->uid;
    return *project;
}

// An asset's file on this computer, or the reason it cannot be copied.
struct CloudLibraryFile {
    QString path;
    QString kind;
    QString name;
    // Empty means the file is usable; otherwise path, kind and name are left empty.
    QString problem;
};

// Reports a missing file through the problem field instead of throwing, which lets plan and push
// note the asset and go on to the next one.
QCoro::Task<CloudLibraryFile> cloudLibraryFile(QString assetId) {
    CloudLibraryFile out;
    auto resolving = LocalMediaLibrary::instance().preview(assetId);
    const std::optional<PreviewInfo> preview = co_await std::move(resolving);
    if (!preview || preview->path.isEmpty()) {
        out.problem = QStringLiteral("not found in the local library");
        co_return out;
    }
    // The library entry can outlive its file, so the disk is asked again; a path that now names a
    // folder is refused too.
    if (!QFileInfo(preview->path).isFile()) {
        out.problem = QStringLiteral("the file has moved or been deleted");
        co_return out;
    }
    out.path = preview->path;
    out.kind = preview->kind;
    out.name = preview->name.isEmpty() ? QFileInfo(preview->path).fileName() : preview->name;
    co_return out;
}

// The asset's record when it is in the cloud library; throws when it is not.
QCoro::Task<cloud::DocumentReference> cloudLibraryRecordOf(QString assetId, QString uid, cloud::CloudProject *project) {
    auto resolving = cloudLibraryFile(assetId);
    const CloudLibraryFile file = co_await std::move(resolving);
    if (!file.problem.isEmpty()) throw std::runtime_error(file.problem.toStdString());
    // The record is found by hashing the file as it is now. A file edited since it was copied has
    // another digest, so it counts as not yet added.
    auto hashing = CloudLibrary::digestOf(file.path);
    const QString digest = co_await std::move(hashing);
    const cloud::DocumentReference ref = project->db().doc(CloudLibrary::recordPath(uid, digest));
    auto reading = ref.get();
    const cloud::DocumentSnapshot snapshot = co_await std::move(reading);
    // The sharing write merges into whatever is at this path, so this check keeps it from being
    // issued where no record exists.
    if (!snapshot.exists()) throw std::runtime_error("Add it to your cloud library first.");
    co_return ref;
}

} // namespace

QString CloudLibrary::objectPath(const QString &uid, const QString &digest, const QString &extension) {
    return QStringLiteral("users/") + uid + QStringLiteral("/library/") + digest + u'.' + extension;
}

QString CloudLibrary::recordPath(const QString &uid, const QString &digest) {
    return QStringLiteral("users/") + uid + QStringLiteral("/generated_media/") + digest;
}

// Prefix tests follow the stripping of "visual-": "visual-video" becomes "video", which starts
// with "vid". "image" does not start with "img", hence its own comparison. An empty kind counts as
// an image, and an unlisted one such as "document" comes back trimmed and lower-cased.
QString CloudLibrary::cloudType(const QString &kind) {
    QString k = kind.trimmed().toLower();
    // The local library names its kinds "visual-image", "visual-video", …: the table reads what follows.
    if (k.startsWith(QLatin1String("visual-"))) k = k.mid(7);
    if (k.startsWith(QLatin1String("vid"))) return QStringLiteral("video");
    if (k.startsWith(QLatin1String("aud")) || k == QLatin1String("music") || k == QLatin1String("sfx"))
        return QStringLiteral("audio");
    if (k.startsWith(QLatin1String("img")) || k == QLatin1String("image") || k == QLatin1String("render") || k.isEmpty())
        return QStringLiteral("image");
    return k;
}

QString CloudLibrary::contentType(const QString &extension) {
    // The lookup takes a path, so the extension is put on a made-up file name. The generic binary
    // type is its answer for an unknown extension and is turned into an empty string, which leaves
    // the upload's content type unset.
    const QString type = cloud::StoragePath::contentTypeFor(QStringLiteral("file.") + extension);
    return type == QLatin1String("application/octet-stream") ? QString() : type;
}

// The worker signals failure with an empty string, and the exception is thrown only after the
// await. The two cannot be confused, since a real digest has 64 hex characters, even for an empty
// file.
QCoro::Task<QString> CloudLibrary::digestOf(QString path) {
    // A video can be gigabytes: hash it on a worker so the window keeps answering.
    QFuture<QString> hashing = QtConcurrent::run([path]() -> QString {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Reads the device through to its end in pieces, so a large file is never held in memory
        // whole; false means that reading failed.
        if (!hash.addData(&file)) return {};
        return QString::fromLatin1(hash.result().toHex());
    });
    const QString digest = co_await hashing;
    if (digest.isEmpty()) throw std::runtime_error("the file could not be read");
    co_return digest;
}

QCoro::Task<CloudLibrary::Upload> CloudLibrary::uploadOwnFile(QString path, QString type, QString uid) {
    Upload outcome;
    auto hashing = digestOf(path);
    // Filled in before anything can return, so the digest is known to the caller even when storage
    // is full.
    outcome.digest = co_await std::move(hashing);
    const QString extension = cloudLibraryExtension(path);
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project) throw std::runtime_error("Not signed in.");
    const cloud::StorageReference ref = project->storage().ref(objectPath(uid, outcome.digest, extension));
    // The object is named by its content: one that is already there is reused as it is.
    try {
        // Asking for the download URL doubles as the test for a stored copy: success ends the call
        // before any room is reserved, and an exception leads on to the upload.
        auto existing = ref.getDownloadURL();
        outcome.url = co_await std::move(existing);
        co_return outcome;
    } catch (const std::exception &) {
    }
    // Placed after the handler rather than inside it because C++ does not allow co_await in a
    // catch block.
    auto reserving = StorageAccounting::reserveFile(path);
    const std::optional<StorageGrant> grant = co_await std::move(reserving);
    // No grant means no room. This is reported as a flag instead of an exception so that push can
    // tell it from a failure of one file.
    if (!grant) {
        outcome.storageFull = true;
        co_return outcome;
    }
    cloud::SettableMetadata metadata;
    if (const QString content = contentType(extension); !content.isEmpty()) metadata.contentType = content;
    const auto task = ref.putFile(path, metadata);
    // Settling receives the upload task together with its grant and must finish before the URL is
    // requested again, as the object may not exist until then.
    auto settling = StorageAccounting::settle(task, ref, type, *grant);
    co_await std::move(settling);
    auto addressing = ref.getDownloadURL();
    outcome.url = co_await std::move(addressing);
    co_return outcome;
}

QCoro::Task<CloudLibrary::Copy> CloudLibrary::promote(QString path, QString kind, QString title, QString assetId, QString uid) {
    Copy copy;
    copy.type = cloudType(kind);
    auto uploading = uploadOwnFile(path, copy.type, uid);
    const Upload upload = co_await std::move(uploading);
    copy.digest = upload.digest;
    if (upload.storageFull) {
        copy.storageFull = true;
        co_return copy;
    }
    copy.url = upload.url.value_or(QString());
    // The upload may have taken long: the record is written only for the person who asked.
    cloud::CloudProject *project = cloud::CloudProject::instance();
    // Comparing the uid matters as much as checking for a sign-in: after a change of person
    // someone is still signed in, but the record path below is built from the earlier uid.
    if (!project || !project->auth().currentUser() || project->auth().currentUser()->uid != uid)
        throw std::runtime_error("Not signed in.");
    cloud::CloudMap doc{{QStringLiteral("status"), QStringLiteral("completed")},
                        {QStringLiteral("url"), copy.url},
                        {QStringLiteral("type"), copy.type},
                        {QStringLiteral("title"), title},
                        {QStringLiteral("created_at"), cloud::CloudValue::serverTimestamp()},
                        {QStringLiteral("workflow_type"), QStringLiteral("library_promote")},
                        {QStringLiteral("source_device_asset_id"), assetId},
                        {QStringLiteral("sha256"), copy.digest}};
    // Merging keeps fields that are not listed above, so copying a shared asset again does not
    // unshare it. The listed ones are overwritten: with two assets of equal bytes, the record
    // carries the title and asset id of the one copied last.
    auto writing = project->db().doc(recordPath(uid, copy.digest)).set(std::move(doc), cloud::SetOptions{true});
    co_await std::move(writing);
    co_return copy;
}

// Puts each id in exactly one of the three lists and writes nothing to the cloud. With a new file
// of 4,000 bytes and a recorded one of 1,000, the first goes to toUpload, the second to present,
// and logicalBytes is 4000.
QCoro::Task<Json> CloudLibrary::plan(QStringList assetIds) {
    QString uid;
    cloud::CloudProject &project = cloudLibraryProject(&uid);
    Json toUpload = Json::array();
    Json skipped = Json::array();
    Json present = Json::array();
    qint64 bytes = 0;
    for (const QString &id : assetIds) {
        auto resolving = cloudLibraryFile(id);
        const CloudLibraryFile file = co_await std::move(resolving);
        if (!file.problem.isEmpty()) {
            skipped.push_back(Json{{"id", toStd(id)}, {"detail", toStd(file.problem)}});
            continue;
        }
        auto hashing = digestOf(file.path);
        const QString digest = co_await std::move(hashing);
        // The record is what makes a copy part of the library, wherever it was added from.
        auto reading = project.db().doc(recordPath(uid, digest)).get();
        const cloud::DocumentSnapshot record = co_await std::move(reading);
        if (record.exists()) {
            // Either field may be absent: a record that was never shared has no "shared" field and
            // is reported as false, and a missing URL becomes an empty string.
            const auto url = record.get(cloud::FieldPath(QStringLiteral("url")));
            const auto shared = record.get(cloud::FieldPath(QStringLiteral("shared")));
            present.push_back(Json{{"id", toStd(id)},
                                   {"sha256", toStd(digest)},
                                   {"url", toStd(url ? url->toString() : QString())},
                                   {"shared", shared && shared->toBool()}});
            continue;
        }
        toUpload.push_back(toStd(id));
        bytes += QFileInfo(file.path).size();
    }
    co_return Json{{"toUpload", std::move(toUpload)}, {"skipped", std::move(skipped)}, {"present", std::move(present)},
                   {"logicalBytes", bytes}};
}

QCoro::Task<Json> CloudLibrary::push(QStringList assetIds) {
    QString uid;
    // Called for its exception and the uid; the project itself is fetched anew for each asset
    // below.
    cloudLibraryProject(&uid);
    Json synced = Json::array();
    Json failed = Json::array();
    bool full = false;
    for (const QString &id : assetIds) {
        // Once one asset finds storage full, the rest are refused without being hashed or tried,
        // even smaller ones. The loop still runs on so that each id gets its entry in the answer.
        if (full) {
            failed.push_back(Json{{"id", toStd(id)}, {"error", StorageFullException::Message}});
            continue;
        }
        // A sign-out (or another person) while earlier files uploaded ends the copying.
        cloud::CloudProject *project = cloud::CloudProject::instance();
        if (!project || !project->auth().currentUser() || project->auth().currentUser()->uid != uid) {
            failed.push_back(Json{{"id", toStd(id)}, {"error", "Not signed in."}});
            continue;
        }
        try {
            auto resolving = cloudLibraryFile(id);
            const CloudLibraryFile file = co_await std::move(resolving);
            if (!file.problem.isEmpty()) {
                failed.push_back(Json{{"id", toStd(id)}, {"error", toStd(file.problem)}});
                continue;
            }
            auto copying = promote(file.path, file.kind, file.name, id, uid);
            const Copy copy = co_await std::move(copying);
            if (copy.storageFull) {
                full = true;
                failed.push_back(Json{{"id", toStd(id)}, {"error", StorageFullException::Message}});
                continue;
            }
            synced.push_back(Json{{"id", toStd(id)}, {"sha256", toStd(copy.digest)}, {"url", toStd(copy.url)}});
        } catch (const std::exception &e) {
            // The try block surrounds a single asset, so a failed hash, upload or record write
            // costs that asset alone and the loop continues.
            failed.push_back(Json{{"id", toStd(id)}, {"error", e.what()}});
        }
    }
    // Nothing here embeds descriptions, so no vector is ever offered or refused.
    co_return Json{{"synced", std::move(synced)}, {"failed", std::move(failed)}, {"vectorsRejected", Json::array()}};
}

namespace {

// Sharing is one flag on the asset's record, with the time it was set.
QCoro::Task<Json> setCloudLibraryShared(QString assetId, bool shared) {
    QString uid;
    cloud::CloudProject &project = cloudLibraryProject(&uid);
    auto finding = cloudLibraryRecordOf(assetId, uid, &project);
    const cloud::DocumentReference ref = co_await std::move(finding);
    // Unsharing stores false and removes the time, so shared_at is present only while the flag is
    // true. The merge leaves the title, URL and other fields as they were.
    auto writing = ref.set(cloud::CloudMap{{QStringLiteral("shared"), shared},
                                           {QStringLiteral("shared_at"), shared ? cloud::CloudValue::serverTimestamp()
                                                                                : cloud::CloudValue::deleteField()}},
                           cloud::SetOptions{true});
    co_await std::move(writing);
    co_return Json{{"shared", shared}, {"embedded", false}};
}

} // namespace

QCoro::Task<Json> CloudLibrary::share(QString assetId, bool confirmPersonal) {
    Q_UNUSED(confirmPersonal);  // nothing on this side judges whether a file looks personal
    return setCloudLibraryShared(std::move(assetId), true);
}

// Changes the record only; the stored object stays in place, and plan goes on listing the asset as
// present.
QCoro::Task<Json> CloudLibrary::unshare(QString assetId) { return setCloudLibraryShared(std::move(assetId), false); }

} // namespace qh
