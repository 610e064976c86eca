/*
 * Supplies the request, review, chat and planner features with the functions and adapters they
 * call into other services through. installRequestHooks builds these bundles and puts them in the
 * registry as permanent entries found by type, except for the draft context, which is set on
 * DesktopAgentService itself. Callbacks that need the chat controller look it up when they are
 * called, so the hooks can be installed before a chat exists. What happens without one differs: a
 * review answer goes straight to the service, followJob creates a chat, and others do nothing or
 * report that they could not act. The classes ahead of the function implement the interfaces for
 * the thread scan, the activity contract and the chat titles.
 */
#include "app/app_bindings.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include "features/loops/board/chat_titles.h"
#include "services/loops/model/activity_contract_reader.h"
#include "services/loops/model/approval_cards.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/planner_rail_state.h"
#include "features/loops/today/today_screen_state.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "features/agent_chat/turn/sheets/agent_decision_sheet_controller.h"
#include "features/agent_chat/turn/cards/agent_flow_gate_card.h"
#include "features/agent_chat/turn/cards/post_draft_card.h"
#include "features/agent_chat/turn/sheets/review_sheet_host.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "features/requests/request_answers.h"
#include "services/requests/request_contract.h"
#include "services/requests/request_from.h"
#include "services/requests/review_media.h"
#include "services/requests/server_approvals.h"
#include "features/scheduler/planner_sheets.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/typed_reply_guard.h"
#include "services/agent/tools/web_client.h"
#include "services/ai/video_delivery.h"
#include "services/chat/thread_load.h"
#include "services/notification/notification_service.h"
#include "services/posts/post_draft_context.h"
#include "platform/async/when_all.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

namespace {

// A thread's messages as the media scan reads them, oldest first, at most this many pages.
constexpr int kScannedMessagePages = 5;

// A part the message lacks is left out rather than written as null, so the result can be an empty
// object. Such an object still counts as a message when StoredRecentThreads drops empty threads.
Json scannedMessage(const AgentChatMessage &message) {
    Json m = Json::object();
    if (message.streamingEvents) {
        Json events = Json::array();
        for (const Json &e : *message.streamingEvents) events.push_back(e);
        m["streamingEvents"] = std::move(events);
    }
    if (message.mediaAttachments) {
        Json attachments = Json::array();
        for (const ChatMediaAttachment &a : *message.mediaAttachments) attachments.push_back(a.toJson());
        m["media_attachments"] = std::move(attachments);
    }
    return m;
}

// Walks forward by time: each page is asked for from the timestamp of the last new message, and
// ids already seen are skipped. If a page ends on the first of two messages at time 20, the next
// read starts at 20 again, so the second is not lost and the first, if it comes back, is not added
// twice.
QCoro::Task<QList<Json>> scannedThreadMessages(QString threadId, QString uid) {
    // From the first message on: a thread's own creation time may come after its first message's.
    platform::Timestamp since = platform::Timestamp::fromMillis(0);
    QList<Json> messages;
    QSet<QString> seen;
    for (int page = 0; page < kScannedMessagePages; ++page) {
        const std::optional<ThreadLoad::SincePage> read = co_await ThreadLoad::loadMessagesSince(threadId, since, uid);
        // A read that gives no page ends the scan, but the messages gathered so far are still
        // returned.
        if (!read) break;
        bool gained = false;
        for (const AgentChatMessage &message : read->messages) {
            if (seen.contains(message.id)) continue;
            seen.insert(message.id);
            gained = true;
            messages << scannedMessage(message);
            since = message.timestamp;
        }
        // A page that is not full is the last one. A full page with nothing new must end the scan
        // too: since has not moved, so the next read would repeat the same request.
        if (!read->full || !gained) break;
    }
    co_return messages;
}

} // namespace

