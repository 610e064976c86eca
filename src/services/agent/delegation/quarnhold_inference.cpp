#include "services/agent/delegation/quarnhold_inference.h"

#include "platform/json_fields.h"
#include "services/agent/loop/inference_client.h"

namespace qh {

namespace {

qint64 tokensOf(const std::optional<Json> &usage, std::string_view first, std::string_view second) {
    if (!usage || !usage->is_object()) return 0;
    const Json *value = json::member(*usage, first);
    if (!value || value->is_null()) value = json::member(*usage, second);
    return json::truncatedInt(value).value_or(0);
}

ShimTurn failedTurn(QString error) {
    ShimTurn turn;
    turn.error = std::move(error);
    return turn;
}

} // namespace

QCoro::Task<ShimTurn> quarnholdInference(ShimInferenceCall call) {
    auto asking = quarnholdInferenceWith(std::make_shared<InferenceClient>(), std::move(call));
    co_return co_await std::move(asking);
}

QCoro::Task<ShimTurn> quarnholdInferenceWith(std::shared_ptr<InferenceClient> client, ShimInferenceCall call) {
    InferenceRequest request;
    request.messages = std::move(call.messages);
    request.tools = std::move(call.tools);
    request.model = call.model;
    request.temperature = 0.2;
    request.onText = std::move(call.onText);
    request.onReasoning = std::move(call.onReasoning);
    if (call.maxTokens) request.maxTokens = int(*call.maxTokens);
    ShimTurn turn;
    try {
        auto completing = client->complete(std::move(request));
        const InferenceResult result = co_await std::move(completing);
        turn.text = result.content;
        turn.reasoning = result.reasoning;
        for (const InferenceToolCall &toolCall : result.toolCalls)
            turn.toolCalls << ShimToolCall{toolCall.id, toolCall.name, QString::fromUtf8(dumpJson(toolCall.arguments))};
        turn.inputTokens = tokensOf(result.usage, "prompt_tokens", "input_tokens");
        turn.outputTokens = tokensOf(result.usage, "completion_tokens", "output_tokens");
        turn.credits = result.creditsCharged;
        turn.error = result.message;
    } catch (const InsufficientCreditsException &e) {
        turn = failedTurn(e.available ? QStringLiteral("There are not enough Quarnhold credits left to keep going (") +
                                            QString::number(*e.available) + QStringLiteral(" remaining).")
                                      : QStringLiteral("There are not enough Quarnhold credits left to keep going."));
    } catch (const std::exception &e) {
        turn = failedTurn(QStringLiteral("Could not reach the Quarnhold model: ") + QString::fromUtf8(e.what()));
    }
    client->dispose();
    co_return turn;
}

} // namespace qh
