/*
 * Follows one media generation job through its document in generation_processes and turns what it
 * finds into a result Json for _handleMediaGenerationComplete or _settleMusicTakes. The listener
 * sends each snapshot one of three ways: existing documents are read by status and content, while
 * missing ones and stream errors go to the generated-media ledger first. For video tools the
 * social post drafts of the signed-in user are a further source. A separate one-shot re-check
 * reads the document, the ledger and the drafts in that order. Work is keyed by execution id, and
 * coroutines that use the controller after waiting test a QPointer first, since it can be gone by
 * then.
 */
#include <QDebug>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/search_agent_replay.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// Only the tool name is lowered, so marks have to be written in lower case. The match is on
// substrings: "Generate_Video_Clip" matches the mark "video".
bool processToolIs(const QString &toolName, std::initializer_list<const char *> marks) {
    const QString n = toolName.toLower();
    for (const char *m : marks)
        if (n.contains(QLatin1String(m))) return true;
    return false;
}

// The order of the keys is their priority, and a value of blanks counts as missing. With {"error":
// "  ", "message": "Quota"} and the keys error, error_message, message, the result is "Quota". An
// empty string means that no key had text.
QString processFirstText(const Json &map, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        const QString v = json::text(json::present(map, key)).trimmed();
        if (!v.isEmpty()) return v;
    }
    return {};
}

std::string processStd(const QString &s) { return s.toStdString(); }

platform::cloud::DocumentReference processRef(platform::cloud::CloudDb &db, const QString &executionId) {
    return db.collection(QStringLiteral("generation_processes")).doc(executionId);
}

// The first output of a task's outputs list, or null.
const Json *processFirstOutput(const Json &tasks, std::string_view task) {
    const Json *outputs = json::path(tasks, {task, "outputs"});
    if (!outputs || !outputs->is_array() || outputs->empty()) return nullptr;
    // The pointer leads into the caller's tasks value, so it may be used only while that value
    // lives. The element itself can be of any kind, which is why callers still test is_object().
    return &(*outputs)[0];
}

} // namespace

// ---- The generation-process document ----

void SearchAgentController::_startListeningToGenerationProcesses(const QString &executionId, const QString &toolName) {
    const QString key = QStringLiteral("gp_") + executionId;
    auto *db = AppCloud::db();
    // One listener per execution: a second call while the key is in the map does nothing. Without
    // a database no entry is made, so a later call can still subscribe.
    if (_mediaSubscriptions.count(key) || !db) return;
    // was-alive, draft fallback running
    auto flags = std::make_shared<std::pair<bool, bool>>(false, false);
    // The callbacks can fire after the controller is destroyed. They capture this guarded pointer
    // instead of a bare this and test it before touching a member.
    QPointer<SearchAgentController> self(this);
    _mediaSubscriptions[key] = processRef(*db, executionId)
                                   .onSnapshot(
                                       [self, executionId, toolName, flags](const platform::cloud::DocumentSnapshot &snap) {
                                           // Copies: handling may cancel this very listener.
                                           const QString id = executionId, tool = toolName;
                                           const auto f = flags;
                                           if (!self) return;
                                           if (!snap.exists()) {
                                               platform::fireAndForget(self->_onGenerationProcessMissing(id, tool, f),
                                                                       QStringLiteral("[media] missing process"));
                                               return;
                                           }
                                           // Set before the empty-data test, so even a document
                                           // without fields counts as seen.
                                           // _onGenerationProcessMissing reads the flag to choose
                                           // between one draft look-up and a series of them.
                                           f->first = true;
                                           const Json data = ThreadDocuments::toJson(snap.data());
                                           if (data.empty()) return;
                                           platform::fireAndForget(self->_onGenerationProcessSnapshot(id, tool, data),
                                                                   QStringLiteral("[media] process snapshot"));
                                       },
                                       [self, executionId, toolName](const platform::cloud::CloudException &e) {
                                           const QString id = executionId, tool = toolName;
                                           qDebug().noquote() << "[media] process stream of" << id << "ended:" << e.what();
                                           if (self)
                                               platform::fireAndForget(self->_onGenerationProcessError(id, tool),
                                                                       QStringLiteral("[media] process error"));
                                       });
}

