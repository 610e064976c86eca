/*
 * Carries a finished image, video or song from its generation execution into the chat thread that
 * asked for it. A finder reports either raw result data, which is normalised into one media event,
 * or an execution id to look up in the signed-in user's generated-media ledger, which yields the
 * same kind of data or a list of song takes. The set of delivered execution ids is the gate
 * between competing finders: whoever claims an id first does the work. The event then goes to the
 * live view and stored messages of the open thread, or straight into storage when its owner is
 * another thread. After a reload, stored tool calls that still look unfinished are checked once
 * and then followed again.
 */
#include <QDebug>
#include <QPointer>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/controller/media_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/music/music_service.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {

// Matches marks as substrings of the lowercased tool name, so the marks themselves must be
// lowercase: Generate_Image matches image, while a mark written Image would match nothing.
bool deliveryToolIs(const QString &toolName, std::initializer_list<const char *> marks) {
    const QString n = toolName.toLower();
    for (const char *m : marks)
        if (n.contains(QLatin1String(m))) return true;
    return false;
}

// The first of keys holding a non-empty string.
QString deliveryText(const Json &map, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        // An empty value counts the same as a missing key, so the order of the keys is their
        // priority. With audio_url empty and music_url set, the second is returned.
        const QString v = json::string(map, key);
        if (!v.isEmpty()) return v;
    }
    return {};
}

// Accepts JSON numbers and nothing else; a number written as text yields no value. Returning an
// optional keeps a real 0 apart from an absent field, which the fallback chains of the callers
// rely on.
std::optional<double> deliveryNumber(const Json &map, std::string_view key) {
    const Json *v = json::present(map, key);
    if (v && v->is_number()) return v->get<double>();
    return std::nullopt;
}

// A map given as a map or as the JSON text of one; empty otherwise.
Json deliveryObject(const Json *value) {
    if (!value) return Json::object();
    return media_rules::parseMetadata(*value).value_or(Json::object());
}

// Turns an empty string into no value, so that fallback chains can test the optional alone and
// move on to the next source.
std::optional<QString> nonEmpty(const QString &s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// The ledger entry lives at users/uid/generated_media/executionId, so the execution id is itself
// the document key. Both callers return early on an empty uid before building this path.
platform::cloud::DocumentReference ledgerRef(platform::cloud::CloudDb &db, const QString &uid, const QString &executionId) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("generated_media")).doc(executionId);
}

// Stored events may spell the key in snake case or camel case. An execution_id that is blank after
// trimming falls through to executionId, and the result is empty when neither holds text.
QString storedEventId(const Json &event) {
    const QString a = json::text(json::present(event, "execution_id")).trimmed();
    return a.isEmpty() ? json::text(json::present(event, "executionId")).trimmed() : a;
}

} // namespace

// ---- Delivering finished media ----

bool SearchAgentController::_claimMediaDelivery(const QString &executionId) {
    // Without an id two deliveries cannot be told apart, so such media is let through and nothing
    // is recorded. For an id such as x1 the first call returns true and the second false.
    if (executionId.isEmpty()) return true;
    if (_deliveredMediaExecutions.contains(executionId)) return false;
    _deliveredMediaExecutions.insert(executionId);
    return true;
}

