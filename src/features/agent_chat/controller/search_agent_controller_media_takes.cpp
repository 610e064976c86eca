/*
 * Turns finished music and image generations into takes that one chat card can switch between, and
 * keeps the live answer, the open thread, its stored copy and the music library in step. A settled
 * music run is reduced to playable rows, which feed the library tracks and one media event whose
 * context holds parallel lists, one entry per take. Later changes, such as a published mark or a
 * new take, build a complete new context and hand it to _applyMediaContext, which finds the card
 * by its media url. Coroutines that use members after a wait hold a QPointer and test it first,
 * because the controller may be destroyed meanwhile.
 */
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "features/home/home_controller.h"
#include "features/agent_chat/controller/media_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/image_take_service.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

// One playable take, after the payload's alternative field names have been resolved. A row is kept
// only with a non-empty url; the optional fields stay unset when the payload lacks them, so later
// code can omit them instead of storing blanks. The length is in seconds and may be fractional.
struct MusicTakeRow {
    QString url;
    QString title;
    std::optional<QString> image;
    std::optional<double> seconds;
    std::optional<QString> musicId;
};

Json takesStringList(const QStringList &items) {
    Json list = Json::array();
    for (const QString &s : items) list.push_back(s.toStdString());
    return list;
}

// Repeats a value that belongs to the whole run, such as the style, so that it can be read at the
// same index as the lists that differ per take. With n = 2 and "jazz" the result is ["jazz",
// "jazz"].
Json takesRepeated(const QString &value, qsizetype n) {
    Json list = Json::array();
    for (qsizetype i = 0; i < n; ++i) list.push_back(value.toStdString());
    return list;
}

// A message can hold the same media as a stored event, as an attachment or as both, and either
// match is enough. The comparison is exact, so a card is found only by the very url string it was
// stored with.
bool takesHasStoredMedia(const AgentChatMessage &m, const QString &url) {
    if (m.streamingEvents)
        for (const Json &e : *m.streamingEvents)
            if (json::string(e, "type") == QLatin1String("media_generated") && json::string(e, "url") == url) return true;
    if (m.mediaAttachments)
        for (const ChatMediaAttachment &a : *m.mediaAttachments)
            if (a.url == url) return true;
    return false;
}

// The context of the first media block showing url with more takes than before; null otherwise.
Json takesGrownContext(const Json &message, const QString &url, qsizetype before) {
    const Json *blocks = json::member(message, "blocks");
    if (!blocks || !blocks->is_array()) return Json();
    for (const Json &b : *blocks) {
        if (json::string(b, "type") != QLatin1String("media") || json::string(b, "url") != url) continue;
        const Json *ctx = json::member(b, "context");
        const Json *takes = ctx && ctx->is_object() ? json::member(*ctx, "takes") : nullptr;
        // The comparison is strict: with before = 2, a block that still lists 2 takes is passed
        // over and one with 3 answers. This keeps a snapshot of the old state from being taken for
        // the new take.
        if (takes && takes->is_array() && qsizetype(takes->size()) > before) return *ctx;
    }
    return Json();
}

} // namespace

// Matches by substring after lowering the case, so "Generate_Music" and "text_to_audio" both count
// as music tools. The library placeholders below are created and failed under this same test.
bool SearchAgentController::_isMusicToolName(const QString &toolName) {
    const QString n = toolName.toLower();
    return n.contains(QLatin1String("music")) || n.contains(QLatin1String("audio"));
}

