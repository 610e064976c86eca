#include "app/app_bindings.h"

#include <memory>
#include "features/loops/model/loop.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_contract.h"
#include "features/requests/request_from.h"
#include "features/requests/review_media.h"
#include "features/requests/server_approvals.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/time/clock.h"
#include "services/action_required_service.h"
#include "services/agent/contract_tables.h"
#include "services/agent/typed_reply_guard.h"
#include "services/agent/web_client.h"
#include "services/ai/video_delivery.h"

namespace qh {

void AppBindings::installRequestHooks() {
    // The requests read their words from the agent's contract tables.
    RequestContract::Source words;
    words.word = [](const QString &k, const Json &v) { return Contract::word(k, v); };
    words.question = [](const QString &g, const QString &k, const Json &v) { return Contract::question(g, k, v); };
    words.requestKindLabel = &Contract::requestKindLabel;
    words.cardWords = [](const QString &kind) -> std::optional<RequestContract::CardWords> {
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
    RequestContract::install(std::move(words));
    Loop::installDeviceWords(&ActivityContract::device);

    // Answers go back by the event's respond call or the loop's answer call.
    RequestAnswers::Channels channels;
    channels.respond = [](QString eventId, EventAnswer answer) -> QCoro::Task<bool> {
        ActionRequiredService::RespondArgs args;
        args.decision = answer.decision;
        args.widgetResponse = answer.widgetResponse;
        args.editedText = answer.editedText;
        const ActionRequiredResponse response = co_await ActionRequiredService::respond(eventId, std::move(args));
        co_return response.success;
    };
    channels.answerRun = [](QString loopId, QString text, QString questionId) -> QCoro::Task<Json> {
        auto client = std::make_shared<WebClient>(false);
        const Json result = co_await client->answerAgentWork(loopId, text, questionId);
        co_return result;
    };
    RequestAnswers::install(std::move(channels));

    // Typed replies can answer the open computer asks of a thread.
    TypedReplyGuard::RequestHooks hooks;
    hooks.computerAskCard = [](const platform::cloud::CloudMap &row) -> std::optional<RequestModel> {
        RequestModel model = RequestFrom::deviceAsk(platform::cloud::toJson(row), platform::now().toDateTime());
        if (model.settled()) return std::nullopt;
        return model;
    };
    hooks.approvalCard = [](const Json &approval, const QString &id, const QString &question,
                            const QDateTime &) -> std::optional<RequestModel> {
        Json record = approval;
        record["id"] = toStd(id);
        if (RequestFrom::s(record, "question").isEmpty()) record["question"] = toStd(question);
        const QDateTime now = platform::now().toDateTime();
        RequestModel model = RequestFrom::gate(ServerApprovals::fromRecord(record, now), std::nullopt, now);
        if (model.settled()) return std::nullopt;
        return model;
    };
    hooks.send = [](RequestModel model, RequestButton button) { return RequestAnswers::send(std::move(model), std::move(button)); };
    TypedReplyGuard::setRequestHooks(std::move(hooks));

    // One storage test for every caller: the configured storage of the cloud project.
    VideoDelivery::setStorageUrlTest(&ReviewMedia::isOurStorageUrl);
}

} // namespace qh
