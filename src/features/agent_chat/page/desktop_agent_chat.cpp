/*
 * Joins one agent chat screen to a chat controller shared through the registry, and holds little
 * chat state of its own. Signals from the controller, its live turn and its composer come in
 * through the constructor's connections; they refresh the composer's input source and the thread
 * rows, and emit `changed()` so that QML reads the derived values again. Typing, sending, retrying
 * and editing go the other way, as calls on the controller, mostly fire-and-forget coroutines. Two
 * flags keep the directions apart: `_syncing` stops a copy into the input from echoing back, and
 * `_rowsAfterLiveDrawing` holds the rows back while an ended turn's drawing goes away.
 */
#include "features/agent_chat/page/desktop_agent_chat.h"

#include <QJSEngine>
#include <QTimer>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/turn_rules.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "services/ai/events/error_event.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"
#include "services/chat/thread_documents.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/runs/agent_profile.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/turn_stopped.h"

namespace qh {

namespace {
// Missing metadata, a value that is not an object, an absent key and a value that is not a string
// all give an empty string, so callers cannot tell these cases apart. The type is tested before
// `get`, which would throw on a mismatch.
QString chatMetaText(const std::optional<Json> &metadata, const char *key) {
    if (!metadata || !metadata->is_object()) return {};
    const auto it = metadata->find(key);
    return it != metadata->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// False both without a thread and for a thread with no messages; the emptiness test has to come
// before `last()`, which needs at least one element.
bool chatLastIsPerson(const std::optional<AgentChatConversation> &thread) {
    return thread && !thread->messages.isEmpty() && thread->messages.last().role == u"user";
}
} // namespace

// Connects first and syncs afterwards: the controller may have been in use before this page
// existed, so its present state is copied in by hand at the end, not awaited as a signal.
DesktopAgentChat::DesktopAgentChat(QObject *parent)
    : QObject(parent), _input(new SearchAgentInputSource(this)), _thread(new ThreadRowsModel(this)) {
    // Explicit C++ ownership keeps the QML engine's garbage collector from deleting objects that
    // QML reaches through this one. The input and the rows go with their parent; the controller
    // below is held by shared pointers.
    QJSEngine::setObjectOwnership(_input, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(_thread, QJSEngine::CppOwnership);
    auto &registry = platform::Registry::instance();
    _controller = registry.tryFind<SearchAgentController>();
    // Registered as permanent and reused by a later page through `tryFind`, so a conversation or a
    // running turn is not tied to the life of one page.
    if (!_controller) _controller = registry.put(std::make_shared<SearchAgentController>(), {.permanent = true});
    SearchAgentController *c = _controller.get();
    QJSEngine::setObjectOwnership(c, QJSEngine::CppOwnership);
    // The composer's mic, recording light and cursor are the controller's dictation.
    c->bindComposerDictation(_input);

    // Every flag the screen reads; each one re-evaluates the small set of derived values.
    LiveTurn *live = c->liveTurn();
    ComposerState *composer = c->composer();
    // The input is filled before `changed()` goes out, so bindings that re-read on that signal
    // meet a composer already in step with the controller.
    const auto resync = [this] {
        syncInput();
        emit changed();
    };
    // The loop compiles because the listed signals share one member-pointer type: same class, same
    // arguments. A signal with another signature needs a `connect` of its own.
    for (auto signal : {&SearchAgentController::errorMessageChanged, &SearchAgentController::lastFailedQueryChanged,
                        &SearchAgentController::openingConversationIdChanged, &SearchAgentController::openingTitleChanged,
                        &SearchAgentController::pendingSteersChanged, &SearchAgentController::heldMessagesChanged,
                        &SearchAgentController::remoteTurnLiveChanged, &SearchAgentController::remoteTurnChanged,
                        &SearchAgentController::currentConversationChanged, &SearchAgentController::turnBrakeChanged})
        connect(c, signal, this, resync);
    for (auto signal : {&LiveTurn::currentQueryChanged, &LiveTurn::streamingTextChanged, &LiveTurn::responseTextChanged,
                        &LiveTurn::isLoadingChanged, &LiveTurn::isStreamingChanged, &LiveTurn::stopLineStateChanged})
        connect(live, signal, this, resync);
    for (auto signal : {&ComposerState::composerTextChanged, &ComposerState::isUploadingAttachmentChanged,
                        &ComposerState::pendingImageAttachmentsChanged})
        connect(composer, signal, this, resync);
    // This signal is in the list above too. Direct connections run in the order they were made, so
    // the composer and derived values refresh first and the rows follow.
    connect(c, &SearchAgentController::currentConversationChanged, this, &DesktopAgentChat::syncThread);
    connect(c, &SearchAgentController::hasOlderMessagesChanged, this, &DesktopAgentChat::syncThread);
    // The last reply is not drawn while the failure card says the same.
    connect(c, &SearchAgentController::errorMessageChanged, this, &DesktopAgentChat::syncThread);
    // The thread's standing-permission cards follow the person's pending events.
    connect(c, &SearchAgentController::pendingActionRequiredChanged, this, &DesktopAgentChat::changed);
    // Here the rows come before `changed()`, so what QML re-reads is matched by the rows already
    // handed to the model.
    connect(c, &SearchAgentController::updated, this, [this] {
        syncThread();
        emit changed();
    });
    // The query also changes when it is cleared; the emptiness test keeps that from pulling the
    // view to its end.
    connect(live, &LiveTurn::currentQueryChanged, this, [this] {
        if (!_controller->liveTurn()->currentQuery().isEmpty()) emit followEnd();
    });
    connect(c, &SearchAgentController::infoToast, this, &DesktopAgentChat::infoToast);
    // An error the thread shows inline needs no toast.
    // The controller sets the error text just after the error itself: decide once both landed.
    connect(live, &LiveTurn::streamErrorChanged, this, [this] {
        // Clearing the error fires the same signal and needs no toast.
        if (!_controller->liveTurn()->streamError()) return;
        QPointer self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            // Read again instead of captured, because the error may have been cleared or replaced
            // by the time the zero timer fires.
            const auto &error = self->_controller->liveTurn()->streamError();
            if (error && self->_controller->errorMessage().isEmpty()) emit self->errorToast(error->message);
        });
    });