// Settles a finished run in a fixed order: collect playable rows, complete the library tracks,
// build the card's context and event, deliver the event to the thread that owns the run, then
// clean up the listener. The library part needs no thread, so it is done whether or not the chat
// is open.
QCoro::Task<> SearchAgentController::_settleMusicTakes(QString executionId, QList<Json> takes,
                                                       std::optional<QString> coverUrl,
                                                       std::optional<QString> description,
                                                       std::optional<QString> lyrics, std::optional<QString> style) {
    QPointer<SearchAgentController> self(this);
    QList<MusicTakeRow> rows;
    for (qsizetype i = 0; i < takes.size(); ++i) {
        const Json &take = takes[i];
        // Missing or unreadable metadata becomes an empty object, so the lookups below find
        // nothing instead of needing their own checks.
        const Json meta = media_rules::parseMetadata(json::valueOf(take, "metadata")).value_or(Json::object());
        // The take's own url comes first, then its audio_url, then the one inside its metadata. A
        // take with none of them cannot be played and gets no row.
        QString url = json::string(take, "url");
        if (url.isEmpty()) url = json::string(take, "audio_url");
        if (url.isEmpty()) url = json::string(meta, "audio_url");
        if (url.isEmpty()) continue;
        MusicTakeRow row;
        row.url = url;
        // Positions count skipped takes too.
        row.title = json::optString(take, "title").value_or(QStringLiteral("Track %1").arg(i + 1));
        // A cover given for the whole run wins over each take's own picture. An empty cover counts
        // as none, and the row then falls back to the take's image_url and after that to the
        // metadata's.
        if (coverUrl && !coverUrl->isEmpty()) {
            row.image = coverUrl;
        } else {
            QString image = json::string(take, "image_url");
            if (image.isEmpty()) image = json::string(meta, "image_url");
            if (!image.isEmpty()) row.image = image;
        }
        // Only a JSON number is accepted as a length; a duration sent as text leaves the field
        // unset.
        if (const Json *d = json::present(take, "duration"); d && d->is_number()) row.seconds = d->get<double>();
        if (const QString id = json::text(json::present(take, "id")); !id.isEmpty()) row.musicId = id;
        rows.append(row);
    }
    // With nothing playable, neither the library nor the chat is touched, but the listener is
    // still cleaned up as on the normal way out.
    if (rows.isEmpty()) {
        qDebug().noquote() << "[log] MUSIC: no playable take in payload for " + executionId;
        _cleanupMediaGenerationListener(executionId);
        co_return;
    }
    QList<MusicTrack> libraryTracks;
    for (qsizetype i = 0; i < rows.size(); ++i)
        libraryTracks << _agentMusicTrack(executionId, int(i), rows[i].url, rows[i].title, rows[i].title, rows[i].image,
                                          style, rows[i].seconds, rows[i].musicId);
    // Called once with the whole list, whose track indexes run from 0 in row order.
    MusicService::completeExecutionTracks(executionId, libraryTracks);

    const qsizetype n = rows.size();
    QStringList urls, musicIds;
    // A null holds the place of a take with unknown length, so durations[i] still belongs to
    // takes[i]. Lengths of 61.6 and unknown give [62, null]; when no length is known the list is
    // left out of the context.
    Json durations = Json::array();
    bool anyLength = false;
    for (qsizetype i = 0; i < n; ++i) {
        urls.append(rows[i].url);
        // Numbered from 1 over the kept rows, so two rows of run "abc" get "abc_track_1" and
        // "abc_track_2".
        musicIds.append(executionId + QStringLiteral("_track_") + QString::number(i + 1));
        if (rows[i].seconds) {
            durations.push_back(qint64(std::llround(*rows[i].seconds)));
            anyLength = true;
        } else {
            durations.push_back(nullptr);
        }
    }
    // The lists in this object must stay equally long and in the same order, since takeIndex picks
    // one position in all of them. It starts at 0, the take that the event itself carries.
    Json context = {{"cardKind", "music"},
                    {"takes", takesStringList(urls)},
                    {"takeIndex", 0},
                    {"takeCount", n}};
    if (anyLength) context["durations"] = durations;
    // This is the id the payload gave the first take, and it is separate from the musicIds list,
    // whose entries are built here from the execution id.
    if (rows[0].musicId && !rows[0].musicId->isEmpty()) context["musicId"] = rows[0].musicId->toStdString();
    context["executionId"] = executionId.toStdString();
    context["executionIds"] = takesRepeated(executionId, n);
    context["musicIds"] = takesStringList(musicIds);
    if (style) {
        context["style"] = style->toStdString();
        context["styles"] = takesRepeated(*style, n);
    }
    if (lyrics) {
        context["prompt"] = lyrics->toStdString();
        context["prompts"] = takesRepeated(*lyrics, n);
    }
    if (description && !description->trimmed().isEmpty()) context["brief"] = description->trimmed().toStdString();

    // The event describes the first take only. Its url is the key by which takesHasStoredMedia and
    // _applyMediaContext find the card again, and the other takes are reachable through the
    // context.
    auto event = std::make_shared<MediaGeneratedEvent>(rows[0].title, QStringLiteral("music"), rows[0].url);
    event->description = description;
    event->coverUrl = rows[0].image;
    event->duration = rows[0].seconds;
    event->musicId = rows[0].musicId;
    event->executionId = executionId;
    event->context = context;

    const EventList list = _withDeliveredMedia(_live->_streamingEvents, executionId, event);

    const std::optional<QString> owner = mediaOwnerOf(executionId);
    const std::optional<QString> open =
        _currentConversation ? std::optional<QString>(_currentConversation->id) : std::nullopt;
    // A run without a known owner is treated as belonging to the open thread. When the owner is
    // another thread, the live answer is left alone and the event is written to that thread in the
    // background, so a song does not appear in a chat that did not ask for it.
    if (!owner || thread_rules::isSameThread(owner, open)) {
        _live->setStreamingEvents(list);
        Json stored = event->toJson();
        stored["timestamp"] = platform::text::isoLocal(platform::now()).toStdString();
        auto persisting = _persistMediaToOwningTurn(executionId, stored);
        co_await std::move(persisting);
        // The cleanup below uses members, so it is skipped when the controller has gone during the
        // write.
        if (!self) co_return;
    } else {
        platform::fireAndForget(_updateConversationWithMediaDirectly(*owner, event),
                                QStringLiteral("[media] music in another thread"));
    }
    qDebug().noquote() << "[log] MUSIC: settled " + QString::number(n) + " take(s) for " + executionId;
    _cleanupMediaGenerationListener(executionId);
}

