// render_composition: a HyperFrames composition rendered to video or a still on this computer
// and filed into the person's library.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include "core/media_library.h"
#include "core/quarnhold_paths.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/composition/block_render.h"
#include "services/device/composition/composition_node.h"
#include "services/device/composition/composition_process.h"
#include "services/device/composition/composition_patterns.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/composition/hyperframes_runtime.h"

namespace qh {

namespace {

// Used both when the stop comes before the renderer starts and when it ends a running one.
const char *const kRenderStopped = "render stopped: you stopped the turn, so the renderer was ended";
const char *const kRenderStorageFull = "Your storage is full. Upgrade or free some space to keep uploading.";

// Every step is sent as completed; a step under way has no state of its own.
Json renderProgress(const QString &summary, const QString &detail) {
    return Json{{"summary", toStd(summary)}, {"detail", toStd(detail)}, {"status", "completed"}};
}

// Tells apart renders started in the same millisecond: the address of an object that lives as
// long as its render, so two renders that run at once never share it.
QString renderRunTag(const void *renderObject) {
    return QString::number(quint32(qHash(quintptr(renderObject))), 16);
}

// Names the first three references and counts the rest: five missing ones end in "(+2 more)".
QString missingMediaText(const QStringList &missing) {
    QString text = QStringLiteral("the composition references media that is not on this computer: ") +
                   missing.mid(0, 3).join(QStringLiteral(", "));
    if (missing.size() > 3) text += QStringLiteral(" (+") + QString::number(missing.size() - 3) + QStringLiteral(" more)");
    return text;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write never
// leaves half a page under the run's name. A short write counts as a failure too.
void writeRunFile(const QString &path, const QString &text) {
    QSaveFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(("could not write " + path + ": " + f.errorString()).toStdString());
}

// What the renderer said, phase by phase; each phase is reported once per render.
struct RenderWatch {
    QSet<QString> phases;
    // Collects all of stderr; a failed render quotes only the end of it.
    QString errors;
    // Links the output to the wait: watchForPermanent cancels this token, and waitForRender, which
    // was given the same one, ends the process.
    std::shared_ptr<platform::CancellationToken> permanent = platform::CancellationToken::create();
    DeviceTools::Progress onProgress;

    void watchForPermanent(const QString &chunk) {
        // Runs on chunks of both streams, and the check keeps a repeated message from cancelling
        // twice.
        if (!permanent->isCancelled() && DeviceTools::isPermanentRenderFailure(chunk)) permanent->cancel();
    }
    void phase(const QString &key, const QString &summary, const QString &detail) {
        if (phases.contains(key)) return;
        // Recorded before the callback runs, so later chunks with the same words, such as one line
        // per captured frame, report nothing more.
        phases.insert(key);
        if (onProgress) onProgress(renderProgress(summary, detail));
    }
    // The tests are separate rather than chained, because one chunk can hold the words of several
    // phases; these are then reported in the order below.
    void onStdout(const QString &chunk) {
        watchForPermanent(chunk);
        if (chunk.contains(QStringLiteral("Capturing frame")))
            phase(QStringLiteral("capture"), QStringLiteral("Capturing frames"), QStringLiteral("Recording the animation frame by frame"));
        if (chunk.contains(QStringLiteral("Encoding")))
            phase(QStringLiteral("encode"), QStringLiteral("Encoding video"), QStringLiteral("Compressing the frames into an MP4"));
        if (chunk.contains(QStringLiteral("Assembling")))
            phase(QStringLiteral("assemble"), QStringLiteral("Assembling the video"), QStringLiteral("Joining frames and audio"));
        if (chunk.contains(QStringLiteral("Render complete")))
            phase(QStringLiteral("done"), QStringLiteral("Render complete"), QStringLiteral("Saving to your Quarnhold folder"));
    }
    void onStderr(const QString &chunk) {
        errors += chunk;
        watchForPermanent(chunk);
    }
};

} // namespace

// Recognises output after which waiting is pointless, so the render ends at once instead of
// running into its time limit. The match is case-sensitive.
bool DeviceTools::isPermanentRenderFailure(const QString &text) {
    return text.contains(QStringLiteral("this is permanent")) || text.contains(QStringLiteral("reported zero duration"));
}

// Picks the PNG that sorts last as the finished picture. Names are compared as text, so frame
// numbers must be zero-padded for the last name to be the latest frame. No PNG gives no value.
std::optional<QString> DeviceTools::settledFrame(const QStringList &files) {
    QStringList frames;
    for (const QString &f : files)
        if (f.toLower().endsWith(QStringLiteral(".png"))) frames << f;
    if (frames.isEmpty()) return std::nullopt;
    std::sort(frames.begin(), frames.end());
    return frames.last();
}

// Anything unknown becomes mp4: " WebM " gives webm, and "gif" or a missing value gives mp4.
QString DeviceTools::_renderFormat(const Json *value) {
    const QString format = json::text(value).trimmed().toLower();
    for (const char *known : {"mp4", "webm", "mov", "png"})
        if (format == QLatin1String(known)) return format;
    return QStringLiteral("mp4");
}

// Builds the JSON text for the --variables flag; no value means the flag is left out. Only
// strings, numbers and booleans are kept, so {"title":"Hi","list":[1]} becomes {"title":"Hi"}.
std::optional<QString> DeviceTools::variablesArg(const Json *value) {
    if (!value || !value->is_object() || value->empty()) return std::nullopt;
    Json kept = Json::object();
    for (auto it = value->begin(); it != value->end(); ++it) {
        const Json &v = it.value();
        if (v.is_string() || v.is_number() || v.is_boolean()) kept[it.key()] = v;
    }
    if (kept.empty()) return std::nullopt;
    return QString::fromUtf8(dumpJson(kept));
}

// Takes the given name, then the composition id with dashes as spaces, then a fixed title. The id
// my-clip gives "my clip".
QString DeviceTools::_titleFrom(const Json &arguments, const QString &html) {
    const QString name = json::string(arguments, "name").trimmed();
    if (!name.isEmpty()) return name;
    // Without a match captured(1) is empty, which leads to the fixed title.
    const QString fromId = CompositionPatterns::compositionIdValue().match(html).captured(1).trimmed().replace(u'-', u' ');
    return fromId.isEmpty() ? QStringLiteral("Rendered clip") : fromId;
}

// Gives both sides or nothing: one missing side, or a number too large for int, drops the pair.
std::optional<std::pair<int, int>> DeviceTools::_dimsFrom(const QString &html) {
    const QRegularExpressionMatch w = CompositionPatterns::cssWidth().match(html);
    const QRegularExpressionMatch h = CompositionPatterns::cssHeight().match(html);
    if (!w.hasMatch() || !h.hasMatch()) return std::nullopt;
    bool wOk = false, hOk = false;
    const int wv = w.captured(1).toInt(&wOk);
    const int hv = h.captured(1).toInt(&hOk);
    if (!wOk || !hOk) return std::nullopt;
    return std::pair(wv, hv);
}

// Converts seconds to whole milliseconds: 2.5 gives 2500. Infinite and NaN values are turned away
// first, since llround has no defined result for them.
std::optional<qint64> DeviceTools::_durationMsFrom(const QString &html) {
    const QRegularExpressionMatch m = CompositionPatterns::durationValue().match(html);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double seconds = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(seconds)) return std::nullopt;
    return qint64(std::llround(seconds * 1000));
}

// Waits for the first of four endings. The answer is the process's own exit code, or -1 for the
// time limit, -2 for a permanent failure and -3 for a stop by the user; _renderComposition turns
// these into its messages.
QCoro::Task<int> DeviceTools::waitForRender(std::shared_ptr<CompositionProcess> process,
                                            std::shared_ptr<platform::CancellationToken> permanentFailure,
                                            std::shared_ptr<platform::CancelSignal> stop) {
    // Shared by all the callbacks, so one that fires after this coroutine has returned still finds
    // a live slot.
    auto outcome = std::make_shared<platform::ResultSlot<int>>();
    // First outcome wins; the early ones end the whole tree before they answer.
    const auto finish = [outcome, weak = std::weak_ptr(process)](int value, bool kill) {
        // Once an outcome is in, later ones do nothing: a time limit that fires just after a
        // normal exit neither kills nor overwrites the code.
        if (outcome->isSet()) return;
        if (kill)
            if (const auto p = weak.lock()) p->killTree();
        outcome->setValue(value);
    };
    // This callback is handed to the process itself, so a strong pointer inside finish could keep
    // the process alive through its own callback.
    process->whenExited([finish](int code) { finish(code, false); });
    const platform::Subscription stopped = platform::onCancel(stop, [finish] { finish(-3, true); });
    const platform::Subscription failed =
        permanentFailure ? permanentFailure->onCancel([finish] { finish(-2, true); }) : platform::Subscription();
    // Counts from the start of this wait, so the time spent on preparing the page is not part of
    // the limit.
    platform::TimerHandle limit =
        platform::Clock::current().singleShot(std::chrono::seconds(renderTimeoutSeconds), [finish] { finish(-1, true); });
    const int value = co_await outcome->take();
    limit.cancel();
    co_return value;
}

// Goes from arguments to a filed render: pick the page, prepare it, run the renderer, save the
// result and upload it if asked. The checks that can refuse the request early stand before the
// work they would waste.
QCoro::Task<DeviceToolResult> DeviceTools::_renderComposition(Json arguments, Progress onProgress,
                                                              std::shared_ptr<platform::CancelSignal> stop) {
    const QString html = json::string(arguments, "html");
    const QString blockName = json::string(arguments, "block").trimmed();
    const std::optional<double> seconds = BlockRender::durationArg(json::valueOf(arguments, "durationSec"));
    QString composition;
    // Given html wins; a block is looked up only when html is empty.
    if (html.isEmpty() && !blockName.isEmpty()) {
        auto reading = _readBlock(blockName);
        const std::optional<Block> block = co_await std::move(reading);
        if (!block)
            co_return DeviceToolResult::failed(QStringLiteral("no block named \"") + blockName +
                                               QStringLiteral("\" — call list_blocks to see what exists"));
        // A block without slot descriptors gets an empty object, so applySlots has no descriptors
        // to work with.
        const Json *slotDescriptors = json::object(json::member(block->meta, "slots"));
        composition = BlockRender::applySlots(BlockRender::withDuration(block->html, seconds),
                                              slotDescriptors ? *slotDescriptors : Json::object(),
                                              BlockRender::cleanValues(json::valueOf(arguments, "slots")));
    } else {
        composition = BlockRender::withDuration(html, seconds);
    }
    // Catches both a call with neither argument and a block that comes out empty.
    if (composition.isEmpty()) co_return DeviceToolResult::failed(QStringLiteral("render_composition needs { html } or { block }"));
    // Asked before the slow steps, because the user id is needed to find project media and to file
    // the result.
    const std::optional<QString> uid = _signedInUid();
    if (!uid)
        co_return DeviceToolResult::failed(QStringLiteral("not signed in — cannot file the render into your Quarnhold folder"));

    QString scaffold;
    try {
        auto scaffolding = HyperframesRuntime::ensureScaffold();
        scaffold = co_await std::move(scaffolding);
    } catch (const std::exception &e) {
        co_return DeviceToolResult::failed(QStringLiteral("HyperFrames runtime unavailable: ") + QString::fromUtf8(e.what()));
    }
    const NodeTools node = compose_detail::nodeToolsFrom(nodeTools);
    auto probing = node.isAvailable();
    if (!co_await std::move(probing))
        co_return DeviceToolResult::failed(
            QStringLiteral("Rendering needs the Node.js that comes with Quarnhold, and it is missing from this install. "
                           "Reinstall Quarnhold from ") +
            compose_detail::downloadAddress() + QStringLiteral(", then try again."));

    const QString project = QuarnholdPaths::hyperframesProject();
    auto starting = HyperframesRuntime::ensureStarterBlocks();
    co_await std::move(starting);
    compose_detail::copyScaffoldInto(scaffold, project, true);

    // Microseconds become milliseconds: 1700000000123456 gives 1700000000123. The composition's
    // address follows as a tag; the variable lives in the coroutine frame until the render ends.
    const QString runId = QString::number(platform::now().micros() / 1000) + u'-' + renderRunTag(&composition);
    // Relative to the project, which is also the renderer's working directory.
    const QString runFile = QStringLiteral(".runs/") + runId + QStringLiteral(".html");
    const QString format = _renderFormat(json::member(arguments, "format"));
    const bool still = format == u"png";
    const std::optional<QString> variables = variablesArg(json::member(arguments, "variables"));
    const QString runs = QuarnholdPaths::hyperframesRuns();
    // A still has no extension here because its output is a folder of frames, not one file.
    const QString output = runs + u'/' + runId + (still ? QString() : u'.' + format);

    // Must come first, as it may add the composition tag that the next passes look for. The passes
    // change only this copy; the title, size and duration are later read from the untouched
    // composition.
    QString prepared = still ? ensureStillDuration(composition) : composition;
    prepared = _ensureCompositionFrame(prepared, arguments);
    prepared = _ensureNoTimeline(prepared);
    prepared = ensureMediaTiming(prepared);
    prepared = resolveAnimationVars(prepared);
    auto staging = stageLocalMedia(prepared, project, *uid);
    const StagedMedia staged = co_await std::move(staging);
    // The renderer never starts on a page with lost media; the message names the references
    // instead.
    if (!staged.missing.isEmpty()) co_return DeviceToolResult::failed(missingMediaText(staged.missing));
    prepared = staged.html;
    // A page that loads GSAP from the web is pointed at a local copy. If that copy can't be
    // provided, the web address stays.
    if (prepared.contains(QString::fromLatin1(BlockRender::GsapCdnUrl))) {
        auto localising = HyperframesRuntime::ensureLocalGsap(project);
        if (co_await std::move(localising)) prepared = BlockRender::withLocalGsap(prepared);
    }
    // The renderer reads the page from this file, so it has to be complete before the process
    // starts.
    writeRunFile(project + u'/' + runFile, prepared);
    if (onProgress)
        onProgress(renderProgress(QStringLiteral("Preparing the composition"),
                                  QStringLiteral("Setting up the render workspace on this computer")));

    auto locating = node.npx();
    const std::optional<QString> npx = co_await std::move(locating);
    // A stop pressed during preparation is noticed here, before a process exists; after the start,
    // waitForRender listens for it.
    if (platform::isCancelled(stop)) co_return DeviceToolResult::failed(QString::fromUtf8(kRenderStopped));

    auto environing = node.environment({});
    CompositionProcess::Options options;
    options.environment = co_await std::move(environing);
    options.program = npx.value_or(npxCommand);
    options.arguments = hyperframesArguments;
    options.arguments << QStringLiteral("render") << QFileInfo(project).absoluteFilePath() << QStringLiteral("-c") << runFile
                      << QStringLiteral("-o") << output;
    // Passed as one argument, so the JSON needs no shell quoting.
    if (variables) options.arguments << QStringLiteral("--variables") << *variables;
    // The renderer's name for a still's format differs from the one used here: png becomes
    // png-sequence.
    options.arguments << QStringLiteral("--format") << (still ? QStringLiteral("png-sequence") : format);
    // A page that mentions __timelines gets the longer ready timeout, 8000 instead of 1500. The
    // composition as given is searched, not the prepared text.
    if (still)
        options.arguments << QStringLiteral("-f") << QStringLiteral("1") << QStringLiteral("-w") << QStringLiteral("1")
                          << QStringLiteral("--player-ready-timeout")
                          << (composition.contains(QStringLiteral("__timelines")) ? QStringLiteral("8000")
                                                                                 : QStringLiteral("1500"));
    options.workingDirectory = project;
    // Shared by both stream callbacks and this coroutine, which reads the collected errors after
    // the process has ended.
    auto watch = std::make_shared<RenderWatch>();
    watch->onProgress = onProgress;
    options.onStdout = [watch](const QString &chunk) { watch->onStdout(chunk); };
    options.onStderr = [watch](const QString &chunk) { watch->onStderr(chunk); };
    const std::shared_ptr<CompositionProcess> process = CompositionProcess::start(std::move(options));

    auto waiting = waitForRender(process, watch->permanent, stop);
    const int code = co_await std::move(waiting);
    // A stop is the user's own choice, so its message carries no renderer output.
    if (code == -3) {
        QuarnholdPaths::pruneHyperframesRuns();
        co_return DeviceToolResult::failed(QString::fromUtf8(kRenderStopped));
    }
    if (code != 0) {
        QuarnholdPaths::pruneHyperframesRuns();
        // The codes below zero come from waitForRender; any other is the renderer's own, as in
        // "render exited 1".
        const QString reason = code == -1   ? QStringLiteral("render timed out after 15 min")
                               : code == -2 ? QStringLiteral("render failed")
                                            : QStringLiteral("render exited ") + QString::number(code);
        // The cause tends to stand at the end of the output, so a long text keeps its last 300
        // characters.
        const QString tail = watch->errors.size() > 300 ? watch->errors.right(300) : watch->errors;
        co_return DeviceToolResult::failed(reason + QStringLiteral(": ") + tail);
    }

    QString produced;
    if (still) {
        // entryList returns bare names, so each is joined to the folder again. Files that are not
        // PNGs are sorted out by settledFrame.
        QStringList files;
        const QDir frames(output);
        if (frames.exists())
            for (const QString &f : frames.entryList(QDir::Files | QDir::Hidden)) files << frames.filePath(f);
        const std::optional<QString> frame = settledFrame(files);
        if (!frame) co_return DeviceToolResult::failed(QStringLiteral("render produced no frames"));
        produced = *frame;
    } else {
        // An exit code of 0 is not taken as proof that the file was written.
        if (!QFileInfo(output).isFile())
            co_return DeviceToolResult::failed(QStringLiteral("render produced no ") + format + QStringLiteral(" file"));
        produced = output;
    }

    SaveRenderOptions filing;
    filing.extension = format;
    // Filled only when the page itself states both sides. A frame size added by
    // _ensureCompositionFrame is not seen here, since that went into the prepared copy.
    if (const auto dims = _dimsFrom(composition)) {
        filing.width = dims->first;
        filing.height = dims->second;
    }
    // A still is filed without a duration, even when the page declares one.
    if (!still) filing.durationMs = _durationMsFrom(composition);
    filing.prompt = json::optString(arguments, "prompt");
    auto saving = MediaLibrary::saveRender(platform::now().toDateTime(), produced, QStringLiteral("hyperframes"),
                                           _titleFrom(arguments, composition), *uid, filing);
    const std::optional<MediaItem> item = co_await std::move(saving);
    // Comes after the save because the produced file lies in the runs folder that is pruned here.
    QuarnholdPaths::pruneHyperframesRuns();
    if (!item) co_return DeviceToolResult::failed(QStringLiteral("render finished but the file could not be saved to the library"));

    std::optional<QString> url;
    std::optional<QString> uploadError;
    // The render is already in the library at this point, so a failed upload is reported inside a
    // successful result and doesn't fail the call.
    if (json::isTrue(arguments, "upload") && !uid->isEmpty()) {
        try {
            auto uploading = _uploadOwnFile(item->path, QStringLiteral("video"), *uid);
            const UploadOutcome upload = co_await std::move(uploading);
            // Full storage arrives as a flag and not as an exception, and gets its own text
            // without the "upload failed" prefix.
            if (upload.storageFull) uploadError = QString::fromUtf8(kRenderStorageFull);
            else url = upload.url;
        } catch (const std::exception &e) {
            uploadError = QStringLiteral("upload failed: ") + QString::fromUtf8(e.what());
        }
    }

    Json result = Json::object();
    // At most one of url and uploadError is set; without a request to upload, both are left out.
    if (url) result["url"] = toStd(*url);
    if (uploadError) result["uploadError"] = toStd(*uploadError);
    result["tool"] = "render_composition";
    result["kind"] = "video";
    result["title"] = toStd(item->title);
    result["path"] = toStd(item->libraryPath);
    // path is the address within the library, and file is what QuarnholdPaths resolves it to.
    result["file"] = toStd(QuarnholdPaths::resolve(item->libraryPath));
    result["bytes"] = item->bytes;
    // Width, height and duration appear only when they were filed, so the result never shows a
    // made-up value.
    if (filing.width) result["width"] = *filing.width;
    if (filing.height) result["height"] = *filing.height;
    if (filing.durationMs) result["durationMs"] = *filing.durationMs;
    co_return DeviceToolResult::success(std::move(result));
}

} // namespace qh
