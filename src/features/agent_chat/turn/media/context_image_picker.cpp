/*
 * Builds lists of reference pictures from two sources: the avatar document in the cloud database,
 * and files on this computer that are uploaded to storage. For the profile, an avatar id leads to
 * a document and profileImagesOf turns its JSON into labelled addresses. For local files,
 * pickFromComputer yields a path, and uploadPicked reserves quota, uploads under a path from
 * storagePath and collects download addresses. The class holds no state of its own; callers merge
 * the results into their attached list with mergeChosen.
 */
#include "features/agent_chat/turn/media/context_image_picker.h"

#include <QDebug>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/registry/registry.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/os/pickers.h"
#include "platform/text/ecma_regex.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"

namespace qh {

namespace {

// A missing or non-string value reads as empty text, which the "http" checks below then reject.
QString cipText(const Json *v) {
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

} // namespace

QString ContextImagePicker::cleanedStorageKey(const QString &key) {
    // Global makes the replacement cover every match: "a/b c" becomes "a_b_c". Replaced characters
    // leave underscores behind, so only an empty key turns into "default".
    static const platform::text::EcmaRegex unsafe(QStringLiteral("[^A-Za-z0-9_-]"), platform::text::EcmaRegex::Global);
    const QString cleaned = unsafe.replace(key, QStringLiteral("_"));
    return cleaned.isEmpty() ? QStringLiteral("default") : cleaned;
}

QString ContextImagePicker::storagePath(const QString &uid, const QString &folder, const QString &key, qint64 stampMs,
                                        int position) {
    // Only the key is cleaned; uid and folder go in as given. With key "a/b", stamp 1000 and
    // position 2 the path ends in a_b/1000_2.jpg.
    return QStringLiteral("users/%1/%2/%3/%4_%5.jpg").arg(uid, folder, cleanedStorageKey(key)).arg(stampMs).arg(position);
}

QList<ProfileImage> ContextImagePicker::profileImagesOf(const Json &avatar) {
    QList<ProfileImage> out;
    const auto has = [&](const QString &url) {
        return std::any_of(out.begin(), out.end(), [&](const ProfileImage &p) { return p.url == url; });
    };
    const Json *portraitValue = json::member(avatar, "imageUrl");
    // The second key is consulted only when the first is not found; an "imageUrl" that is not
    // usable text leaves the list without a portrait.
    if (!portraitValue) portraitValue = json::member(avatar, "photoUrl");
    const QString portrait = cipText(portraitValue);
    if (portrait.startsWith(QLatin1String("http"))) out << ProfileImage{portrait, QStringLiteral("Avatar portrait")};
    const Json *list = json::member(avatar, "contextImages");
    if (!list) list = json::member(avatar, "context_images");
    if (!list || !list->is_array()) return out;
    for (const Json &entry : *list) {
        if (entry.is_object()) {
            const QString url = cipText(json::member(entry, "url"));
            // The first entry of an address wins, so a context picture that repeats the portrait
            // is dropped and the label "Avatar portrait" stays.
            if (!url.startsWith(QLatin1String("http")) || has(url)) continue;
            QString label = cipText(json::member(entry, "name")).trimmed();
            if (label.isEmpty()) label = cipText(json::member(entry, "description")).trimmed();
            if (label.isEmpty()) label = QStringLiteral("Reference");
            out << ProfileImage{url, label};
        } else if (entry.is_string()) {
            const QString url = QString::fromStdString(entry.get<std::string>());
            if (url.startsWith(QLatin1String("http")) && !has(url)) out << ProfileImage{url, QStringLiteral("Reference")};
        }
    }
    return out;
}

QCoro::Task<QList<ProfileImage>> ContextImagePicker::loadProfileImages(QString avatarId) {
    try {
        QString id = avatarId.trimmed();
        if (id.isEmpty()) {
            if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
                auto current = home->getCurrentAvatar();
                const std::optional<Json> avatar = co_await std::move(current);
                if (avatar && avatar->is_object()) {
                    const auto it = avatar->find("id");
                    // An id that is not text is written out as JSON, so the number 42 becomes
                    // "42".
                    if (it != avatar->end() && !it->is_null())
                        id = (it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString::fromStdString(it->dump())).trimmed();
                }
            }
        }
        platform::cloud::CloudDb *db = AppCloud::db();
        // With no id from the caller or the current avatar, or with no database, the result is
        // empty and no read is attempted.
        if (id.isEmpty() || !db) co_return {};
        const auto ref = db->doc(QStringLiteral("avatars/") + id);
        const platform::cloud::DocumentSnapshot doc = co_await ref.get();
        if (!doc.exists()) co_return {};
        co_return profileImagesOf(doc.data().toJson());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[context images] profile images failed:" << e.what();
    }
    co_return {};
}

QString ContextImagePicker::addButtonText(int selected) {
    if (selected <= 0) return QStringLiteral("Select images");
    return QStringLiteral("Add %1 image%2").arg(selected).arg(selected == 1 ? QString() : QStringLiteral("s"));
}

QStringList ContextImagePicker::mergeChosen(const QStringList &attached, const QStringList &chosen) {
    QStringList out = attached;
    // The check runs against the growing result, so repeats within the chosen list drop out too:
    // [a, b] with [b, c, c] gives [a, b, c].
    for (const QString &u : chosen)
        if (!out.contains(u)) out << u;
    return out;
}

QCoro::Task<QStringList> ContextImagePicker::pickFromComputer() {
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose a picture");
    request.nameFilters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.heic)")};
    auto picking = platform::Pickers::current().pickFile(std::move(request));
    const std::optional<QString> path = co_await std::move(picking);
    co_return path && !path->isEmpty() ? QStringList{*path} : QStringList{};
}

QCoro::Task<QStringList> ContextImagePicker::uploadPicked(QStringList files, QString folder, QString key) {
    namespace cloud = platform::cloud;
    QStringList urls;
    cloud::CloudAuth *auth = AppCloud::auth();
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!auth || !auth->currentUser() || !project || files.isEmpty()) co_return urls;
    // Read once before the first suspension, so the whole batch lands under one user even if the
    // sign-in changes while files upload.
    const QString uid = auth->currentUser()->uid;
    // One stamp serves the whole batch and the position keeps the names apart. A file that fails
    // leaves a gap in the numbering.
    const qint64 stamp = platform::now().millis();
    for (int i = 0; i < files.size(); ++i) {
        // The reservation sits outside the try block: an exception here ends the whole batch and
        // reaches the caller, while one from the upload below skips just that file.
        const std::optional<StorageGrant> grant = co_await StorageAccounting::reserveFile(files[i]);
        if (!grant) break;  // refused: this file and the rest stay on the computer
        // The project is fetched again because the pointer taken earlier may no longer hold after
        // the wait.
        project = cloud::CloudProject::instance();
        if (!project) break;
        try {
            const cloud::StorageReference ref = project->storage().ref(storagePath(uid, folder, key, stamp, i));
            const auto task = ref.putFile(files[i], cloud::SettableMetadata{QStringLiteral("image/jpeg"), std::nullopt, {}});
            auto settling = StorageAccounting::settle(task, ref, QStringLiteral("image"), *grant);
            co_await std::move(settling);
            // The address is asked for once the upload has settled, and is added only if both
            // steps succeed, so the result can be shorter than the input.
            urls << co_await ref.getDownloadURL();
        } catch (const std::exception &e) {
            qDebug().noquote() << "[context images] upload skipped:" << e.what();
        }
    }
    co_return urls;
}

} // namespace qh