// Returns the new context at once while the cards and the stored thread are updated in the
// background. The list of ids replaces the earlier one instead of adding to it, so callers pass
// the full list.
Json SearchAgentController::setMusicPublished(const std::optional<Json> &context, const QString &audioUrl,
                                              const QStringList &publishedIds) {
    // _applyMediaContext replaces a card's context as a whole. Callers must therefore pass the
    // current one; starting from null leaves a context with just the two published fields.
    Json next = context && context->is_object() ? *context : Json::object();
    next["publishedIds"] = takesStringList(publishedIds);
    next["publishedIdsAt"] = platform::text::isoUtc(platform::now()).toStdString();
    platform::fireAndForget(_applyMediaContext(audioUrl, next), QStringLiteral("[media] published takes"));
    return next;
}

// Entry for callers that hold a QVariantMap: the map goes through Qt's compact JSON text to become
// the Json type used here. A blank url is dropped, as there is no card to look up by it.
void SearchAgentController::recordMusicPublished(const QVariantMap &context, const QString &audioUrl,
                                                const QStringList &publishedIds) {
    if (audioUrl.trimmed().isEmpty()) return;
    const Json ctx = parseJson(QJsonDocument(QJsonObject::fromVariantMap(context)).toJson(QJsonDocument::Compact));
    setMusicPublished(ctx, audioUrl, publishedIds);
}

// Generates one more image and adds it to the context of the card showing imageUrl. The generation
// comes first, so an exception from it reaches the caller before any card has changed.
QCoro::Task<Json> SearchAgentController::addImageTake(QString aspectRatio, std::optional<Json> context, QString imageUrl,
                                                      QString prompt, QStringList references) {
    QPointer<SearchAgentController> self(this);
    const Json ctx = context && context->is_object() ? *context : Json::object();
    // An edit needs both the flag and at least one reference picture. A context marked isEdit with
    // an empty reference list runs as a plain generation.
    const bool edit = json::isTrue(ctx, "isEdit") && !references.isEmpty();
    std::optional<QString> model;
    if (const Json *m = json::present(ctx, "model")) model = json::text(m);
    auto generating = ImageTakeService::generate(aspectRatio, edit, prompt, references, model);
    const ImageTake take = co_await std::move(generating);
    // The model reported with the take is recorded when there is one; otherwise the model asked
    // for in the old context is kept.
    const Json next = ImageTakeService::contextWithNewTake(context, imageUrl, take.url, aspectRatio,
                                                           take.modelId ? take.modelId : model, prompt, references);
    // The image already exists by now, so the caller gets its context even when the controller has
    // gone; only the update of the cards is skipped.
    if (self) {
        auto applying = _applyMediaContext(imageUrl, next);
        co_await std::move(applying);
    }
    co_return next;
}

