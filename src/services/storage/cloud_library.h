#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The signed-in person's cloud library of files copied from this computer: each copy is named by
// its content, "users/{uid}/library/{sha256}.{ext}", and recorded in users/{uid}/generated_media/{sha256}.
// The app does the copying itself: it holds the person's sign-in and the cloud storage (embedded,
// or the person's server with its pinned certificate); the local service only says where an
// asset's file is. Static only; everything runs on the UI thread.
class CloudLibrary {
public:
    CloudLibrary() = delete;

    struct Upload {
        QString digest;
        bool storageFull = false;
        std::optional<QString> url;
    };
    // One copied file, as its record was written.
    struct Copy {
        QString digest;
        QString url;
        QString type;
        bool storageFull = false;
    };

    // The cloud type of a library kind ("video", "audio", "image" or the kind itself).
    static QString cloudType(const QString &kind);
    // The content type an upload carries for a lower-case extension; empty for an unknown one.
    static QString contentType(const QString &extension);
    // The SHA-256 of the file's bytes in lower-case hex, read off the UI thread; throws when the
    // file cannot be read.
    static QCoro::Task<QString> digestOf(QString path);

    // Uploads one of the person's files once per content: a copy already stored is reused
    // without reserving room. Throws on an upload failure.
    static QCoro::Task<Upload> uploadOwnFile(QString path, QString type, QString uid);
    // uploadOwnFile, then the record merged into any existing one.
    static QCoro::Task<Copy> promote(QString path, QString kind, QString title, QString assetId, QString uid);

    // The library pane's steps for assets of this computer's library, answered as maps:
    // plan: "toUpload" (ids), "skipped" ({"id", "detail"}), "present" ({"id", "sha256", "url",
    //   "shared"}: already in the cloud library) and "logicalBytes" (what the upload adds);
    // push: "synced" ({"id", "sha256", "url"}), "failed" ({"id", "error"}), "vectorsRejected";
    // share and unshare: {"shared", "embedded"}; sharing an asset that is not in the cloud fails.
    // All throw std::runtime_error("Not signed in.") without a signed-in person.
    static QCoro::Task<Json> plan(QStringList assetIds);
    static QCoro::Task<Json> push(QStringList assetIds);
    static QCoro::Task<Json> share(QString assetId, bool confirmPersonal);
    static QCoro::Task<Json> unshare(QString assetId);

    static QString objectPath(const QString &uid, const QString &digest, const QString &extension);
    static QString recordPath(const QString &uid, const QString &digest);
};

} // namespace qh