// Strings are taken by value because a coroutine copies its parameters into its own frame.
// References to the listener's locals would dangle after the first suspension.
QCoro::Task<> SearchAgentController::_onGenerationProcessError(QString executionId, QString toolName) {
    QPointer<SearchAgentController> self(this);
    auto resolving = _tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool settled = co_await std::move(resolving);
    if (!self || settled) co_return;
    // Reached when the single ledger look-up did not settle the job. The retries run detached, so
    // this coroutine ends without waiting for them.
    platform::fireAndForget(_settleFromLedgerWhenReachable(executionId, toolName), QStringLiteral("[media] ledger retries"));
}

// Tries the ledger, then, for video tools, opens the draft listener and also polls the drafts
// itself. The shared flags belong to one subscription: first says the document once existed,
// second says a polling loop is running.
QCoro::Task<> SearchAgentController::_onGenerationProcessMissing(QString executionId, QString toolName,
                                                                 std::shared_ptr<std::pair<bool, bool>> flags) {
    QPointer<SearchAgentController> self(this);
    auto resolving = _tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool settled = co_await std::move(resolving);
    if (!self || settled) co_return;
    if (!processToolIs(toolName, {"video"})) co_return;  // later snapshots and the watchdog carry on
    _openResolvedDraftListener(executionId);
    // Another missing snapshot can arrive while the loop below sleeps. It gets as far as the
    // ledger and the draft listener but does not start a second loop. Exits that leave the
    // controller alive clear the flag again, so that a later snapshot can poll anew.
    if (flags->second) co_return;
    flags->second = true;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        flags->second = false;
        co_return;
    }
    // A document that existed was cleaned up after the work: its draft may still be filling in.
    static const QList<int> afterCleanup{0, 2, 5, 10, 20};
    static const QList<int> once{0};
    // The waits add up: a document that was seen before gets looks at about 0, 2, 7, 17 and 37
    // seconds, plus the time of the look-ups. One that was never seen gets a single look at once.
    for (int wait : flags->first ? afterCleanup : once) {
        if (wait > 0) co_await platform::sleep(std::chrono::seconds(wait));
        if (!self) co_return;
        // The job may have been finished or dropped by another path during the sleep. This leaves
        // with break rather than co_return so that the running flag is cleared below.
        if (!_pendingMediaGenerations.contains(executionId)) break;
        auto looking = _checkApprovalDraftForCompletedVideo(uid, executionId);
        const std::optional<Json> found = co_await std::move(looking);
        if (!self) co_return;
        if (found) {
            Json result = *found;
            // The draft look-up returns just the address, thumbnail and title, so the status and
            // type that the other results carry are added here.
            result["status"] = "completed";
            result["type"] = "video";
            platform::fireAndForget(_handleMediaGenerationComplete(executionId, toolName, std::move(result)),
                                    QStringLiteral("[media] draft delivery"));
            _cancelMediaGenerationTracking(executionId);
            flags->second = false;
            co_return;
        }
    }
    flags->second = false;
}