namespace {

class StoredRecentThreads final : public ActionRequiredService::RecentThreads {
public:
    QCoro::Task<QList<QList<Json>>> read(QString uid, int count) override {
        const QList<AgentChatConversation> page = co_await ThreadLoad::loadConversationPage(count, uid);
        std::vector<QCoro::Task<QList<Json>>> loads;
        // The loads are all started here and awaited together below, so the threads are read side
        // by side and not one after another. scannedThreadMessages takes its strings by value, so
        // each load keeps its own copies while it is suspended.
        for (const AgentChatConversation &thread : page) loads.push_back(scannedThreadMessages(thread.id, uid));
        const std::vector<QList<Json>> loaded = co_await platform::whenAll(std::move(loads));
        QList<QList<Json>> threads;
        // Threads without messages are dropped, so the result may be shorter than count and its
        // positions need not match those in the page.
        for (const QList<Json> &messages : loaded)
            if (!messages.isEmpty()) threads << messages;
        co_return threads;
    }
};

} // namespace

namespace {

// The loop models read the activity contract through the agent's contract tables.
class ContractTablesReader final : public ActivityContractReader {
public:
    QString deviceWord(const QString &key) const override { return ActivityContract::device(key); }
    bool eventIsOffBoard(const QString &reviewId) const override { return ActivityContract::eventIsOffBoard(reviewId); }
    QString editorNoun(const QString &key) const override { return ActivityContract::editorNoun(key); }
    QString group(const QString &key, const QString &field) const override { return ActivityContract::group(key, field); }
    int limit(const QString &key) const override { return ActivityContract::limit(key); }
};

// The Activity page titles live chat runs from the agent chat's own list.
class AgentChatTitles final : public ChatTitles {
public:
    QList<std::pair<QString, QString>> conversations() const override {
        QList<std::pair<QString, QString>> out;
        // tryFind only looks: without a registered chat the list stays empty and no controller is
        // made.
        if (const auto chat = platform::Registry::instance().tryFind<SearchAgentController>())
            for (const AgentChatConversation &c : chat->chatHistory()) out.append({c.id, c.title});
        return out;
    }
    std::optional<platform::Timestamp> turnEndedAt(const QString &conversationId) const override {
        const auto chat = platform::Registry::instance().tryFind<SearchAgentController>();
        // nullopt can mean that there is no chat at all, or that the chat has no end time for this
        // conversation.
        return chat ? chat->chatTurnEndedAt(conversationId) : std::nullopt;
    }
};

} // namespace