// Wraps _addMusicTake so that audioUrl is listed as in flight for as long as the work runs. The
// mark is set before the first wait, so it is visible as soon as the call is made.
QCoro::Task<Json> SearchAgentController::addMusicTake(std::optional<Json> context, QString audioUrl, QString lyrics,
                                                      QString style, QString title) {
    QPointer<SearchAgentController> self(this);
    _musicTakesInFlight.insert(audioUrl);
    emit musicTakesInFlightChanged();
    std::exception_ptr failure;
    Json result;
    try {
        auto adding = _addMusicTake(std::move(context), audioUrl, std::move(lyrics), std::move(style), std::move(title));
        result = co_await std::move(adding);
    } catch (...) {
        // The exception is held instead of leaving at once, so that the mark is removed in one
        // place for success and failure alike. It is then rethrown unchanged to the caller.
        failure = std::current_exception();
    }
    if (self && _musicTakesInFlight.remove(audioUrl)) emit musicTakesInFlightChanged();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// Asks the server for another take and then waits for it to show up in the stored message, since
// the reply to the request is used only to learn whether the work started. Failures it detects are
// thrown as ImageTakeException with a sentence meant for the person. The local checks run before
// the request, so a card that cannot be extended sends nothing.
QCoro::Task<Json> SearchAgentController::_addMusicTake(std::optional<Json> context, QString audioUrl, QString lyrics,
                                                       QString style, QString title) {
    QPointer<SearchAgentController> self(this);
    const Json ctx = context && context->is_object() ? *context : Json::object();
    const QStringList ids = media_rules::songGenerationIds(ctx);
    if (ids.isEmpty()) throw ImageTakeException(QStringLiteral("This track cannot be regenerated here."));
    const QString uid = SignedInUser::uid();
    const AgentChatMessage *holder = nullptr;
    if (_currentConversation)
        for (const AgentChatMessage &m : _currentConversation->messages)
            if (takesHasStoredMedia(m, audioUrl)) {
                holder = &m;
                break;
            }
    auto *auth = AppCloud::auth();
    // The wait below listens to one stored message, so it needs a signed-in user, an open thread,
    // a message holding this track and an id that isPositional accepts.
    if (uid.isEmpty() || !auth || !_currentConversation || !holder || !ThreadDocuments::isPositional(holder->id))
        throw ImageTakeException(QStringLiteral("Open this chat again, then try once more."));
    // Both ids are copied before the first wait. The holder pointer leads into the open
    // conversation's message list, which may be replaced while this coroutine is suspended, so it
    // must not be used after that.
    const QString threadId = _currentConversation->id;
    const QString messageId = holder->id;
    const Json *oldTakes = json::member(ctx, "takes");
    // A card without a takes list, or with an empty one, counts as one take, the track it already
    // shows. The answer must then list at least 2; a card with 3 takes waits for 4.
    const qsizetype before =
        std::clamp<qsizetype>(oldTakes && oldTakes->is_array() ? qsizetype(oldTakes->size()) : 1, 1, 1'048'576);

    Json body = {{"executionId", ids.last().toStdString()},
                 {"conversationId", ThreadDocuments::conversationIdFor(threadId).toStdString()}};
    // Empty fields are left out of the request instead of being sent as blank text.
    if (!title.isEmpty()) body["title"] = title.toStdString();
    if (!style.isEmpty()) body["style"] = style.toStdString();
    if (!lyrics.isEmpty()) body["lyrics"] = lyrics.toStdString();
    const QString token = co_await auth->getIdToken(false);
    auto posting = platform::net::request(
        "POST", QUrl(EnvConfig::websiteOrigin() + QStringLiteral("/api/studio/music-take")),
        {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}},
        QByteArray::fromStdString(body.dump()), MusicTakeRequestTimeout);
    const platform::net::Response response = co_await std::move(posting);
    // A call that never got an answer is a take that did not start, in the person's words.
    if (!response.ok()) {
        qDebug().noquote() << "[media] music take request failed:" << response.errorString;
        throw ImageTakeException(QStringLiteral("The track could not be started. Try again."));
    }
    // Reaching this line means the server did answer, so its status and body can supply the reason
    // that is shown.
    if (response.status != 200)
        throw ImageTakeException(ImageTakeService::reasonFor(response.status, QString::fromUtf8(response.body),
                                                             QStringLiteral("The track could not be started. Try again.")));

    // The server writes the new take into the stored message; the first longer takes list answers.
    auto slot = std::make_shared<platform::ResultSlot<Json>>();
    platform::Subscription listening =
        ThreadDocuments::messageRef(ThreadEdits::conversationRef(threadId, uid), messageId)
            .onSnapshot(
                [slot, audioUrl, before](const platform::cloud::DocumentSnapshot &snap) {
                    // A message document that is not there yet is no answer, so the wait goes on.
                    if (!snap.exists()) return;
                    const Json grown = takesGrownContext(ThreadDocuments::toJson(snap.data()), audioUrl, before);
                    if (grown.is_object()) slot->setValue(grown);
                },
                [](const platform::cloud::CloudException &e) {
                    // A listener error is only logged and does not fill the slot; the wait then
                    // ends through the timer.
                    qDebug().noquote() << "[media] music take listener failed:" << e.what();
                });
    // Giving up puts a null value into the slot. Real answers are objects, so the is_object test
    // below tells the two apart.
    platform::TimerHandle giveUp = platform::Clock::current().singleShot(MusicTakeWait, [slot] { slot->setValue(Json()); });
    const Json next = co_await slot->take();
    // Both are cancelled before the result is examined, so the throw below leaves neither a timer
    // nor a subscription running.
    giveUp.cancel();
    listening.cancel();
    if (!next.is_object())
        throw ImageTakeException(
            QStringLiteral("The new take is taking longer than usual — it will appear here when it is ready."));
    if (self) {
        // The context came out of the stored message, so only the live answer and the thread in
        // memory are brought up to date.
        auto applying = _applyMediaContext(audioUrl, next, /*writeStored=*/false);
        co_await std::move(applying);
    }
    co_return next;
}