    // Without the `_syncing` test, text that `syncInput` has just copied from the controller would
    // be written straight back to it.
    connect(_input, &SearchAgentInputSource::textChanged, this, [this] {
        if (!_syncing) _controller->composer()->setComposerText(_input->text());
    });
    connect(_input, &SearchAgentInputSource::pendingAttachmentsChanged, this, &DesktopAgentChat::pushPendingToController);
    connect(_input, &SearchAgentInputSource::submitRequested, this, &DesktopAgentChat::submit);
    connect(c->composer(), &ComposerState::focusRequested, _input, &SearchAgentInputSource::focusRequested);
    connect(_input, &SearchAgentInputSource::stopRequested, c, &SearchAgentController::stop);
    connect(_input, &SearchAgentInputSource::clearCurrentResponseRequested, c, &SearchAgentController::clearCurrentResponse);
    connect(_input, &SearchAgentInputSource::addAttachmentsRequested, this, [this] {
        platform::fireAndForget(_controller->composer()->addAttachments(), QStringLiteral("[SearchAgent] attach"));
    });
    connect(_input, &SearchAgentInputSource::pasteImageRequested, this, [this] {
        platform::fireAndForget(_controller->composer()->pasteImageAttachment(), QStringLiteral("[SearchAgent] paste"));
    });

    wireTurns();
    // The connections above report later changes; these calls bring in what the controller already
    // holds.
    syncInput();
    syncThread();
    startAsks();
    start();
}

DesktopAgentChat::~DesktopAgentChat() = default;

SearchAgentController *DesktopAgentChat::controller() const { return _controller.get(); }

void DesktopAgentChat::start() {
    ensureResponseReconstructed();
    _controller->openers()->leaveContextOpeners();
    platform::fireAndForget(_controller->openers()->loadOpenersForStartScreen(), QStringLiteral("[SearchAgent] openers"));
    // After the page is built, and only while it still stands.
    QPointer self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        platform::fireAndForget(self->_controller->refreshOpenConversationFromServer(),
                                QStringLiteral("[SearchAgent] refresh"));
    });
}