void AppBindings::installRequestHooks() {
    platform::Registry &registry = platform::Registry::instance();
    // The requests read their words from the agent's contract tables.
    RequestContract::Source words;
    words.word = [](const QString &k, const Json &v) { return Contract::word(k, v); };
    words.question = [](const QString &g, const QString &k, const Json &v) { return Contract::question(g, k, v); };
    words.requestKindLabel = &Contract::requestKindLabel;
    words.cardWords = [](const QString &kind) -> std::optional<RequestContract::CardWords> {
        // The two CardWords types are separate, so the words are carried over one by one; a kind
        // without words stays nullopt.
        const std::optional<Contract::CardWords> w = Contract::cardWords(kind);
        if (!w) return std::nullopt;
        return RequestContract::CardWords{w->yes, w->no};
    };
    words.limit = &Contract::limit;
    words.bodyMaxPaneShare = &Contract::limitValue;
    words.status = [](const QString &k) { return Contract::status(k).label; };
    words.platformLabel = &Contract::platformLabel;
    words.interactionCardKey = &Contract::interactionCardKey;
    words.editorNoun = &Contract::editorNoun;
    // The bundle is moved into the registry, so it has to be complete by now; a function set on
    // words after this would not reach the registered copy. The same holds for the other bundles
    // below.
    registry.put(std::make_shared<RequestContract::Source>(std::move(words)), {.permanent = true});
    // The interface is named as the type, so the adapter is filed under ActivityContractReader,
    // where its users look, and not under its own class.
    registry.put<ActivityContractReader>(std::make_shared<ContractTablesReader>(), {.permanent = true});
    registry.put<ChatTitles>(std::make_shared<AgentChatTitles>(), {.permanent = true});

    // Answers go back by the event's respond call or the loop's answer call.
    RequestAnswers::Channels channels;
    channels.respond = [](QString eventId, EventAnswer answer) -> QCoro::Task<bool> {
        ActionRequiredService::RespondArgs args;
        args.decision = answer.decision;
        args.widgetResponse = answer.widgetResponse;
        args.editedText = answer.editedText;
        // The caller gets only the success flag; nothing else in the response goes further than
        // this.
        const ActionRequiredResponse response = co_await ActionRequiredService::respond(eventId, std::move(args));
        co_return response.success;
    };
    channels.answerRun = [](QString loopId, QString text, QString questionId) -> QCoro::Task<Json> {
        // The coroutine holds the client through the shared pointer, so it stays alive until the
        // awaited answer is back.
        auto client = std::make_shared<WebClient>(false);
        const Json result = co_await client->answerAgentWork(loopId, text, questionId);
        co_return result;
    };
    registry.put(std::make_shared<RequestAnswers::Channels>(std::move(channels)), {.permanent = true});

    // Typed replies can answer the open computer asks of a thread.
    TypedReplyGuard::RequestHooks hooks;
    hooks.computerAskCard = [](const platform::cloud::CloudMap &row) -> std::optional<RequestModel> {
        RequestModel model = RequestFrom::deviceAsk(platform::cloud::toJson(row), platform::now().toDateTime());
        // A settled ask gives no card, so a typed reply is matched only with asks that are still
        // open.
        if (model.settled()) return std::nullopt;
        return model;
    };
    hooks.approvalCard = [](const Json &approval, const QString &id, const QString &question,
                            const QDateTime &) -> std::optional<RequestModel> {
        // The edits go into a copy, since the record passed in is const. The given id replaces any
        // id in it, but the question only fills a gap: a record that says "Send it?" keeps that
        // text, and one whose question reads as empty takes the argument.
        Json record = approval;
        record["id"] = toStd(id);
        if (RequestFrom::s(record, "question").isEmpty()) record["question"] = toStd(question);
        // The clock is read once so that fromRecord and gate judge the approval at the same
        // moment.
        const QDateTime now = platform::now().toDateTime();
        RequestModel model = RequestFrom::gate(ServerApprovals::fromRecord(record, now), std::nullopt, now);
        if (model.settled()) return std::nullopt;
        return model;
    };
    hooks.send = [](RequestModel model, RequestButton button) { return RequestAnswers::send(std::move(model), std::move(button)); };
    registry.put(std::make_shared<TypedReplyGuard::RequestHooks>(std::move(hooks)), {.permanent = true});

    // The pending reviews' media scan reads the person's recent threads. It pages through
    // messages by time rather than opening the threads, so the open chat's record of what it
    // last read stays its own.
    registry.put<ActionRequiredService::RecentThreads>(std::make_shared<StoredRecentThreads>(), {.permanent = true});

    // One storage test for every caller: the configured storage of the cloud project.
    struct ReviewStorageUrls final : VideoDelivery::StorageUrls {
        bool isOurs(const QString &url) const override { return ReviewMedia::isOurStorageUrl(url); }
    };
    registry.put<VideoDelivery::StorageUrls>(std::make_shared<ReviewStorageUrls>(), {.permanent = true});

    // The chat sheet hands a thread to the chat that is showing.
    SearchAgentDrawer::Hooks drawer;
    drawer.loadConversation = [](const QString &threadId) {
        if (auto chat = platform::Registry::instance().tryFind<SearchAgentController>()) chat->openConversation(threadId);
    };
    // The window shows the agent page, then the request goes in once that frame is drawn.
    drawer.askOnAgentPage = [](const QString &request) {
        // Without a shell nothing is done and false tells the caller so. True means that the page
        // was changed and the request queued, not that the chat has taken it.
        if (!platform::Registry::instance().isRegistered<DesktopShellController>()) return false;
        DesktopShellController::to().go(ZqDest::agent);
        // Runs on a later pass of the event loop, after this function has returned, so the lambda
        // holds its own copy of request. The chat is looked up inside it, which also finds one
        // registered in the meantime.
        QTimer::singleShot(0, [request] {
            if (auto chat = platform::Registry::instance().tryFind<SearchAgentController>())
                platform::fireAndForget(chat->submitInNewConversation(request), QStringLiteral("[story] ask the agent"));
        });
        return true;
    };
    // The reply that follows the person's message in the thread the chat shows, once its turn
    // is over.
    drawer.whenAnswered = [](const QString &question, QObject *context, std::function<void(const QString &)> answered) {
        const auto chat = platform::Registry::instance().tryFind<SearchAgentController>();
        if (!chat) return;
        // The checks below can outlive this call. A QPointer turns null when the chat is
        // destroyed, whereas a captured shared pointer would keep the chat alive.
        const QPointer<SearchAgentController> weak(chat.get());
        const auto wholeAnswer = [weak, question]() -> QString {
            // An empty string means "not yet" to the callers below, whether the chat is gone, no
            // conversation is open, the turn is still running or no reply is found.
            if (!weak || !weak->currentConversation() || weak->liveTurn()->busy()) return {};
            const QList<AgentChatMessage> &messages = weak->currentConversation()->messages;
            // Searching from the end picks the latest asking of a repeated question. With user
            // "A", assistant "1", user "A", assistant "2" the result is "2". If the second "A" has
            // no reply yet, the return after the inner loop gives an empty string and does not
            // fall back to "1".
            for (qsizetype i = messages.size() - 1; i >= 0; --i) {
                if (messages[i].role != QLatin1String("user") || messages[i].content.trimmed() != question.trimmed()) continue;
                for (qsizetype j = i + 1; j < messages.size(); ++j)
                    if (messages[j].role == QLatin1String("assistant")) return messages[j].content;
                return {};
            }
            return {};
        };
        // The answer may be there already, and then no further signal need come, so it is
        // delivered at once and nothing is connected.
        if (const QString now = wholeAnswer(); !now.isEmpty()) {
            answered(now);
            return;
        }
        // The list is shared because check needs the connections, which are made only after check
        // itself has been copied into them. The context object passed to connect ends both
        // connections if it is destroyed first.
        auto connections = std::make_shared<QList<QMetaObject::Connection>>();
        const auto check = [wholeAnswer, answered, connections] {
            const QString answer = wholeAnswer();
            if (answer.isEmpty()) return;
            // Disconnecting before the callback makes this a single delivery: a signal raised
            // while answered runs finds no connection left.
            for (const QMetaObject::Connection &c : *connections) QObject::disconnect(c);
            connections->clear();
            answered(answer);
        };
        *connections << QObject::connect(chat->liveTurn(), &LiveTurn::busyChanged, context, check)
                     << QObject::connect(chat.get(), &SearchAgentController::updated, context, check);
    };
    drawer.followJob = [](const QString &executionId, const QString &toolName) {
        platform::Registry &r = platform::Registry::instance();
        std::shared_ptr<SearchAgentController> chat = r.tryFind<SearchAgentController>();
        // A job needs a chat that stays to listen for its result, so one is created if none is
        // registered; the permanent entry keeps it alive after this function returns.
        if (!chat) chat = r.put(std::make_shared<SearchAgentController>(), {.permanent = true});
        // Saving is started first but not awaited, so listening begins without waiting for it to
        // finish.
        platform::fireAndForget(chat->persistSeededConversation(), QStringLiteral("[SearchAgent] seeded thread"));
        chat->startListeningToReviewsCollection(executionId, toolName);
    };
    registry.put(std::make_shared<SearchAgentDrawer::Hooks>(std::move(drawer)), {.permanent = true});

    // A flow gate without a document of its own opens its loop run's editor page.
    AgentFlowGateCardController::Sources gates;
    gates.loopEditor = [](QString uid, QString activityId) -> QCoro::Task<std::optional<GateOpenTarget>> {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Both go into a database path.
        if (!db || uid.contains(QLatin1Char('/')) || activityId.contains(QLatin1Char('/'))) co_return std::nullopt;
        const platform::cloud::DocumentReference ref = db->doc(QStringLiteral("users/") + uid + QStringLiteral("/loops/") + activityId);
        auto reading = ref.get();
        const platform::cloud::DocumentSnapshot loopDoc = co_await std::move(reading);
        if (!loopDoc.exists()) co_return std::nullopt;
        // The id is passed in beside the data, since a document's fields need not contain its own
        // id.
        const Loop loop = Loop::fromFirestore(activityId, loopDoc.data().toJson());
        const QString url = loop.runEditorUrl();
        if (url.isEmpty()) co_return std::nullopt;
        co_return GateOpenTarget{loop.avatarId, url};
    };
    registry.put(std::make_shared<AgentFlowGateCardController::Sources>(std::move(gates)), {.permanent = true});

    // "Talk about this" on a review opens the item's thread in the agent chat.
    TalkAboutCard::Chat talk;
    talk.openThread = [](QString conversationId) -> QCoro::Task<> {
        auto opening = NotificationService::instance().openAgentConversation(std::move(conversationId));
        co_await std::move(opening);
    };
    talk.settle = [](QString) {
        if (auto chat = platform::Registry::instance().tryFind<SearchAgentController>()) chat->composer()->requestFocus();
    };
    registry.put(std::make_shared<TalkAboutCard::Chat>(std::move(talk)), {.permanent = true});

    // "Approve in Activity" on a post draft card opens the activity board.
    PostDraftCard::ActivityBoard board;
    board.open = [] { NotificationService::instance().openActivityBoard(); };
    registry.put(std::make_shared<PostDraftCard::ActivityBoard>(std::move(board)), {.permanent = true});

    // Before each agent turn the agent reads the conversation's post drafts as they are now.
    DesktopAgentService::installedNeighbours().draftContext = [](QStringList draftIds) {
        return PostDraftContext::build(std::move(draftIds));
    };

    // The review sheets answer through the chat, which keeps an answered item off the pending list for a while.
    ReviewAnswer answer;
    answer.respond = [](QString eventId, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
        // Holding the shared pointer across the co_await keeps the controller alive until the
        // answer is back, even if the registry lets it go meanwhile.
        std::shared_ptr<SearchAgentController> chat = platform::Registry::instance().tryFind<SearchAgentController>();
        // With no chat the answer still goes out through the service, only without the chat's hold
        // on the answered item. Only one of the two paths runs, so eventId and args are moved from
        // once.
        if (!chat) {
            auto direct = ActionRequiredService::respond(std::move(eventId), std::move(args));
            ActionRequiredResponse response = co_await std::move(direct);
            co_return response;
        }
        auto answering = chat->answerActionRequired(std::move(eventId), std::move(args));
        ActionRequiredResponse response = co_await std::move(answering);
        co_return response;
    };
    registry.put(std::make_shared<ReviewAnswer>(std::move(answer)), {.permanent = true});

    // The Activity page's Schedule panel opens posts and plans in the calendar's sheets.
    PlannerRailState::Sheets plannerSheets;
    plannerSheets.openPost = [](Json post) {
        // The callback returns without waiting for the sheet's task, which runs on by itself;
        // openPlan below works the same way.
        platform::fireAndForget(PlannerSheets::showPost(std::move(post)), QStringLiteral("[planner] post sheet"));
    };
    plannerSheets.openPlan = [](Json plan) {
        platform::fireAndForget(PlannerSheets::showPlan(std::move(plan)), QStringLiteral("[planner] plan sheet"));
    };
    registry.put(std::make_shared<PlannerRailState::Sheets>(std::move(plannerSheets)), {.permanent = true});
    // The decision sheet shows what the card behind a decision is about with the activity
    // views' own block.
    registry.put(std::make_shared<AgentDecisionSheetController::ContextBlock>(AgentDecisionSheetController::ContextBlock{
                     QUrl(QStringLiteral("qrc:/Quarnhold/features/loops/today/activity/ActivityContextInfo.qml"))}),
                 {.permanent = true});
}

} // namespace qh
