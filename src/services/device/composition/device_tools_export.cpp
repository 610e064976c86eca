// export_project: a web editor project exported to MP4 by the export worker, filed into the
// library and, unless told otherwise, uploaded and recorded among the person's media.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include "core/media_library.h"
#include "core/quarnhold_paths.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/composition/composition_patterns.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/composition/video_export_runner.h"

namespace qh {

namespace {

// The status is fixed at "running" for both stages reported here, filing and uploading. The end of
// the work is told by the tool result, not by a progress message.
Json exportProgress(const char *summary, const char *detail) {
    return Json{{"summary", summary}, {"detail", detail}, {"status", "running"}};
}

// Keeps a missing argument apart from a blank one: nullopt when nothing is present under the key,
// but a set, empty string for a value such as "  ". Callers that need real text must test for
// emptiness as well.
std::optional<QString> exportText(const Json &arguments, std::string_view key) {
    const Json *v = json::present(arguments, key);
    if (!v) return std::nullopt;
    return json::text(v).trimmed();
}

} // namespace

// Runs export, filing, cleanup and upload strictly in turn, each awaited before the next. Up to
// the filing a failure ends the call with a failed result; from then on the video is in the
// library, and an upload problem is only reported inside a successful result.
QCoro::Task<DeviceToolResult> DeviceTools::_exportProject(Json arguments, Progress onProgress) {
    namespace cloud = platform::cloud;
    const Json *idValue = json::present(arguments, "projectId");
    // The camel-case key wins; project_id is read only when projectId is not present.
    if (!idValue) idValue = json::present(arguments, "project_id");
    const QString projectId = json::text(idValue).trimmed();
    if (!CompositionPatterns::projectId().hasMatch(projectId))
        co_return DeviceToolResult::failed(QStringLiteral("export_project needs { projectId }"));
    // Asked before the export starts, so a signed-out person does not wait for a render that has
    // no library to go to. The same uid then serves the filing, the upload and the record's
    // document path.
    const std::optional<QString> uid = _signedInUid();
    if (!uid)
        co_return DeviceToolResult::failed(QStringLiteral("not signed in — cannot file the export into your Quarnhold folder"));

    VideoExportRunner::Request request;
    request.projectId = projectId;
    request.name = exportText(arguments, "name");
    request.resolution = exportText(arguments, "resolution");
    request.maxDownloadMbps = json::optNumber(json::present(arguments, "maxDownloadMbps"));
    request.jobId = exportText(arguments, "job_id");
    // Copied rather than moved, because the filing and upload stages below still report through
    // it.
    request.onProgress = onProgress;
    auto exporting = VideoExportRunner::instance().exportProject(std::move(request));
    const VideoExportOutcome outcome = co_await std::move(exporting);
    // The missing file is what marks a failed export. The runner's own message is passed on when
    // it has text, and the general one covers an absent or empty error.
    if (!outcome.file)
        co_return DeviceToolResult::failed(outcome.error && !outcome.error->isEmpty() ? *outcome.error
                                                                                     : QStringLiteral("the export failed"));

    // Read from the arguments again, since the request that carried the first copy has been moved
    // into the runner.
    const std::optional<QString> name = exportText(arguments, "name");
    QString title = name.value_or(QString());
    // A blank name counts as no name here. Without one, a file called intro.mp4 gives the title
    // "intro"; the suffix test is case-sensitive, so intro.MP4 would keep its ending.
    if (title.isEmpty()) {
        title = QFileInfo(*outcome.file).fileName();
        if (title.endsWith(QStringLiteral(".mp4"))) title.chop(4);
    }
    if (onProgress) onProgress(exportProgress("Filing the video", "Saving it to your Library"));
    SaveRenderOptions filing;
    filing.extension = QStringLiteral("mp4");
    auto saving = MediaLibrary::saveRender(platform::now().toDateTime(), *outcome.file, QStringLiteral("export"), title,
                                           *uid, filing);
    // The filing must be finished before the run folder is removed below, because its source file
    // lies in that folder. Later steps use the item's own path, not outcome.file.
    const std::optional<MediaItem> item = co_await std::move(saving);
    // The run folder the worker wrote into: nothing of the export stays outside the library.
    // Never a folder of the person's own, whatever the runner answered.
    const QString runFolder = QFileInfo(*outcome.file).absolutePath();
    if (runFolder != QDir::rootPath() && runFolder != QDir::homePath() && runFolder != QuarnholdPaths::root())
        QDir(runFolder).removeRecursively();
    // Tested only after the cleanup, so a failed filing does not leave the run folder behind
    // either.
    if (!item) co_return DeviceToolResult::failed(QStringLiteral("the export finished but could not be saved to the library"));

    // Both can end up set: once the upload has given a url, a failure while writing the record
    // adds uploadError beside it. With uploading turned off, neither key appears in the result.
    std::optional<QString> url;
    std::optional<QString> uploadError;
    if (!json::isFalse(arguments, "upload")) {
        if (onProgress) onProgress(exportProgress("Uploading to your Library", "So it opens on the web and your phone too"));
        // The record write is awaited inside this block too, so an exception from the upload or
        // from the database becomes uploadError and the filed video still counts as a success.
        try {
            auto uploading = _uploadOwnFile(item->path, QStringLiteral("video"), *uid);
            const UploadOutcome upload = co_await std::move(uploading);
            if (upload.storageFull) {
                uploadError = QStringLiteral("Your storage is full. Upgrade or free some space to keep uploading.");
            } else if (upload.url) {
                url = upload.url;
                cloud::CloudProject *project = cloud::CloudProject::instance();
                if (!project) throw std::runtime_error("Not signed in.");
                cloud::CloudMap record{{QStringLiteral("status"), QStringLiteral("completed")},
                                       {QStringLiteral("url"), *upload.url},
                                       {QStringLiteral("type"), QStringLiteral("video")},
                                       {QStringLiteral("title"), title},
                                       {QStringLiteral("created_at"), cloud::CloudValue::serverTimestamp()},
                                       {QStringLiteral("workflow_type"), QStringLiteral("export")},
                                       {QStringLiteral("source_project_id"), projectId},
                                       {QStringLiteral("sha256"), upload.digest}};
                // The document is keyed by the upload's digest, so a second export with the same
                // digest writes to the same record instead of adding another.
                auto writing = project->db()
                                   .doc(QStringLiteral("users/") + *uid + QStringLiteral("/generated_media/") + upload.digest)
                                   .set(std::move(record), cloud::SetOptions{true});
                co_await std::move(writing);
            }
        } catch (const std::exception &e) {
            uploadError = QStringLiteral("upload failed: ") + QString::fromUtf8(e.what());
        }
    }

    Json result = Json::object();
    if (url) result["url"] = toStd(*url);
    if (uploadError) result["uploadError"] = toStd(*uploadError);
    result["tool"] = "export_project";
    result["kind"] = "video";
    // Title, paths and size come from the filed item rather than from the request or the worker's
    // file, which may be gone by now. "path" is the item's library path and "file" is that path
    // resolved.
    result["title"] = toStd(item->title);
    result["path"] = toStd(item->libraryPath);
    result["file"] = toStd(QuarnholdPaths::resolve(item->libraryPath));
    result["bytes"] = item->bytes;
    result["seconds"] = outcome.seconds;
    result["projectId"] = toStd(projectId);
    co_return DeviceToolResult::success(std::move(result));
}

} // namespace qh