// Rebuilds the last answer for a thread that was loaded, not streamed. It leaves at once when a
// response exists or is streaming, so a running turn is not overwritten by stored text.
void DesktopAgentChat::ensureResponseReconstructed() {
    SearchAgentController &c = *_controller;
    const auto &thread = c.currentConversation();
    if (!thread || thread->messages.isEmpty() || c.liveTurn()->currentResponse() || c.liveTurn()->isStreaming()) return;
    const auto &messages = thread->messages;
    qsizetype agent = -1, person = -1;
    // Walks back until the newest message of each role is found. With roles user, assistant, user,
    // assistant it sets `agent` to 3 and `person` to 2, then stops without visiting 1 and 0.
    for (qsizetype i = messages.size() - 1; i >= 0 && (agent < 0 || person < 0); --i) {
        if (agent < 0 && messages[i].role == u"assistant") agent = i;
        if (person < 0 && messages[i].role == u"user") person = i;
    }
    // Without an answer there is nothing to rebuild, and the current query stays untouched.
    if (agent < 0) return;
    if (person >= 0) c.liveTurn()->bindableCurrentQuery().setValue(messages[person].content);
    const AgentChatMessage &m = messages[agent];
    if (m.streamingEvents && !m.streamingEvents->isEmpty())
        c.reconstructResponseFromStoredEventsPublic(*m.streamingEvents, m.content);
    else
        c.createBasicResponseFromTextPublic(m.content);
}

// Turns stored messages into rows one for one and in the same order. Absent optional parts become
// empty values, so the row model need not deal with optionals.
QList<ChatRowMessage> DesktopAgentChat::rowMessages(const QList<AgentChatMessage> &messages) {
    QList<ChatRowMessage> out;
    out.reserve(messages.size());
    for (const AgentChatMessage &m : messages) {
        ChatRowMessage row{.id = m.id,
                           .role = m.role,
                           .content = m.content,
                           .author = chatMetaText(m.metadata, "author"),
                           .stopReason = chatMetaText(m.metadata, "stopReason"),
                           .timestamp = m.timestamp,
                           .attachments = {},
                           .storedEvents = m.streamingEvents.value_or(QList<Json>()),
                           .storedTurnText = storedTurnText(m),
                           .metadata = m.metadata.value_or(Json())};
        for (const ChatMediaAttachment &a : m.mediaAttachments.value_or(QList<ChatMediaAttachment>{}))
            row.attachments << attachmentMap(a);
        out << row;
    }
    return out;
}

// Optional fields get a key when they are set, and no key otherwise. `attachmentFrom` tests for
// the key, so an unset title comes back unset and not as an empty string.
QVariantMap DesktopAgentChat::attachmentMap(const ChatMediaAttachment &a) {
    QVariantMap map{{QStringLiteral("type"), a.type}, {QStringLiteral("url"), a.url}};
    if (a.title) map.insert(QStringLiteral("title"), *a.title);
    if (a.description) map.insert(QStringLiteral("description"), *a.description);
    if (a.thumbnailUrl) map.insert(QStringLiteral("thumbnail_url"), *a.thumbnailUrl);
    return map;
}

// A map without a type keeps the default of a fresh `ChatMediaAttachment`; a missing url becomes
// an empty string.
ChatMediaAttachment DesktopAgentChat::attachmentFrom(const QVariantMap &map) {
    ChatMediaAttachment a;
    a.type = map.value(QStringLiteral("type"), a.type).toString();
    a.url = map.value(QStringLiteral("url")).toString();
    if (map.contains(QStringLiteral("title"))) a.title = map.value(QStringLiteral("title")).toString();
    if (map.contains(QStringLiteral("description"))) a.description = map.value(QStringLiteral("description")).toString();
    if (map.contains(QStringLiteral("thumbnail_url"))) a.thumbnailUrl = map.value(QStringLiteral("thumbnail_url")).toString();
    return a;
}