// Replaces the context of each card showing url, in up to three places: the live answer, the open
// thread in memory and, unless writeStored is false, the stored thread. The screen is updated
// before the first wait, so the person sees the change even when the write is slow or fails.
QCoro::Task<> SearchAgentController::_applyMediaContext(QString url, Json context, bool writeStored) {
    QPointer<SearchAgentController> self(this);
    EventList list = _live->_streamingEvents;
    bool changed = false;
    for (auto &e : list) {
        auto m = e->as<MediaGeneratedEvent>();
        // Other kinds of event and other media in the same answer keep their place and content.
        if (!m || m->url != url) continue;
        e = m->withContext(context);
        changed = true;
    }
    if (changed) _live->setStreamingEvents(std::move(list));

    if (!_currentConversation) co_return;
    // The edits are made on a copy of the list, which then goes in as a whole through
    // setCurrentConversation.
    QList<AgentChatMessage> messages = _currentConversation->messages;
    QStringList matched;
    for (AgentChatMessage &m : messages) {
        if (!takesHasStoredMedia(m, url)) continue;
        std::optional<QList<Json>> events = m.streamingEvents;
        if (events)
            for (Json &e : *events)
                if (json::string(e, "type") == QLatin1String("media_generated") && json::string(e, "url") == url)
                    e["context"] = context;
        std::optional<QList<ChatMediaAttachment>> attachments = m.mediaAttachments;
        if (attachments)
            for (ChatMediaAttachment &a : *attachments)
                if (a.url == url) a = a.copyWith(std::nullopt, false, context);
        m = m.copyWith(std::nullopt, events, attachments);
        matched.append(m.id);
    }
    // Media found only in the live answer has no message to update yet, so there is nothing to
    // write.
    if (matched.isEmpty()) co_return;
    setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
    emit updated();
    // Editor threads also stop here: their cards change in memory and are not written by this
    // method.
    if (!writeStored || _currentConversation->isEditorThread()) co_return;

    const QString threadId = _currentConversation->id;
    const QString uid = SignedInUser::uid();
    // Without a signed-in user this starts as false, which skips the single-message writes and
    // goes on to saving the whole conversation.
    bool allWritten = !uid.isEmpty();
    for (const QString &messageId : matched) {
        // The first refused or failed write ends the loop. The full save below then stands in for
        // the remaining messages.
        if (!allWritten) break;
        try {
            auto writing = ThreadEdits::updateStoredMediaContext(threadId, context, url, messageId, uid);
            allWritten = co_await std::move(writing);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[image-take] could not write the take into " + messageId + ": " + QString::fromUtf8(e.what());
            allWritten = false;
        }
        if (!self) co_return;
    }
    // The conversation is tested again because it may have been closed during the writes above.
    if (allWritten || !_currentConversation) co_return;
    try {
        auto saving = AgentChatStorageService::saveConversation(*_currentConversation);
        const auto outcome = co_await std::move(saving);
        // A refused save and a thrown error are both only logged, and the cards on screen keep the
        // new context.
        if (!outcome.ok) qDebug().noquote() << "[image-take] saved on screen, not yet in the thread: save refused";
    } catch (const std::exception &e) {
        qDebug().noquote() << "[image-take] saved on screen, not yet in the thread: " + QString::fromUtf8(e.what());
    }
}

// ---- The music library's rows of an agent's song ----