// The order of the tests decides what is delivered: failure, then the status gate, music video,
// music takes, a single song, an image, and last a video. Moving a branch changes the outcome for
// documents that hold several kinds of media, for example a song with its cover picture.
QCoro::Task<> SearchAgentController::_onGenerationProcessSnapshot(QString executionId, QString toolName, Json data) {
    // Runs before the status is looked at, so the placeholder also follows snapshots of jobs that
    // are still in progress or have failed.
    if (_isMusicToolName(toolName))
        platform::fireAndForget(_syncMusicLibraryPlaceholder(executionId, toolName, data),
                                QStringLiteral("[media] music placeholder"));
    const QString status = json::string(data, "status");
    if (SearchAgentReplay::isMediaFailedStatus(status)) {
        _handleMediaGenerationFailed(executionId, toolName, processFirstText(data, {"error", "error_message", "message"}));
        co_return;
    }
    // Completion is compared exactly: "Completed" is still waited on.
    if (status != QLatin1String("completed") && status != QLatin1String("ready_for_processing")) co_return;

    // Captures the parameters by reference, which holds because the lambda is used only inside
    // this coroutine's frame. Tracking is cancelled as soon as the delivery has been started,
    // without waiting for its end.
    const auto deliver = [this, &executionId, &toolName](Json result) {
        platform::fireAndForget(_handleMediaGenerationComplete(executionId, toolName, std::move(result)),
                                QStringLiteral("[media] process delivery"));
        _cancelMediaGenerationTracking(executionId);
    };

    const QString sceneListId = json::string(data, "scene_list_id");
    // Needs the exact status completed and a scene list id. A music video that is merely
    // ready_for_processing, or has no id, falls through to the general branches below.
    if (json::string(data, "type") == QLatin1String("music_video") && status == QLatin1String("completed") &&
        !sceneListId.isEmpty()) {
        QString title = json::string(data, "scene_list_title");
        if (title.isEmpty()) title = QStringLiteral("Music Video");
        // This branch does not go through deliver, so it updates the placeholder, cancels tracking
        // and saves by itself. A title of "Night Drive" shows "Night Drive is ready!", and an
        // empty one shows "Music Video is ready!".
        _upsertMediaToolPlaceholder(executionId, title + QStringLiteral(" is ready!"), QStringLiteral("completed"), toolName);
        const QVariantMap args{{QStringLiteral("sceneListId"), sceneListId},
                               {QStringLiteral("scene_list_title"), title},
                               {QStringLiteral("is_music_video"), true}};
        // A route callback set on the controller takes precedence; the global navigator is the
        // fallback. Both get the same arguments.
        if (openRoute)
            openRoute(QStringLiteral("/video-studio-editor"), args);
        else
            platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/video-studio-editor"), args),
                                    QStringLiteral("[media] video studio"));
        _cancelMediaGenerationTracking(executionId);
        // Saves only when a conversation is open and no local turn is live.
        if (_currentConversation && !_localTurnLive())
            platform::fireAndForget(_saveConversationAfterResponse(), QStringLiteral("[media] save after music video"));
        co_return;
    }

    QString image = json::string(data, "image_url");
    // Optionals keep "not set" apart from "set but empty". The tasks reader below fills only what
    // is still unset, so values from final_output win even when they are empty.
    std::optional<QString> songUrl, songCover, songTitle, taskCover, musicId;
    std::optional<double> duration;
    QString finalImage;
    if (const Json *fo = json::member(data, "final_output"); fo && fo->is_object()) {
        const QString musicUrl = json::string(*fo, "music_url");
        finalImage = json::string(*fo, "image_url");
        if (!musicUrl.isEmpty()) {
            songUrl = musicUrl;
            songCover = finalImage;  // an empty cover counts as set
            songTitle = json::optString(*fo, "title");
        }
        // The document's own image_url wins over the one in final_output. When final_output also
        // has a song, this picture is its cover, yet it is copied here all the same; the song
        // branch therefore has to come before the image branch.
        if (image.isEmpty() && !finalImage.isEmpty()) image = finalImage;
    }
    bool musicDetected = false;
    bool imageFromTasks = false;
    QList<Json> takes;
    const QString tasksText = json::string(data, "tasks");
    if (!tasksText.isEmpty()) {
        // With exceptions turned off, broken text gives a discarded value that is not an object.
        // readTasks then returns false, a line is logged, and handling goes on with what the
        // document itself offered.
        const Json tasks = Json::parse(tasksText.toStdString(), nullptr, /*allow_exceptions=*/false);
        // Reading stops at the first part of the wrong kind; what was read stands.
        const auto readTasks = [&]() -> bool {
            if (!tasks.is_object()) return false;
            const Json *imageOutputs = json::path(tasks, {"image", "outputs"});
            if (imageOutputs && !imageOutputs->is_array()) return false;
            if (imageOutputs && !imageOutputs->empty()) {
                const Json *sel = json::path(tasks, {"image", "selected_output"});
                if (sel && !sel->is_null() && !sel->is_number_integer()) return false;
                // A missing or null selection means the first output, and so does an index out of
                // range. With three outputs, 2 picks the third, while 3 and -1 both pick the
                // first. A selection of another kind, such as "2" or 1.5, has already stopped the
                // reading.
                qint64 chosen = sel && sel->is_number_integer() ? sel->get<qint64>() : 0;
                if (chosen < 0 || chosen >= qint64(imageOutputs->size())) chosen = 0;
                const Json &out = (*imageOutputs)[size_t(chosen)];
                if (!out.is_object()) return false;
                taskCover = json::string(out, "url");
            }
            const Json *musicOutputs = json::path(tasks, {"music", "outputs"});
            if (musicOutputs && !musicOutputs->is_array()) return false;
            if (musicOutputs && !musicOutputs->empty()) {
                const Json &first = (*musicOutputs)[0];
                if (!first.is_object()) return false;
                musicDetected = true;
                // Every output is kept as a take, not just the first, because _settleMusicTakes
                // receives the whole list.
                for (const Json &o : *musicOutputs) takes.append(o);
                if (!songUrl) songUrl = processFirstText(first, {"url", "audio_url"});
                // Skipped when final_output had a music_url, even if its image_url was empty,
                // since songCover then already holds an empty string.
                if (!songCover) songCover = json::string(first, "image_url");
                if (!songTitle) songTitle = json::optString(first, "title");
                if (const Json *d = json::present(first, "duration"); d && d->is_number()) duration = d->get<double>();
                musicId = json::optString(first, "id");
            }
            // Beside music outputs, the image outputs serve as cover art and must not be delivered
            // as a picture of their own. An image already found on the document or in final_output
            // also keeps this from running.
            if (!musicDetected && imageOutputs && !imageOutputs->empty() && image.isEmpty()) {
                const QString first = json::string((*imageOutputs)[0], "url");
                if (!first.isEmpty()) {
                    deliver({{"status", "completed"}, {"image_url", processStd(first)}, {"type", "image"}});
                    imageFromTasks = true;
                }
            }
            return true;
        };
        if (!readTasks()) qDebug().noquote() << "[media] malformed tasks of" << executionId;
        // The co_return has to stand here because a return inside the lambda ends only the lambda.
        // The flag tells that the image has been delivered, so nothing further down may deliver
        // again.
        if (imageFromTasks) co_return;
    }

    if (musicDetected && status != QLatin1String("completed")) co_return;  // ready_for_processing is not enough for music
    if (musicDetected && !takes.isEmpty()) {
        // Takes are settled without deliver, so this path makes its own claim on the execution and
        // stops if it is refused. A further completed snapshot can arrive while the settling below
        // is suspended.
        if (!_claimMediaDelivery(executionId)) co_return;
        // The first non-empty cover wins: the chosen image output, then the song's cover, then the
        // image of final_output. If the first two are empty or unset and the last is "c.png", that
        // is used; if it is empty too, the cover is reset so that _settleMusicTakes sees no cover
        // instead of an empty one.
        std::optional<QString> cover = taskCover && !taskCover->isEmpty() ? taskCover
                                       : songCover && !songCover->isEmpty() ? songCover
                                                                            : std::optional<QString>(finalImage);
        if (cover && cover->isEmpty()) cover.reset();
        auto settling = _settleMusicTakes(executionId, takes, cover);
        // No member is used after this await, so no guarded pointer is needed here. Code added
        // below it that touches the controller would need one.
        co_await std::move(settling);
        co_return;
    }
    if (songUrl && !songUrl->isEmpty()) {
        Json result = {{"status", "completed"},
                       {"audio_url", processStd(*songUrl)},
                       {"cover_url", processStd(songCover.value_or(QString()))},
                       {"tasks", processStd(tasksText)},
                       {"type", "music"}};
        if (songTitle) result["title"] = processStd(*songTitle);
        if (duration) result["duration"] = *duration;
        if (musicId) result["music_id"] = processStd(*musicId);
        deliver(std::move(result));
        co_return;
    }
    if (!image.isEmpty()) {
        deliver({{"status", "completed"}, {"image_url", processStd(image)}, {"type", "image"}});
        co_return;
    }
    // A video.
    QString videoUrl = json::string(data, "video_url");
    QString thumbnail = json::string(data, "thumbnail_url");
    if (!tasksText.isEmpty()) {
        // Parsed again because the earlier tree was local to its block. The address is sought in
        // the document, then in tasks.video.video_url, then in the first output under url and
        // video_url.
        const Json tasks = Json::parse(tasksText.toStdString(), nullptr, /*allow_exceptions=*/false);
        const Json *video = json::member(tasks, "video");
        const Json *firstOut = processFirstOutput(tasks, "video");
        bool fromOutputs = false;
        if (videoUrl.isEmpty() && video && video->is_object()) {
            videoUrl = json::string(*video, "video_url");
            if (videoUrl.isEmpty() && firstOut && firstOut->is_object()) {
                videoUrl = processFirstText(*firstOut, {"url", "video_url"});
                // Records that the address came from the first output. This limits that output's
                // thumbnail to its own video, and it also guarantees that firstOut is a non-null
                // object where it is dereferenced below.
                fromOutputs = !videoUrl.isEmpty();
            }
        }
        if (thumbnail.isEmpty() && video && video->is_object()) thumbnail = json::string(*video, "thumbnail_url");
        if (thumbnail.isEmpty() && fromOutputs) thumbnail = json::string(*firstOut, "thumbnail_url");
    }
    if (videoUrl.isEmpty()) {
        // A completed document without an address may have its video in the draft, so that is
        // listened to. For ready_for_processing nothing is opened and a later snapshot is awaited.
        if (status == QLatin1String("completed")) _openResolvedDraftListener(executionId);
        co_return;
    }
    deliver({{"status", "completed"},
             {"video_url", processStd(videoUrl)},
             {"thumbnail_url", processStd(thumbnail)},
             {"tasks", processStd(tasksText)},
             {"type", "video"}});
}