// Works in four steps: claim the execution, reduce the differing result shapes to one url with
// optional extras, build the event, then route it by owning thread. The parameters are taken by
// value because the coroutine outlives the caller's expression at its first wait, and self is
// tested after waits because the controller may be destroyed meanwhile.
QCoro::Task<> SearchAgentController::_handleMediaGenerationComplete(QString executionId, QString toolName, Json data) {
    QPointer<SearchAgentController> self(this);
    // The first finder wins; the owner is read now, before any wait, so that a finder that
    // cancels tracking right after does not change where the media goes.
    if (!_claimMediaDelivery(executionId)) co_return;
    const std::optional<QString> owner = mediaOwnerOf(executionId);

    QString kind = json::string(data, "type");
    // An explicit type wins; the tool name is consulted when it is missing or empty, and the first
    // match in the chain decides. A kind of unknown skips the three lookups below, takes its url
    // from metadata or the plain url field, and ends up with the image title.
    if (kind.isEmpty()) {
        kind = QStringLiteral("unknown");
        if (deliveryToolIs(toolName, {"image"}))
            kind = QStringLiteral("image");
        else if (deliveryToolIs(toolName, {"music", "audio"}))
            kind = QStringLiteral("music");
        else if (deliveryToolIs(toolName, {"video"}))
            kind = QStringLiteral("video");
    }
    // Kept as a local value for the whole method, because the pointers taken below (outs, video,
    // sel, songs) point into it.
    const Json tasks = deliveryObject(json::member(data, "tasks"));
    std::optional<QString> title = json::optString(data, "title");
    QString url;
    std::optional<QString> cover, musicId;
    std::optional<double> duration;
    QStringList takes;

    if (kind == QLatin1String("image")) {
        url = json::string(data, "image_url");
        // Collects every image of the batch, leaving out blank urls. The next two lines make url
        // and takes fill each other: two outputs and no image_url give the first output as url,
        // while an image_url without outputs gives a single take.
        if (const Json *outs = json::path(tasks, {"image", "outputs"}); outs && outs->is_array())
            for (const Json &o : *outs)
                if (const QString u = json::string(o, "url").trimmed(); !u.isEmpty()) takes.append(u);
        if (url.isEmpty() && !takes.isEmpty()) url = takes.first();
        if (takes.isEmpty() && !url.isEmpty()) takes = {url};
    } else if (kind == QLatin1String("video")) {
        url = json::string(data, "video_url");
        // Searches from the most direct place to the deepest: the top-level field, then the video
        // task, then the first output of that task.
        if (url.isEmpty()) {
            if (const Json *video = json::member(tasks, "video"); video && video->is_object()) {
                url = json::string(*video, "video_url");
                const Json *outs = json::member(*video, "outputs");
                if (url.isEmpty() && outs && outs->is_array() && !outs->empty())
                    url = deliveryText((*outs)[0], {"url", "video_url"});
            }
        }
    } else if (kind == QLatin1String("music")) {
        url = deliveryText(data, {"audio_url", "music_url"});
        cover = nonEmpty(deliveryText(data, {"image_url", "cover_url"}));
        duration = deliveryNumber(data, "duration");
        musicId = nonEmpty(deliveryText(data, {"music_id", "id"}));
        // An image task replaces any cover read from the top level, since its selected output says
        // which picture was picked. If that output has no url the cover becomes empty again, and
        // the later fallbacks may fill it.
        if (const Json *outs = json::path(tasks, {"image", "outputs"}); outs && outs->is_array() && !outs->empty()) {
            const Json *sel = json::path(tasks, {"image", "selected_output"});
            qint64 chosen = sel && sel->is_number_integer() ? sel->get<qint64>() : 0;
            // An index outside the list falls back to the first image: with three outputs, 2 picks
            // the last one, while 3 or -1 picks the first.
            if (chosen < 0 || chosen >= qint64(outs->size())) chosen = 0;
            cover = nonEmpty(json::string((*outs)[size_t(chosen)], "url"));
        }
        const Json *songs = json::path(tasks, {"music", "outputs"});
        if (songs && songs->is_array() && !songs->empty()) {
            const Json &first = (*songs)[0];
            const Json meta = deliveryObject(json::member(first, "metadata"));
            // The first song fills gaps and does not override: a value already found in data
            // stays, and the song's own metadata is consulted after its direct fields. Of these,
            // the cover is the one handed on to the settling call below.
            if (url.isEmpty()) {
                url = json::string(first, "url");
                if (url.isEmpty()) url = json::string(meta, "audio_url");
            }
            if (!title) title = json::optString(first, "title");
            if (!cover) cover = nonEmpty(deliveryText(first, {"image_url"}));
            if (!cover) cover = nonEmpty(json::string(meta, "image_url"));
            if (!duration) duration = deliveryNumber(first, "duration");
            if (!musicId) musicId = json::optString(first, "id");
            // All songs are passed on as takes, not just the first. This branch ends the method,
            // so the event building, routing and cleanup further down serve music when tasks list
            // no song outputs.
            QList<Json> songTakes;
            for (const Json &o : *songs) songTakes.append(o);
            std::optional<QString> style = media_rules::optionalString(json::present(data, "genre"));
            if (!style) style = media_rules::optionalString(json::present(data, "style"));
            auto settling = _settleMusicTakes(executionId, songTakes, cover, json::optString(data, "description"),
                                              std::nullopt, style);
            co_await std::move(settling);
            co_return;
        }
    }

    const Json meta = deliveryObject(json::member(data, "metadata"));
    // Last places to look, shared by all kinds: the metadata map, then a plain url. They are
    // reached when the lookups for the kind found nothing.
    if (url.isEmpty()) url = deliveryText(meta, {"image_url", "video_url", "audio_url", "url"});
    if (url.isEmpty()) url = json::string(data, "url");
    if (url.isEmpty()) {
        // The id stays delivered: a later finder of the same execution changes nothing.
        _handleMediaGenerationFailed(executionId, toolName, MediaUrlMissing);
        co_return;
    }

    if (kind == QLatin1String("music")) {
        // A cover can still be missing here even if data holds one, because an image task whose
        // chosen output lacks a url cleared it above. Reading data again brings it back.
        if (!cover) cover = nonEmpty(deliveryText(data, {"image_url", "cover_url"}));
        if (!cover) cover = nonEmpty(json::string(meta, "image_url"));
        if (!duration) duration = deliveryNumber(data, "duration");
        if (!musicId) musicId = nonEmpty(deliveryText(data, {"music_id", "id"}));
    } else if (kind == QLatin1String("video")) {
        // For a video the cover is its thumbnail, searched in data, then metadata, then the video
        // task.
        cover = nonEmpty(deliveryText(data, {"thumbnail_url", "thumbnailUrl", "image_url"}));
        if (!cover) cover = nonEmpty(json::string(meta, "thumbnail_url"));
        if (!cover) cover = nonEmpty(json::string(json::valueOf(tasks, "video"), "thumbnail_url"));
        duration = deliveryNumber(data, "duration");
        if (!duration) duration = deliveryNumber(meta, "duration");
        musicId.reset();
    } else {
        cover.reset();
        duration.reset();
        musicId.reset();
    }
    std::optional<QString> reviewId = nonEmpty(json::string(data, "review_id"));
    if (!reviewId) reviewId = nonEmpty(json::string(meta, "review_id"));

    std::optional<Json> context;
    // Images carry a card with the prompt and takes. Reading the ledger for it is a wait, so the
    // controller may be gone afterwards; a missing or unreadable entry gives an empty card and
    // delivery goes on with what data holds.
    if (kind == QLatin1String("image")) {
        auto reading = _imageCardFromLedger(executionId);
        Json card = co_await std::move(reading);
        if (!self) co_return;
        QString prompt = json::string(card, "prompt");
        if (prompt.isEmpty()) prompt = json::string(data, "prompt").trimmed();
        card["cardKind"] = "image-gen";
        card["takeIndex"] = 0;
        // When the url came from metadata, takes is empty; the count is then raised from 0 to 1
        // and the list below holds that one url, so count and list agree.
        card["takeCount"] = std::max<qsizetype>(1, takes.size());
        Json list = Json::array();
        for (const QString &t : takes.isEmpty() ? QStringList{url} : takes) list.push_back(t.toStdString());
        card["takes"] = list;
        card["executionId"] = executionId.toStdString();
        if (!prompt.isEmpty()) card["prompt"] = prompt.toStdString();
        context = card;
    }
    // Filled in late so that the earlier lookups could still tell a missing title from a given
    // one.
    if (!title) {
        title = kind == QLatin1String("music")   ? QStringLiteral("Generated Music")
                : kind == QLatin1String("video") ? QStringLiteral("Generated Video")
                                                 : QStringLiteral("Generated Image");
    }
    auto event = std::make_shared<MediaGeneratedEvent>(title, kind, url);
    event->context = context;
    event->description = json::optString(data, "description");
    event->coverUrl = cover;
    event->duration = duration;
    event->musicId = musicId;
    event->executionId = nonEmpty(executionId);
    event->reviewId = reviewId;

    if (kind == QLatin1String("music")) {
        std::optional<QString> songStyle = media_rules::optionalString(json::present(data, "genre"));
        if (!songStyle) songStyle = media_rules::optionalString(json::present(data, "style"));
        // The title from data is passed separately from the display title, which may be a default
        // such as Generated Music. Registering the track does not depend on which thread is open.
        MusicService::completeExecutionTracks(
            executionId, {_agentMusicTrack(executionId, 0, url, json::optString(data, "title"),
                                           title.value_or(QStringLiteral("Generated Music")), cover, songStyle, duration,
                                           musicId)});
    }

    // Built after the ledger wait, so that events which arrived in the live list meanwhile are
    // kept. The result is a new list; it reaches the view in the branches that concern the open
    // thread.
    const EventList list = _withDeliveredMedia(_live->_streamingEvents, executionId, event);
    Json stored = event->toJson();
    stored["timestamp"] = platform::text::isoLocal(platform::now()).toStdString();

    // The open thread is read now, whereas the owner was read before the waits. With owner A and A
    // open, the view and the stored turn are updated; with owner A and B open, A is changed in
    // storage; with no owner, the media goes to the open thread; with neither, it is stored in no
    // thread.
    const std::optional<QString> open =
        _currentConversation ? std::optional<QString>(_currentConversation->id) : std::nullopt;
    if (owner && thread_rules::isSameThread(owner, open)) {
        _live->setStreamingEvents(list);
        if (_live->_currentResponse) {
            // The response is copied, extended and set again, so the change goes through the
            // setter. Images are the one kind it lists.
            SearchAgentResponse response = *_live->_currentResponse;
            if (kind == QLatin1String("image"))
                response.images.append(ImageResult{url, QStringLiteral("generated"), title});
            _live->setCurrentResponse(response);
        }
        // A storage error is logged and swallowed here, so the media stays visible in the live
        // view and the cleanup at the end still runs.
        try {
            auto persisting = _persistMediaToOwningTurn(executionId, stored);
            co_await std::move(persisting);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[media] storing" << executionId << "failed:" << e.what();
        }
        if (!self) co_return;
    } else if (!owner && open) {
        _live->setStreamingEvents(list);
        auto persisting = _persistMediaToOwningTurn(executionId, stored);
        co_await std::move(persisting);
        if (!self) co_return;
    } else if (owner) {
        // Not awaited: loading and saving another thread goes on by itself while tracking of this
        // execution is cleaned up. The task holds its own copy of the thread id and shares the
        // event.
        platform::fireAndForget(_updateConversationWithMediaDirectly(*owner, event),
                                QStringLiteral("[media] store in another thread"));
    }
    _cleanupMediaGenerationListener(executionId);
}