MusicTrack SearchAgentController::_agentMusicTrack(const QString &executionId, int index, const QString &url,
                                                   const std::optional<QString> &title, const QString &name,
                                                   const std::optional<QString> &cover,
                                                   const std::optional<QString> &style, std::optional<double> seconds,
                                                   const std::optional<QString> &musicId) {
    const platform::Timestamp now = platform::now();
    MusicTrack t;
    t.name = name;
    t.url = t.path = url;
    t.createdAt = t.updatedAt = now;
    t.artworkUrl = cover;
    t.title = title;
    // A missing or empty style falls back to the same word that the placeholders below use.
    t.style = style && !style->isEmpty() ? *style : QStringLiteral("ambient");
    if (seconds) t.durationMs = qint64(std::llround(*seconds * 1000));
    t.executionId = executionId;
    t.trackIndex = index;
    t.musicId = musicId;
    t.status = QStringLiteral("completed");
    t.rawArtist = QStringLiteral("Quarnhold");
    return t;
}

// Returns no avatar when the home controller is not registered or the reading fails with a
// standard exception, so a placeholder can still be made without one.
QCoro::Task<std::optional<Json>> SearchAgentController::_getCurrentAvatarForMusicPlaceholder() {
    std::shared_ptr<HomeController> home = platform::Registry::instance().tryFind<HomeController>();
    if (!home) co_return std::nullopt;
    try {
        auto reading = home->getCurrentAvatar();
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[log] 🎵 Failed to load current avatar for music placeholder: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Creates or refreshes the library's waiting rows for a running music tool. The caller's process
// state is used when given, which saves a cloud read; otherwise the run's own document is fetched.
QCoro::Task<> SearchAgentController::_syncMusicLibraryPlaceholder(QString executionId, QString toolName,
                                                                  std::optional<Json> processState) {
    const QString id = executionId.trimmed();
    if (!_isMusicToolName(toolName) || id.isEmpty()) co_return;
    QPointer<SearchAgentController> self(this);
    try {
        Json state = processState.value_or(Json());
        if (!processState) {
            platform::cloud::CloudDb *db = AppCloud::db();
            // Thrown to reach the catch below, which still creates placeholders with default
            // values.
            if (!db) throw std::runtime_error("the cloud is not available");
            auto reading = db->collection(QStringLiteral("generation_processes")).doc(id).get();
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            state = doc.data().toJson();
        }
        const Json meta = media_rules::parseMetadata(json::valueOf(state, "metadata")).value_or(Json::object());
        std::optional<QString> style = json::optString(json::firstPresent(meta, {"genre", "music_style"}));
        std::optional<QString> title = json::optString(json::firstPresent(meta, {"title", "music_title"}));
        std::optional<QString> avatarName = json::optString(json::present(meta, "avatar_name"));
        // The flag may arrive as a boolean, a number or text. True, 1 and " Yes " all mean
        // instrumental, while a word such as "on" does not.
        bool instrumental = false;
        if (const Json *flag = json::present(meta, "instrumental")) {
            if (flag->is_boolean()) instrumental = flag->get<bool>();
            else if (flag->is_number()) instrumental = flag->get<double>() != 0;
            else if (flag->is_string()) {
                const QString word = QString::fromStdString(flag->get<std::string>()).trimmed().toLower();
                instrumental = word == QLatin1String("true") || word == QLatin1String("1") || word == QLatin1String("yes");
            }
        }
        auto avatarReading = _getCurrentAvatarForMusicPlaceholder();
        const std::optional<Json> avatar = co_await std::move(avatarReading);
        if (!self) co_return;
        std::optional<QString> avatarId;
        if (avatar) {
            avatarId = json::optString(json::present(*avatar, "id"));
            // A name in the run's metadata wins over the current avatar's name, whereas the id can
            // come only from the current avatar.
            if (!avatarName) avatarName = json::optString(json::present(*avatar, "name"));
        }
        MusicService::upsertExecutionPlaceholders(id, instrumental, style.value_or(QStringLiteral("ambient")), title,
                                                  avatarId, avatarName);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[log] 🎵 Failed to sync music library placeholder: " + QString::fromUtf8(e.what());
        // Even when the details cannot be read, the library gets rows for this run: not
        // instrumental, default style, no title or avatar.
        MusicService::upsertExecutionPlaceholders(id, false, QStringLiteral("ambient"));
    }
}

// Uses the same name test as the creation of the rows, so a failed tool of another kind leaves the
// library alone.
void SearchAgentController::_markMusicPlaceholdersFailed(const QString &executionId, const QString &toolName,
                                                         const QString &message) {
    if (_isMusicToolName(toolName)) MusicService::markExecutionPlaceholdersFailed(message, executionId);
}

} // namespace qh