// ---- The re-check of one execution ----

QCoro::Task<bool> SearchAgentController::_checkReviewsForCompletedVideo(QString executionId, QString toolName) {
    // Returns true once a delivery has been started or the ledger has settled the job, and false
    // when nothing was found, no user or database is at hand, or the controller is gone. Unlike
    // the snapshot handler, the deliver lambda here does not cancel tracking.
    QPointer<SearchAgentController> self(this);
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return false;
    const bool imageOrMusic = processToolIs(toolName, {"image", "music", "audio"});
    const bool video = processToolIs(toolName, {"video"});
    const auto deliver = [this, &executionId, &toolName](Json result) {
        platform::fireAndForget(_handleMediaGenerationComplete(executionId, toolName, std::move(result)),
                                QStringLiteral("[media] re-check delivery"));
    };
    // A tool whose name has none of these marks skips the document and goes straight to the
    // ledger.
    if (imageOrMusic || video) {
        try {
            auto reading = processRef(*db, executionId).get();
            const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
            if (!self) co_return false;
            // A missing document becomes an empty object, so its status reads as empty and the
            // block below is passed over without a separate branch.
            const Json data = snap.exists() ? ThreadDocuments::toJson(snap.data()) : Json::object();
            const QString status = json::string(data, "status");
            if (snap.exists() && data.empty()) qDebug().noquote() << "[media] process of" << executionId << "has no data";
            if (status == QLatin1String("completed") || status == QLatin1String("ready_for_processing")) {
                const QString image = json::string(data, "image_url");
                const QString docVideo = json::string(data, "video_url");
                const QString docThumb = json::string(data, "thumbnail_url");
                const QString tasksText = json::string(data, "tasks");
                // Declared outside the parsing block because the pointers into tasks die with it;
                // these strings keep copies of what was read.
                QString songUrl, songCover, taskVideo, taskThumb;
                if (!tasksText.isEmpty()) {
                    const Json tasks = Json::parse(tasksText.toStdString(), nullptr, /*allow_exceptions=*/false);
                    if (!tasks.is_object()) qDebug().noquote() << "[media] malformed tasks of" << executionId;
                    if (const Json *m = processFirstOutput(tasks, "music"); m && m->is_object()) {
                        songUrl = processFirstText(*m, {"url", "audio_url"});
                        songCover = json::string(*m, "image_url");
                    }
                    const Json *v = json::member(tasks, "video");
                    const Json *vOut = processFirstOutput(tasks, "video");
                    if (v && v->is_object()) {
                        taskVideo = json::string(*v, "video_url");
                        if (taskVideo.isEmpty() && vOut && vOut->is_object())
                            taskVideo = processFirstText(*vOut, {"url", "video_url"});
                        taskThumb = json::string(*v, "thumbnail_url");
                        if (taskThumb.isEmpty() && vOut && vOut->is_object()) taskThumb = json::string(*vOut, "thumbnail_url");
                    }
                    if (const Json *i = processFirstOutput(tasks, "image"); i && i->is_object() && image.isEmpty()) {
                        const QString first = json::string(*i, "url");
                        if (!first.isEmpty()) {
                            deliver({{"status", "completed"}, {"image_url", processStd(first)}, {"type", "image"}});
                            co_return true;
                        }
                    }
                }
                if (!image.isEmpty()) {
                    deliver({{"status", "completed"}, {"image_url", processStd(image)}, {"type", "image"}});
                    co_return true;
                }
                // The document's address wins over the one in tasks, and the tool must be a video
                // tool for it to count. The thumbnail falls back separately, so a document video
                // may be paired with a thumbnail from tasks.
                const QString videoUrl = docVideo.isEmpty() ? taskVideo : docVideo;
                if (!videoUrl.isEmpty() && video) {
                    deliver({{"status", "completed"},
                             {"video_url", processStd(videoUrl)},
                             {"thumbnail_url", processStd(docThumb.isEmpty() ? taskThumb : docThumb)},
                             {"tasks", processStd(tasksText)},
                             {"type", "video"}});
                    co_return true;
                }
                if (!songUrl.isEmpty()) {
                    deliver({{"status", "completed"},
                             {"audio_url", processStd(songUrl)},
                             {"cover_url", processStd(songCover)},
                             {"tasks", processStd(tasksText)},
                             {"type", "music"}});
                    co_return true;
                }
            }
        } catch (const std::exception &e) {
            // A failed read is only logged. The ledger and, for video tools, the draft still get
            // their turn below.
            qDebug().noquote() << "[media] process read of" << executionId << "failed:" << e.what();
        }
    }
    // Tested again because control also arrives here from the catch block, where the await may
    // have resumed after the controller was destroyed.
    if (!self) co_return false;
    auto resolving = _tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool settled = co_await std::move(resolving);
    if (!self) co_return false;
    if (settled) co_return true;
    // The drafts come last and only for video tools, after both the document and the ledger gave
    // no result.
    if (video) {
        auto looking = _checkApprovalDraftForCompletedVideo(uid, executionId);
        const std::optional<Json> found = co_await std::move(looking);
        if (!self) co_return false;
        if (found) {
            Json result = *found;
            result["status"] = "completed";
            result["type"] = "video";
            deliver(std::move(result));
            co_return true;
        }
    }
    co_return false;
}