// ---- The generated-media ledger ----

QCoro::Task<bool> SearchAgentController::_tryResolveFromGeneratedMediaLedger(QString executionId, QString toolName) {
    // Returns true when the execution needs no more looking up: it failed, was handed on for
    // delivery, or its music was claimed by another finder. False means no usable answer yet (no
    // user or database, no entry, no url, or a read error), so the caller may try again.
    QPointer<SearchAgentController> self(this);
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return false;
    try {
        auto reading = ledgerRef(*db, uid, executionId).get();
        const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
        if (!self || !snap.exists()) co_return false;
        const Json entry = ThreadDocuments::toJson(snap.data());
        // Failure is checked before the url, so a failed entry is reported even if it carries one.
        // Other statuses are not inspected; a non-empty url is what marks the media as finished.
        if (json::string(entry, "status").toLower() == QLatin1String("failed")) {
            _handleMediaGenerationFailed(executionId, toolName, json::optString(entry, "error_message"));
            co_return true;
        }
        const QString url = json::string(entry, "url");
        if (url.isEmpty()) co_return false;
        const QString type = json::string(entry, "type");
        if (type == QLatin1String("music")) {
            // Another finder settled it already, or is settling it now.
            if (!_claimMediaDelivery(executionId)) co_return true;
            // The main url comes first and a variant equal to it is skipped: url a with variants
            // a, b and a blank gives a, b.
            QStringList urls{url};
            if (const Json *variants = json::member(entry, "variant_urls"); variants && variants->is_array())
                for (const Json &v : *variants)
                    if (v.is_string())
                        if (const QString u = QString::fromStdString(v.get<std::string>()).trimmed();
                            !u.isEmpty() && u != url)
                            urls.append(u);
            const std::optional<double> duration = deliveryNumber(entry, "duration_seconds");
            const QString title = json::string(entry, "title").trimmed();
            const QString musicId = json::string(entry, "music_id").trimmed();
            QList<Json> takes;
            for (qsizetype i = 0; i < urls.size(); ++i) {
                Json take = {{"url", urls[i].toStdString()}};
                if (!title.isEmpty()) take["title"] = title.toStdString();
                // The entry has a single duration and a single music id, so they go to the first
                // take; the title is shared by all takes.
                if (i == 0 && duration) take["duration"] = *duration;
                if (i == 0 && !musicId.isEmpty()) take["id"] = musicId.toStdString();
                takes.append(take);
            }
            QString style = json::string(entry, "style_tags").trimmed();
            if (style.isEmpty()) style = json::string(entry, "style").trimmed();
            auto settling = _settleMusicTakes(executionId, takes, nonEmpty(json::string(entry, "cover_url").trimmed()),
                                              nonEmpty(json::string(entry, "prompt").trimmed()),
                                              nonEmpty(json::string(entry, "suno_prompt").trimmed()), nonEmpty(style));
            co_await std::move(settling);
            // Still true although the controller is gone: the takes were settled, and a false
            // would tell the caller to look again.
            if (!self) co_return true;
            _cancelMediaGenerationTracking(executionId);
            co_return true;
        }
        // Images and videos are not claimed here, unlike music above.
        // _handleMediaGenerationComplete makes the claim itself and would return at once if the id
        // had already been taken.
        Json delivery = {{"status", "completed"}, {"type", type.toStdString()}};
        if (const QString p = json::string(entry, "prompt").trimmed(); !p.isEmpty()) delivery["prompt"] = p.toStdString();
        if (const QString t = json::string(entry, "title").trimmed(); !t.isEmpty()) delivery["title"] = t.toStdString();
        // video_url and image_url are the keys that _handleMediaGenerationComplete looks up first
        // for those two types.
        delivery[type == QLatin1String("video") ? "video_url" : "image_url"] = url.toStdString();
        // A QCoro task runs at once up to its first wait, so the claim and the owner lookup are
        // done before the tracking is cancelled on the next statement. Cancelling first could lose
        // the owner.
        platform::fireAndForget(_handleMediaGenerationComplete(executionId, toolName, std::move(delivery)),
                                QStringLiteral("[media] ledger delivery"));
        _cancelMediaGenerationTracking(executionId);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[media] ledger read of" << executionId << "failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<> SearchAgentController::_settleFromLedgerWhenReachable(QString executionId, QString toolName) {
    QPointer<SearchAgentController> self(this);
    // The pauses grow and add up: leaving aside the time of the reads, the ledger is tried about
    // 2, 6, 14, 29, 59 and 119 seconds after the start. After the sixth try the loop ends without
    // reporting a failure.
    for (int wait : {2, 4, 8, 15, 30, 60}) {
        co_await platform::sleep(std::chrono::seconds(wait));
        // An id no longer pending was settled or dropped elsewhere during the pause, so another
        // read would be pointless.
        if (!self || !_pendingMediaGenerations.contains(executionId)) co_return;
        auto resolving = _tryResolveFromGeneratedMediaLedger(executionId, toolName);
        const bool settled = co_await std::move(resolving);
        if (!self || settled) co_return;
    }
}

// Gathers optional extras for an image card; fields missing from the entry are left out instead of
// being stored empty. It touches no member of the controller after its wait, so it needs no
// lifetime guard.
QCoro::Task<Json> SearchAgentController::_imageCardFromLedger(QString executionId) {
    const QString uid = SignedInUser::uid();
    auto *db = AppCloud::db();
    Json card = Json::object();
    if (uid.isEmpty() || !db || executionId.isEmpty()) co_return card;
    try {
        auto reading = ledgerRef(*db, uid, executionId).get();
        const platform::cloud::DocumentSnapshot snap = co_await std::move(reading);
        const Json entry = snap.exists() ? ThreadDocuments::toJson(snap.data()) : Json::object();
        if (const QString p = json::string(entry, "prompt").trimmed(); !p.isEmpty()) card["prompt"] = p.toStdString();
        Json refs = Json::array();
        if (const Json *r = json::member(entry, "reference_urls"); r && r->is_array())
            for (const Json &v : *r)
                if (v.is_string()) refs.push_back(v);
        if (!refs.empty()) card["references"] = refs;
        if (const QString a = json::string(entry, "aspect_ratio").trimmed(); !a.isEmpty())
            card["aspectRatio"] = a.toStdString();
        const Json *edit = json::member(entry, "is_edit");
        // Accepts the flag as a boolean or as the exact text true; otherwise the key is left off
        // the card.
        if (json::isTrue(edit) || (edit && edit->is_string() && edit->get<std::string>() == "true")) card["isEdit"] = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[media] image card of" << executionId << "unreadable:" << e.what();
        // Returns a fresh empty object, so a card half filled before the error is not used.
        co_return Json::object();
    }
    co_return card;
}

// ---- Media in stored messages ----

QCoro::Task<bool> SearchAgentController::_patchExecutionEventInConversation(QString executionId, QString status,
                                                                            std::optional<Json> mediaEvent,
                                                                            std::optional<QString> preview) {
    // True means that a stored call for this execution was found and the conversation saved. No
    // open conversation, no match and a thrown error all give false.
    if (!_currentConversation || _currentConversation->messages.isEmpty()) co_return false;
    try {
        const auto patched = media_rules::patchExecutionInMessages(_currentConversation->messages, executionId, mediaEvent, status, preview);
        if (!patched) co_return false;
        // Memory and view are updated before the save, so the finished media shows without waiting
        // for storage and stays shown if saving fails.
        setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), *patched));
        emit updated();
        auto saving = AgentChatStorageService::saveConversation(*_currentConversation);
        co_await std::move(saving);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[media] patching" << executionId << "failed:" << e.what();
        co_return false;
    }
}

