#include "services/device/coding/responses_stream_builder.h"

#include <cmath>

namespace qh {

namespace {

// A text field of the request: none when missing or null, a failure for any other kind.
std::optional<QString> requestText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ShimConversionError(std::string("\"") + key + "\" is not text");
    return fromStd(it->get_ref<const std::string &>());
}

QString trimmedText(const Json &object, const char *key) { return requestText(object, key).value_or(QString()).trimmed(); }

QByteArray frame(const char *type, Json data) {
    QByteArray out;
    out.reserve(128);
    out += "event: ";
    out += type;
    out += "\ndata: ";
    out += dumpJson(data);
    out += "\n\n";
    return out;
}

Json typed(const char *type) { return Json{{"type", type}}; }

Json messageItemDone(const std::string &id, const QString &text) {
    return Json{{"type", "message"},
                {"id", id},
                {"role", "assistant"},
                {"status", "completed"},
                {"content", Json::array({Json{{"type", "output_text"}, {"text", toStd(text)}, {"annotations", Json::array()}}})}};
}

Json functionCallItem(const ShimToolCall &call) {
    return Json{{"type", "function_call"},
                {"id", "fc_" + toStd(call.callId)},
                {"call_id", toStd(call.callId)},
                {"name", toStd(call.name)},
                {"arguments", toStd(call.arguments)},
                {"status", "completed"}};
}

Json usageOf(qint64 input, qint64 output) {
    return Json{{"input_tokens", input}, {"output_tokens", output}, {"total_tokens", input + output}};
}

QString functionCallOutput(const Json &item) {
    const auto it = item.find("output");
    if (it == item.end() || it->is_null()) return {};
    if (it->is_string()) return fromStd(it->get_ref<const std::string &>());
    if (it->is_object()) {
        const auto content = it->find("content");
        if (content != it->end() && (content->is_array() || content->is_string())) return responsesContentText(*content);
    }
    return QString::fromUtf8(dumpJson(*it));
}

void addFunctionCall(Json &messages, const Json &item) {
    QString callId;
    if (const auto id = requestText(item, "call_id")) callId = *id;
    else callId = requestText(item, "id").value_or(QString());
    callId = callId.trimmed();
    const QString name = trimmedText(item, "name");
    std::string arguments;
    const auto args = item.find("arguments");
    if (args != item.end() && args->is_string()) arguments = args->get_ref<const std::string &>();
    else if (args == item.end() || args->is_null()) arguments = "{}";
    else arguments = dumpJson(*args).toStdString();
    Json call{{"id", toStd(callId)}, {"type", "function"}, {"function", Json{{"name", toStd(name)}, {"arguments", arguments}}}};
    if (!messages.empty()) {
        Json &last = messages.back();
        const auto role = last.find("role");
        const auto calls = last.find("tool_calls");
        const auto content = last.find("content");
        const bool emptyContent = content == last.end() || content->is_null() ||
                                  (content->is_string() && content->get_ref<const std::string &>().empty());
        if (role != last.end() && *role == "assistant" && calls != last.end() && calls->is_array() && emptyContent) {
            calls->push_back(std::move(call));
            return;
        }
    }
    messages.push_back(Json{{"role", "assistant"}, {"content", ""}, {"tool_calls", Json::array({std::move(call)})}});
}

void addInputItem(Json &messages, const Json &element) {
    if (element.is_string()) {
        const std::string &text = element.get_ref<const std::string &>();
        if (!text.empty()) messages.push_back(Json{{"role", "user"}, {"content", text}});
        return;
    }
    if (!element.is_object()) return;
    const QString kind = trimmedText(element, "type");
    if (kind == QLatin1String("message") || (kind.isEmpty() && element.contains("role"))) {
        QString role = trimmedText(element, "role");
        if (!element.contains("role") || element["role"].is_null()) role = QStringLiteral("user");
        const QString content = responsesContentText(element.contains("content") ? element["content"] : Json());
        if (content.isEmpty()) return;
        if (role == QLatin1String("developer")) role = QStringLiteral("system");
        messages.push_back(Json{{"role", toStd(role)}, {"content", toStd(content)}});
    } else if (kind == QLatin1String("function_call")) {
        addFunctionCall(messages, element);
    } else if (kind == QLatin1String("function_call_output")) {
        messages.push_back(Json{{"role", "tool"},
                                {"tool_call_id", toStd(trimmedText(element, "call_id"))},
                                {"content", toStd(functionCallOutput(element))}});
    }
}

std::optional<qint64> maxTokensOf(const Json &body) {
    auto it = body.find("max_output_tokens");
    if (it == body.end() || it->is_null()) it = body.find("max_tokens");
    if (it == body.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    return qint64(std::trunc(it->get<double>()));
}

} // namespace

QString responsesContentText(const Json &content) {
    if (content.is_string()) return fromStd(content.get_ref<const std::string &>());
    if (!content.is_array()) return {};
    std::string joined;
    for (const Json &part : content) {
        if (part.is_string()) {
            joined += part.get_ref<const std::string &>();
        } else if (part.is_object()) {
            const auto type = part.find("type");
            if (type != part.end() && type->is_string() &&
                fromStd(type->get_ref<const std::string &>()).trimmed().contains(QLatin1String("image")))
                continue;
            const auto text = part.find("text");
            if (text != part.end() && text->is_string()) joined += text->get_ref<const std::string &>();
        }
    }
    return fromStd(joined);
}

ShimChatRequest responsesToChat(const Json &body) {
    ShimChatRequest out;
    const QString instructions = trimmedText(body, "instructions");
    if (!instructions.isEmpty()) out.messages.push_back(Json{{"role", "system"}, {"content", toStd(instructions)}});
    const auto input = body.find("input");
    if (input != body.end() && input->is_array())
        for (const Json &element : *input) addInputItem(out.messages, element);
    const auto tools = body.find("tools");
    if (tools != body.end() && tools->is_array()) {
        for (const Json &tool : *tools) {
            if (!tool.is_object()) continue;
            const QString kind = requestText(tool, "type").value_or(QStringLiteral("function")).trimmed();
            if (kind != QLatin1String("function")) continue;
            const QString name = trimmedText(tool, "name");
            if (name.isEmpty()) continue;
            const auto description = tool.find("description");
            const auto parameters = tool.find("parameters");
            out.tools.push_back(Json{{"type", "function"},
                                     {"function", Json{{"name", toStd(name)},
                                                       {"description", description != tool.end() ? *description : Json("")},
                                                       {"parameters", parameters != tool.end() ? *parameters
                                                                                               : Json{{"type", "object"}}}}}});
        }
    }
    out.maxTokens = maxTokensOf(body);
    if (const auto model = requestText(body, "model")) out.model = model->trimmed();
    const auto stream = body.find("stream");
    out.stream = !(stream != body.end() && stream->is_boolean() && !stream->get<bool>());
    return out;
}

ResponsesStreamBuilder::ResponsesStreamBuilder(QString responseId, QString model)
    : _responseId(toStd(responseId)), _model(toStd(model)) {}

Json ResponsesStreamBuilder::_envelope(const char *status) const {
    return Json{{"id", _responseId}, {"object", "response"}, {"status", status}, {"model", _model}, {"output", _output}};
}

QByteArray ResponsesStreamBuilder::created() const {
    Json data = typed("response.created");
    data["response"] = Json{{"id", _responseId}, {"object", "response"}, {"status", "in_progress"}, {"model", _model},
                            {"output", Json::array()}};
    return frame("response.created", std::move(data));
}

QByteArray ResponsesStreamBuilder::itemAdded(const Json &item) const {
    Json data = typed("response.output_item.added");
    data["output_index"] = _outputIndex;
    data["item"] = item;
    return frame("response.output_item.added", std::move(data));
}

QByteArray ResponsesStreamBuilder::textDelta(const QString &itemId, const QString &text) const {
    Json data = typed("response.output_text.delta");
    data["item_id"] = toStd(itemId);
    data["output_index"] = _outputIndex;
    data["content_index"] = 0;
    data["delta"] = toStd(text);
    return frame("response.output_text.delta", std::move(data));
}

QByteArray ResponsesStreamBuilder::reasoningDelta(const QString &itemId, const QString &text) const {
    Json data = typed("response.reasoning_summary_text.delta");
    data["item_id"] = toStd(itemId);
    data["output_index"] = _outputIndex;
    data["summary_index"] = 0;
    data["delta"] = toStd(text);
    return frame("response.reasoning_summary_text.delta", std::move(data));
}

QByteArray ResponsesStreamBuilder::itemDone(const Json &item) {
    Json data = typed("response.output_item.done");
    data["output_index"] = _outputIndex;
    data["item"] = item;
    QByteArray out = frame("response.output_item.done", std::move(data));
    _output.push_back(item);
    ++_outputIndex;
    return out;
}

QByteArray ResponsesStreamBuilder::completed(qint64 inputTokens, qint64 outputTokens) const {
    Json response = _envelope("completed");
    response["usage"] = usageOf(inputTokens, outputTokens);
    Json data = typed("response.completed");
    data["response"] = std::move(response);
    return frame("response.completed", std::move(data));
}

QByteArray ResponsesStreamBuilder::failed(const QString &message) const {
    Json response = _envelope("failed");
    response["error"] = Json{{"code", "shim_error"}, {"message", toStd(message)}};
    Json data = typed("response.failed");
    data["response"] = std::move(response);
    return frame("response.failed", std::move(data));
}

QList<QByteArray> responsesSseFrames(const ShimTurn &turn, const QString &model, const QString &responseId) {
    ResponsesStreamBuilder builder(responseId, model);
    QList<QByteArray> frames{builder.created()};
    if (turn.error) {
        frames << builder.failed(*turn.error);
        return frames;
    }
    if (turn.text.isEmpty() && turn.toolCalls.isEmpty()) {
        frames << builder.failed(kShimEmptyReply);
        return frames;
    }
    if (!turn.reasoning.trimmed().isEmpty()) {
        const QString id = QStringLiteral("rs_") + responseId;
        const Json added{{"type", "reasoning"}, {"id", toStd(id)}, {"summary", Json::array()}};
        frames << builder.itemAdded(added) << builder.reasoningDelta(id, turn.reasoning);
        frames << builder.itemDone(Json{{"type", "reasoning"}, {"id", toStd(id)},
                                        {"summary", Json::array({Json{{"type", "summary_text"}, {"text", toStd(turn.reasoning)}}})}});
    }
    if (!turn.text.isEmpty()) {
        const QString id = QStringLiteral("msg_") + responseId;
        frames << builder.itemAdded(Json{{"type", "message"}, {"id", toStd(id)}, {"role", "assistant"},
                                         {"status", "in_progress"}, {"content", Json::array()}});
        frames << builder.textDelta(id, turn.text) << builder.itemDone(messageItemDone(toStd(id), turn.text));
    }
    for (const ShimToolCall &call : turn.toolCalls) {
        const Json item = functionCallItem(call);
        frames << builder.itemAdded(item) << builder.itemDone(item);
    }
    frames << builder.completed(turn.inputTokens, turn.outputTokens);
    return frames;
}

Json responsesJson(const ShimTurn &turn, const QString &model, const QString &responseId) {
    Json out{{"id", toStd(responseId)}, {"object", "response"}, {"model", toStd(model)},
             {"status", turn.error ? "failed" : "completed"}};
    if (turn.error) out["error"] = Json{{"code", "shim_error"}, {"message", toStd(*turn.error)}};
    Json output = Json::array();
    if (!turn.text.isEmpty()) output.push_back(messageItemDone("msg_" + toStd(responseId), turn.text));
    for (const ShimToolCall &call : turn.toolCalls) output.push_back(functionCallItem(call));
    out["output"] = std::move(output);
    out["usage"] = usageOf(turn.inputTokens, turn.outputTokens);
    return out;
}

} // namespace qh