// Uses no member of the controller, so it keeps no guarded pointer; callers test theirs after
// awaiting it. An empty optional stands for no draft, a draft without an address and a failed
// query alike.
QCoro::Task<std::optional<Json>> SearchAgentController::_checkApprovalDraftForCompletedVideo(QString uid,
                                                                                            QString executionId) {
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return std::nullopt;
    try {
        const auto drafts =
            db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("social_post_drafts"));
        // Tried in this order, one query at a time, until one returns a draft. The first two
        // fields hold a single id, while the last two are lists that must contain it.
        const std::pair<const char *, const char *> lookups[] = {{"executionId", "=="},
                                                                 {"execution_id", "=="},
                                                                 {"pending_execution_ids", "array-contains"},
                                                                 {"resolved_execution_ids", "array-contains"}};
        std::optional<Json> draft;
        for (const auto &[field, op] : lookups) {
            auto querying = drafts.where(QString::fromLatin1(field), QString::fromLatin1(op), executionId).limit(1).get();
            const platform::cloud::QuerySnapshot snap = co_await std::move(querying);
            if (!snap.empty()) {
                draft = ThreadDocuments::toJson(snap.docs().front().data());
                break;
            }
        }
        if (!draft) co_return std::nullopt;
        const QString url = processFirstText(*draft, {"video_url", "media_url", "generated_video_url"});
        // The first draft found decides: if it has no address yet, the remaining fields are not
        // queried. The polling in _onGenerationProcessMissing can look again after its next wait.
        if (url.isEmpty()) co_return std::nullopt;
        // The draft's content stands in for a missing title, and a fixed text for both.
        QString title = processFirstText(*draft, {"title", "content"});
        if (title.isEmpty()) title = QStringLiteral("Generated Video");
        co_return Json{{"video_url", processStd(url)},
                       {"thumbnail_url", processStd(processFirstText(*draft, {"thumbnail_url", "thumbnailUrl"}))},
                       {"title", processStd(title)}};
    } catch (const std::exception &e) {
        // Errors end here as "not found", so a failed query does not break the caller's polling
        // loop, which goes on to its next wait.
        qDebug().noquote() << "[media] draft look-up of" << executionId << "failed:" << e.what();
        co_return std::nullopt;
    }
}

} // namespace qh