void DesktopAgentChat::syncThread() {
    // A reply that has just ended moves from the running turn into the thread's rows. Qt Quick
    // deletes the running drawing on the event loop's next pass; the rows come after it, so a long
    // reply is never drawn twice at once (its first drawing would leave holes in the heap).
    if (_liveTurn && !turnLive() && _liveTurn->rowList().count() > 0) {
        _liveTurn->clear();
        // Several signals may arrive before the event loop turns; the flag lets them share one
        // queued call.
        if (!_rowsAfterLiveDrawing) {
            _rowsAfterLiveDrawing = true;
            QMetaObject::invokeMethod(this, [this] {
                // The flag has to drop before the call, or `syncThread` would return at its own
                // check and the finished reply would stay out of the rows.
                _rowsAfterLiveDrawing = false;
                syncThread();
            }, Qt::QueuedConnection);
        }
        return;
    }
    // Calls made while the rows wait can be dropped without loss: the queued one reads the
    // controller's state afresh.
    if (_rowsAfterLiveDrawing) return;
    const auto &thread = _controller->currentConversation();
    _thread->setMessages(thread ? rowMessages(thread->messages) : QList<ChatRowMessage>{}, _controller->hasOlderMessages(),
                         turnState());
    syncLiveTurn();
}

// Copies the controller's composer and turn state into the input. The setters may emit their
// change signals on the spot, so `_syncing` must stay true from the first to the last of them;
// both handlers that write back to the controller test it.
void DesktopAgentChat::syncInput() {
    const SearchAgentController &c = *_controller;
    _syncing = true;
    const ComposerState &composer = *c.composer();
    _input->setText(composer.composerText());
    QVariantList pending;
    for (const ChatMediaAttachment &a : composer.pendingImageAttachments()) pending << attachmentMap(a);
    _input->setPendingAttachments(pending);
    _input->setUploadingAttachments(composer.isUploadingAttachment());
    _input->setLoading(c.liveTurn()->isLoading());
    _input->setStopPhase(c.liveTurn()->stopLineState());
    _input->setOpeningConversation(c.isOpeningConversation());
    _input->setCanStopTurn(c.canStopTurn());
    _input->setStopButtonLabel(c.stopButtonLabel());
    _input->setComposerHint(c.composerHint());
    _syncing = false;
}

// Runs for changes made in the composer, such as a removed attachment. The whole list replaces the
// controller's, so order and removals carry over without a diff.
void DesktopAgentChat::pushPendingToController() {
    if (_syncing) return;
    QList<ChatMediaAttachment> list;
    for (const QVariant &v : _input->pendingAttachments()) list << attachmentFrom(v.toMap());
    _controller->composer()->setPendingImageAttachments(std::move(list));
}

// Sends what the signal carried, not what the composer holds. That is why the controller's text
// and pending attachments can be cleared before `submitQuery` starts.
void DesktopAgentChat::submit(const QString &text, const QVariantList &attachments) {
    QList<ChatMediaAttachment> list;
    for (const QVariant &v : attachments) list << attachmentFrom(v.toMap());
    // The composer already emptied its list; the controller's copy goes with the message.
    _controller->composer()->consumePendingImageAttachments();
    _controller->composer()->setComposerText({});
    platform::fireAndForget(_controller->submitQuery(text, std::move(list)), QStringLiteral("[SearchAgent] submit"));
}