// Tries to patch the stored call first, and falls back to writing the live events. Callers must
// therefore have set the live event list beforehand, as both branches of the delivery do.
QCoro::Task<> SearchAgentController::_persistMediaToOwningTurn(QString executionId, Json storedMedia) {
    QPointer<SearchAgentController> self(this);
    auto patching = _patchExecutionEventInConversation(executionId, QStringLiteral("completed"), storedMedia);
    const bool patched = co_await std::move(patching);
    if (!self || patched) co_return;
    // No stored call matched (the reply is not stored yet): the live events go onto the reply.
    co_await _persistStreamingEventsToConversation();
}

// Any type other than video or music, unknown included, is announced as an image.
void SearchAgentController::_showMediaReady(const QString &mediaType, const QString &threadTitle) {
    const QString label = mediaType == QLatin1String("video")   ? QStringLiteral("🎬 Video")
                          : mediaType == QLatin1String("music") ? QStringLiteral("🎵 Music")
                                                                : QStringLiteral("🖼️ Image");
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = QStringLiteral("Media Ready");
    m.text = label + QStringLiteral(" generated in \"") + threadTitle + QLatin1Char('"');
    m.duration = std::chrono::seconds(3);
    m.style.insert(QStringLiteral("position"), QStringLiteral("top"));
    m.style.insert(QStringLiteral("background"), QStringLiteral("green"));
    m.style.insert(QStringLiteral("textColor"), AppThemeService::fromRegistry().textPrimary());
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// Loads the thread, changes its messages, saves it, and refreshes the history list before
// announcing the media. The order matters: the notice appears after a successful save, and any
// error on the way skips it.
QCoro::Task<> SearchAgentController::_updateConversationWithMediaDirectly(QString conversationId,
                                                                          AnswerEngineEventPtr event) {
    QPointer<SearchAgentController> self(this);
    // The raw pointer stays valid across the waits because the event parameter, held by the
    // coroutine, keeps the object alive.
    const auto *media = event ? event->as<MediaGeneratedEvent>() : nullptr;
    if (!media) co_return;
    try {
        auto loading = AgentChatStorageService::loadConversation(conversationId);
        const std::optional<AgentChatConversation> thread = co_await std::move(loading);
        if (!self || !thread || thread->messages.isEmpty()) co_return;
        Json stored = media->toJson();
        stored["timestamp"] = platform::text::isoLocal(platform::now()).toStdString();
        std::optional<QList<AgentChatMessage>> messages = media_rules::patchExecutionInMessages(
            thread->messages, media->executionId.value_or(QString()), stored, QStringLiteral("completed"));
        // No stored call carries this execution id, so the media is added to the last assistant
        // message. For user, assistant, user the backward search stops at index 1; a thread with
        // no assistant message is left unchanged.
        if (!messages) {
            QList<AgentChatMessage> list = thread->messages;
            qsizetype last = -1;
            for (qsizetype i = list.size() - 1; i >= 0 && last < 0; --i)
                if (list[i].role == QLatin1String("assistant")) last = i;
            if (last < 0) co_return;
            QList<Json> events = list[last].streamingEvents.value_or(QList<Json>());
            events.append(stored);
            list[last] = list[last].copyWith(std::nullopt, events);
            messages = list;
        }
        const AgentChatConversation saved = thread->copyWith(std::nullopt, std::nullopt, platform::now(), *messages);
        auto saving = AgentChatStorageService::saveConversation(saved);
        co_await std::move(saving);
        if (!self) co_return;
        // The user may have opened this thread while it was being loaded or saved. Its copy in
        // memory would then lack the media, so it is replaced with the saved one.
        if (_currentConversation && thread_rules::isSameThread(_currentConversation->id, conversationId)) {
            setCurrentConversation(saved);
            emit updated();
        }
        auto listing = loadChatHistory();
        co_await std::move(listing);
        if (!self) co_return;
        _showMediaReady(media->mediaType, thread->title);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[media] storing media in" << conversationId << "failed:" << e.what();
    }
}

// ---- Following pending media again after a reload ----

QCoro::Task<> SearchAgentController::_resubscribeToPendingMediaGeneration(EventList events) {
    QPointer<SearchAgentController> self(this);
    // Delivered ids are collected in a pass of their own, because the media event may stand after
    // its tool call in the list.
    QSet<QString> delivered;
    for (const auto &e : events)
        if (auto m = e->as<MediaGeneratedEvent>(); m && !m->url.isEmpty() && m->executionId)
            delivered.insert(*m->executionId);
    QList<std::pair<QString, QString>> candidates;
    for (const auto &e : events) {
        auto c = e->as<ToolCallEvent>();
        if (!c) continue;
        const bool running = c->status == QLatin1String("running") || c->status == QLatin1String("pending") ||
                             c->status == QLatin1String("processing");
        const QString id = c->executionId.value_or(QString());
        // A call qualifies if its status says it is unfinished or the rules say it awaits async
        // media, and it also needs an id, no delivered media and a media-like tool. A completed
        // call with an id can thus still be followed.
        if ((!running && !media_rules::awaitingAsyncMedia(*e)) || id.isEmpty() || delivered.contains(id) || !_isLikelyMediaToolCall(*e))
            continue;
        candidates.append({id, c->toolName});
    }
    for (const auto &[id, tool] : candidates) {
        if (_currentConversation) _mediaConversationIds.insert(id, _currentConversation->id);
        auto checking = _checkReviewsForCompletedVideo(id, tool);
        const bool found = co_await std::move(checking);
        if (!self) co_return;
        // Listening starts only if the check found no finished result, so media that is already
        // there does not get a listener.
        if (!found) startListeningToReviewsCollection(id, tool);
    }
}

// Covers the whole conversation, working on stored JSON where the method above takes live events.
// The conversation is held by value, so the references into its messages stay valid across the
// waits.
QCoro::Task<> SearchAgentController::_resubscribePendingMediaFromAllMessages(AgentChatConversation conversation) {
    QPointer<SearchAgentController> self(this);
    // Ids that already have an owner thread or are pending count as followed and are skipped,
    // which keeps a second run from starting duplicate listeners.
    QSet<QString> known;
    for (auto it = _mediaConversationIds.cbegin(); it != _mediaConversationIds.cend(); ++it) known.insert(it.key());
    for (auto it = _pendingMediaGenerations.cbegin(); it != _pendingMediaGenerations.cend(); ++it) known.insert(it.key());
    for (const AgentChatMessage &m : conversation.messages) {
        if (m.role != QLatin1String("assistant") || !m.streamingEvents) continue;
        // Starts empty for each assistant message, so a call is matched against media stored in
        // the same message.
        QSet<QString> delivered;
        for (const Json &e : *m.streamingEvents)
            if (json::string(e, "type") == QLatin1String("media_generated") &&
                !json::text(json::present(e, "url")).trimmed().isEmpty())
                delivered.insert(storedEventId(e));
        for (const Json &e : *m.streamingEvents) {
            if (json::string(e, "type") != QLatin1String("tool_call")) continue;
            const QString id = storedEventId(e);
            if (id.isEmpty() || known.contains(id) || delivered.contains(id)) continue;
            const QString status = json::text(json::present(e, "status")).trimmed().toLower();
            if (status != QLatin1String("running") && status != QLatin1String("pending") &&
                status != QLatin1String("processing"))
                continue;
            QString tool = json::string(e, "tool_name");
            if (tool.isEmpty()) tool = json::string(e, "toolName");
            // Marked before the wait, so the same id in a later event or message is not followed
            // twice.
            known.insert(id);
            // The owner is the conversation passed in, not the open one, which may change while
            // the checks run.
            _mediaConversationIds.insert(id, conversation.id);
            auto checking = _checkReviewsForCompletedVideo(id, tool);
            const bool found = co_await std::move(checking);
            if (!self) co_return;
            if (!found) startListeningToReviewsCollection(id, tool);
        }
    }
}

// Works on its own copy of the list and returns it, leaving it to the caller to show the result.
SearchAgentController::EventList SearchAgentController::_withDeliveredMedia(EventList events, const QString &executionId,
                                                                          AnswerEngineEventPtr media) {
    for (auto &e : events) {
        auto c = e->as<ToolCallEvent>();
        if (!c || c->executionId.value_or(QString()) != executionId) continue;
        // A new event replaces the list entry instead of the shared object being edited, so other
        // lists holding the old pointer keep the old status. Tool name, preview and id are carried
        // over by hand; a field added to the event must be copied here too if it should survive.
        auto done = std::make_shared<ToolCallEvent>();
        done->toolName = c->toolName;
        done->status = QStringLiteral("completed");
        done->resultPreview = c->resultPreview;
        done->executionId = executionId;
        e = done;
    }
    // The media goes to the end of the list, also when no call matched.
    events.append(std::move(media));
    return events;
}

} // namespace qh