QString DesktopAgentChat::mainArea() const {
    const SearchAgentController &c = *_controller;
    const bool hasThread = c.currentConversation().has_value();
    switch (SearchAgentDrawerState::mainArea(c.openingConversationId(), hasThread, c.liveTurn()->currentQuery(), c.liveTurn()->isStreaming())) {
    case SearchAgentDrawerState::MainArea::opening: return QStringLiteral("opening");
    case SearchAgentDrawerState::MainArea::startScreen: return QStringLiteral("start");
    case SearchAgentDrawerState::MainArea::liveArea: return QStringLiteral("live");
    // The return below dereferences the conversation, so it relies on this case being chosen only
    // when `hasThread` was true.
    case SearchAgentDrawerState::MainArea::thread: break;
    }
    // An open thread with no messages yet shows the live area.
    return c.currentConversation()->messages.isEmpty() ? QStringLiteral("live") : QStringLiteral("thread");
}


// True while a turn should be drawn apart from the stored rows. For a busy turn, a thread ending
// in the person's message gives true, one ending in an answer gives false, and no thread yet gives
// true; an open thread with no messages gives false.
bool DesktopAgentChat::turnLive() const {
    const SearchAgentController &c = *_controller;
    // A turn running on another computer shows the words it mirrored into the thread.
    const bool watched = c.remoteTurnLive() && c.watchingRemoteWords() && !c.liveTurn()->liveText().isEmpty();
    if (!c.liveTurn()->busy() && !watched) return false;
    // Once the answer is in the thread it is drawn as a stored row, not twice.
    return c.currentConversation() ? chatLastIsPerson(c.currentConversation()) : true;
}

QString DesktopAgentChat::errorMessage() const { return _controller->errorMessage(); }
namespace {

// The detail, the button's label and `retry` all go through this, so what the button says and what
// it does come from the same reading of the failure. Without a stream error, the message is empty
// and the code is unset.
turn_rules::FailureHelp failureHelpOf(const SearchAgentController &c) {
    const std::shared_ptr<const ErrorEvent> &error = c.liveTurn()->streamError();
    return turn_rules::failureHelp(c.errorMessage(), error ? error->message : QString(),
                                   error ? error->failureCode : std::nullopt);
}

} // namespace

QString DesktopAgentChat::failureDetail() const { return failureHelpOf(*_controller).detail; }
QString DesktopAgentChat::retryLabel() const { return failureHelpOf(*_controller).retryLabel; }

bool DesktopAgentChat::canRetry() const { return !_controller->liveTurn()->busy() && !_controller->lastFailedQuery().isEmpty(); }
QStringList DesktopAgentChat::queuedSteers() const { return _controller->pendingSteers(); }

// A held message may carry the open thread's id in either form, as the controller has it or as
// `conversationIdFor` maps it, so both are compared. One without an id shows in whichever thread
// is open. With no open thread both forms are empty, and just those without an id match.
QStringList DesktopAgentChat::heldTexts() const {
    const QString open = _controller->currentConversationId();
    const QString stored = open.isEmpty() ? QString() : ThreadDocuments::conversationIdFor(open);
    QStringList out;
    for (const HeldMessage &held : _controller->heldMessages())
        if (held.conversationId.isEmpty() || held.conversationId == stored || held.conversationId == open) out << held.text;
    return out;
}

// An empty message list does not prove a new chat: a thread with a display count of 5 and nothing
// loaded yet hides the strip. A missing count is taken as 0.
bool DesktopAgentChat::showAgentStrip() const {
    const SearchAgentController &c = *_controller;
    if (c.isOpeningConversation()) return false;
    const auto &thread = c.currentConversation();
    return !thread || (thread->messages.isEmpty() && thread->displayMessageCount().value_or(0) < 1);
}

QString DesktopAgentChat::openingTitle() const { return _controller->openingTitle(); }

// The first matching state wins: stopping hides the session count, and the count hides the place.
// Two runs give "2 sessions working on this"; a count below 2 names where the run is.
QString DesktopAgentChat::remoteBanner() const {
    const SearchAgentController &c = *_controller;
    if (!c.remoteTurnLive()) return {};
    if (c.remoteTurnStopping() || c.liveTurn()->stopLineState() == u"stopping") return TurnStopped::stoppingWord();
    if (c.remoteTurnCount() >= 2) return QString::number(c.remoteTurnCount()) + QStringLiteral(" sessions working on this");
    // A run with no device name is named by where it runs (the server, a browser, an editor).
    AgentRunInfo run;
    run.device = c.remoteTurnDevice().trimmed();
    run.surface = c.remoteTurnSurface().trimmed();
    return QStringLiteral("Working on ") + run.whereLabel();
}

// A blank id means a new chat. Otherwise the id is trimmed and the title passed on as it came.
void DesktopAgentChat::openThread(const QString &threadId, const QString &title) {
    if (threadId.trimmed().isEmpty()) {
        newChat();
        return;
    }
    _controller->openConversation(threadId.trimmed(), title);
}

void DesktopAgentChat::newChat() {
    _controller->startNewConversation();
    // A new chat is for typing: the keyboard goes to the composer, as after a click in it.
    _controller->composer()->requestFocus();
}

// An id the registry does not know is ignored, and the current agent stays.
void DesktopAgentChat::switchAgent(const QString &agentId) {
    if (const auto profile = AgentRegistry::instance().byId(agentId)) _controller->openers()->switchAgent(*profile);
}

void DesktopAgentChat::retry() {
    if (_controller->liveTurn()->busy()) return;
    if (failureHelpOf(*_controller).newChat && !_controller->lastFailedQuery().isEmpty()) {
        // The same thread would overflow the model again; the message starts a fresh one.
        const QString prompt = _controller->lastFailedQuery();
        // Prompt and attachments are copied by value before the new conversation starts, so
        // whatever that resets in the controller cannot change what is sent.
        const QList<ChatMediaAttachment> attachments = _controller->lastFailedAttachments();
        _controller->startNewConversation();
        platform::fireAndForget(_controller->submitQuery(prompt, attachments), QStringLiteral("[SearchAgent] retry"));
        return;
    }
    // For other failures the turn is run again in the same thread.
    platform::fireAndForget(_controller->retryLastTurn(), QStringLiteral("[SearchAgent] retry"));
}

// Zero or less gives an empty string, 1 the singular form, and 3 gives "3 attachments will be sent
// again".
QString DesktopAgentChat::resentAttachmentsLine(qsizetype count) {
    if (count <= 0) return {};
    if (count == 1) return QStringLiteral("1 attachment will be sent again");
    return QString::number(count) + QStringLiteral(" attachments will be sent again");
}

// `index` is a position in the open conversation's message list, which `rowMessages` keeps in
// order. With 4 messages, 0 to 3 are in range; -1 and 4 give an empty map, as does a message whose
// role is not "user".
QVariantMap DesktopAgentChat::editDraft(int index) const {
    const std::optional<AgentChatConversation> &thread = _controller->currentConversation();
    if (!thread || index < 0 || index >= thread->messages.size()) return {};
    const AgentChatMessage &m = thread->messages[index];
    if (m.role != QLatin1String("user")) return {};
    return {{QStringLiteral("text"), m.content},
            {QStringLiteral("attachments"), resentAttachmentsLine(turn_rules::attachmentsWithUrl(m.mediaAttachments).size())}};
}

// Replacing messages under a turn that can still be stopped is refused here; the call then does
// nothing.
void DesktopAgentChat::editAndResend(int index, const QString &text) {
    if (_controller->canStopTurn()) return;
    _controller->editAndResendMessage(index, text);
}

// Sends the literal word "Continue" as an ordinary message without attachments, so it starts a new
// turn and does not resume the old one.
void DesktopAgentChat::continueTurn() {
    if (_controller->canStopTurn()) return;
    platform::fireAndForget(_controller->submitQuery(QStringLiteral("Continue")), QStringLiteral("[SearchAgent] continue"));
}

// Follow-up questions chosen under an answer arrive here as well, through `chooseFollowUp`. Blank
// ones are ignored; others go on untrimmed.
void DesktopAgentChat::ask(const QString &question) {
    if (question.trimmed().isEmpty()) return;
    // A tapped question is sent like typed text, over a clean reply area.
    _controller->handleFollowUpQuestion(question);
}

} // namespace qh
