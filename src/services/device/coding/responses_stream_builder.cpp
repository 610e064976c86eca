/*
 * Translates between the Responses wire format and the chat form in shim_turn.h, in both
 * directions. responsesToChat turns a request body into messages, tools and limits, with
 * addInputItem handling each input element. For the reply, responsesSseFrames drives one
 * ResponsesStreamBuilder through a finished turn, while responsesJson builds a single document
 * from the same turn. The builder holds the finished items and the current output index, and only
 * itemDone changes them. An item's added and delta frames must therefore come before its itemDone,
 * and the completed frame after the last one.
 */
#include "services/device/coding/responses_stream_builder.h"

#include <cmath>

namespace qh {

namespace {

// Matches by substring, so "input_image" and "image_url" both count. A part without a text type is
// not an image.
bool isImagePart(const Json &part) {
    const auto type = part.find("type");
    if (type == part.end() || !type->is_string()) return false;
    return type->get_ref<const std::string &>().find("image") != std::string::npos;
}

// Flattens content to text: ["a", {"type":"input_text","text":"b"}, {"type":"input_image"}] gives
// "ab". Content that is neither text nor an array gives an empty string, which addInputItem takes
// as nothing to send.
std::string contentUtf8(const Json &content) {
    if (content.is_string()) return content.get_ref<const std::string &>();
    std::string joined;
    if (!content.is_array()) return joined;
    for (const Json &part : content) {
        if (part.is_string()) {
            joined += part.get_ref<const std::string &>();
        } else if (part.is_object() && !isImagePart(part)) {
            // The part's type matters only for leaving images out; any other part counts by its
            // "text" field, and one without it adds nothing.
            const auto text = part.find("text");
            if (text != part.end() && text->is_string()) joined += text->get_ref<const std::string &>();
        }
    }
    return joined;
}

} // namespace

namespace {

// A text field of the request: none when missing or null, a failure for any other kind.
std::optional<QString> requestText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ShimConversionError(std::string("\"") + key + "\" is not text");
    return fromStd(it->get_ref<const std::string &>());
}

// Missing, null and blank all come back as "", so a caller that must tell them apart has to look
// at the object itself. Another kind of value still throws.
QString trimmedText(const Json &object, const char *key) { return requestText(object, key).value_or(QString()).trimmed(); }

// The finished message as a tree, for responsesJson. messageItem writes the same fields as text
// for the stream, so a change to one belongs in the other too.
Json messageItemDone(const std::string &id, const QString &text) {
    return Json{{"type", "message"},
                {"id", id},
                {"role", "assistant"},
                {"status", "completed"},
                {"content", Json::array({Json{{"type", "output_text"}, {"text", toStd(text)}, {"annotations", Json::array()}}})}};
}

// Tree twin of functionCallText; keep their fields alike. The item id is derived from the call id:
// "call_7" gives "fc_call_7", while call_id stays "call_7" for matching the later output.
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

// Reduces a tool result to one string. {"content":"ok","success":true} gives "ok", because text or
// array content inside an object is taken alone; {"exit":0} has no such content and is passed on
// as its JSON text. Missing or null gives "".
std::string functionCallOutput(const Json &item) {
    const auto it = item.find("output");
    if (it == item.end() || it->is_null()) return {};
    if (it->is_string()) return it->get_ref<const std::string &>();
    if (it->is_object()) {
        const auto content = it->find("content");
        if (content != it->end() && (content->is_array() || content->is_string())) return contentUtf8(*content);
    }
    return dumpJson(*it).toStdString();
}

// Gathers neighbouring calls into one assistant message: two function_call items in a row give one
// message with two tool_calls, and a call that follows a tool result starts a new message.
void addFunctionCall(Json &messages, const Json &item) {
    QString callId;
    // The item's own id stands in only when call_id is missing or null.
    if (const auto id = requestText(item, "call_id")) callId = *id;
    else callId = requestText(item, "id").value_or(QString());
    callId = callId.trimmed();
    const QString name = trimmedText(item, "name");
    std::string arguments;
    const auto args = item.find("arguments");
    // Text arguments are taken to be JSON text already and pass unchanged; encoding them again
    // would wrap them in a second pair of quotes. Missing or null becomes an empty object, and any
    // other value is encoded.
    if (args != item.end() && args->is_string()) arguments = args->get_ref<const std::string &>();
    else if (args == item.end() || args->is_null()) arguments = "{}";
    else arguments = dumpJson(*args).toStdString();
    // Built by moves: brace-initialised JSON copies every nested value once per level.
    Json function = Json::object();
    function.emplace("name", toStd(name));
    function.emplace("arguments", std::move(arguments));
    Json call = Json::object();
    call.emplace("id", toStd(callId));
    call.emplace("type", "function");
    call.emplace("function", std::move(function));
    // back() on an empty array is undefined, so the first message has to be ruled out here.
    if (!messages.empty()) {
        Json &last = messages.back();
        const auto role = last.find("role");
        const auto calls = last.find("tool_calls");
        const auto content = last.find("content");
        const bool emptyContent = content == last.end() || content->is_null() ||
                                  (content->is_string() && content->get_ref<const std::string &>().empty());
        // Only a message that already carries tool_calls and no text is extended. Assistant text
        // from addInputItem has no tool_calls, so a call after it gets a message of its own.
        if (role != last.end() && *role == "assistant" && calls != last.end() && calls->is_array() && emptyContent) {
            // The call is moved away here, so the return must follow before the code below uses it
            // again.
            calls->push_back(std::move(call));
            return;
        }
    }
    Json calls = Json::array();
    calls.push_back(std::move(call));
    Json message = Json::object();
    message.emplace("role", "assistant");
    message.emplace("content", "");
    message.emplace("tool_calls", std::move(calls));
    messages.push_back(std::move(message));
}

// Appends at most one message per element, in input order. Elements of a type not handled below,
// such as "reasoning", are dropped without an error.
void addInputItem(Json &messages, const Json &element) {
    if (element.is_string()) {
        const std::string &text = element.get_ref<const std::string &>();
        if (text.empty()) return;
        Json message = Json::object();
        message.emplace("role", "user");
        message.emplace("content", text);
        messages.push_back(std::move(message));
        return;
    }
    if (!element.is_object()) return;
    const QString kind = trimmedText(element, "type");
    // An element without a type still counts as a message when it has a role.
    if (kind == QLatin1String("message") || (kind.isEmpty() && element.contains("role"))) {
        QString role = trimmedText(element, "role");
        // Only a missing or null role defaults to user; a role of another kind has already thrown
        // in trimmedText.
        if (!element.contains("role") || element["role"].is_null()) role = QStringLiteral("user");
        const auto found = element.find("content");
        std::string content = found != element.end() ? contentUtf8(*found) : std::string();
        // A message with no text left, for example one holding only images, is left out.
        if (content.empty()) return;
        if (role == QLatin1String("developer")) role = QStringLiteral("system");
        Json message = Json::object();
        message.emplace("role", toStd(role));
        message.emplace("content", std::move(content));
        messages.push_back(std::move(message));
    } else if (kind == QLatin1String("function_call")) {
        addFunctionCall(messages, element);
    } else if (kind == QLatin1String("function_call_output")) {
        Json message = Json::object();
        message.emplace("role", "tool");
        // Trimmed just as addFunctionCall trims the id of the call, so that the two still match.
        message.emplace("tool_call_id", toStd(trimmedText(element, "call_id")));
        // Unlike a message, an empty output is still sent, so the call it belongs to keeps its
        // answer.
        message.emplace("content", functionCallOutput(element));
        messages.push_back(std::move(message));
    }
}

// max_tokens is consulted only when max_output_tokens is missing or null. A value that is not a
// number means no limit is set.
std::optional<qint64> maxTokensOf(const Json &body) {
    auto it = body.find("max_output_tokens");
    if (it == body.end() || it->is_null()) it = body.find("max_tokens");
    if (it == body.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    // A fractional number loses its decimals: 1024.9 gives 1024.
    return qint64(std::trunc(it->get<double>()));
}

} // namespace

QString responsesContentText(const Json &content) { return fromStd(contentUtf8(content)); }

// Reads the fields it needs and ignores the rest. A wrongly typed text field throws out of here,
// so the caller gets either a whole request or none.
ShimChatRequest responsesToChat(const Json &body) {
    ShimChatRequest out;
    const QString instructions = trimmedText(body, "instructions");
    // Pushed before the input is read, so the instructions come first in the conversation.
    if (!instructions.isEmpty()) out.messages.push_back(Json{{"role", "system"}, {"content", toStd(instructions)}});
    const auto input = body.find("input");
    if (input != body.end() && input->is_array())
        for (const Json &element : *input) addInputItem(out.messages, element);
    const auto tools = body.find("tools");
    if (tools != body.end() && tools->is_array()) {
        for (const Json &tool : *tools) {
            if (!tool.is_object()) continue;
            // A tool without a type counts as a function; other kinds have no chat form here and
            // are skipped, as are nameless tools.
            const QString kind = requestText(tool, "type").value_or(QStringLiteral("function")).trimmed();
            if (kind != QLatin1String("function")) continue;
            const QString name = trimmedText(tool, "name");
            if (name.isEmpty()) continue;
            const auto description = tool.find("description");
            const auto parameters = tool.find("parameters");
            // Responses tools keep name, description and parameters at the top level, while the
            // chat form nests them under "function". A tool without parameters gets the bare
            // {"type":"object"} schema.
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
    // Only an explicit false turns streaming off; missing, null or a non-boolean value leaves it
    // on.
    out.stream = !(stream != body.end() && stream->is_boolean() && !stream->get<bool>());
    return out;
}

// Both values are stored as quoted JSON text, ready to be joined into frames. Passing them through
// jsonText again would escape them twice.
ResponsesStreamBuilder::ResponsesStreamBuilder(QString responseId, QString model)
    : _responseId(jsonText(responseId)), _model(jsonText(model)) {}

// Copies stretches of plain bytes in one go and stops only at bytes that need an escape: for a,
// newline, b it appends "a", then the escape, then "b". run marks the start of what is not copied
// yet.
QByteArray ResponsesStreamBuilder::jsonText(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    out += '"';
    static const char hex[] = "0123456789abcdef";
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        // Unsigned, so that the bytes of non-ASCII UTF-8 characters (0x80 and up) compare above
        // 0x20 and pass through unescaped.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The stretch after the last escape, or the whole text when nothing was escaped.
    out.append(run, end - run);
    out += '"';
    return out;
}

// Puts the type first and closes the data object itself, so rest must be empty or start with a
// comma and must not bring that last brace. The data has to stay on one line, since a blank line
// ends the frame.
QByteArray ResponsesStreamBuilder::_frame(const char *type, const QByteArray &rest) const {
    QByteArray out;
    out.reserve(rest.size() + 96);
    out += "event: ";
    out += type;
    out += "\ndata: {\"type\":\"";
    out += type;
    out += '"';
    out += rest;
    out += "}\n\n";
    return out;
}

// Leaves the response object open after its output array, so that completed can add usage and
// failed can add error; each of them writes the closing brace.
QByteArray ResponsesStreamBuilder::_envelope(const char *status) const {
    QByteArray out = "{\"id\":" + _responseId + ",\"object\":\"response\",\"status\":\"" + status + "\",\"model\":" + _model +
                     ",\"output\":[";
    out += _output.join(',');
    out += ']';
    return out;
}

QByteArray ResponsesStreamBuilder::created() const {
    return _frame("response.created", ",\"response\":{\"id\":" + _responseId +
                                          ",\"object\":\"response\",\"status\":\"in_progress\",\"model\":" + _model +
                                          ",\"output\":[]}");
}

// Reads the index without moving it, so the added, delta and done frames of one item share the
// same output_index.
QByteArray ResponsesStreamBuilder::itemAdded(const QByteArray &itemJson) const {
    return _frame("response.output_item.added", ",\"output_index\":" + QByteArray::number(_outputIndex) + ",\"item\":" + itemJson);
}

// content_index is fixed at 0 because messageItem writes a single text part.
QByteArray ResponsesStreamBuilder::textDelta(const QString &itemId, const QString &text) const {
    return _frame("response.output_text.delta", ",\"item_id\":" + jsonText(itemId) + ",\"output_index\":" +
                                                    QByteArray::number(_outputIndex) + ",\"content_index\":0,\"delta\":" + jsonText(text));
}

QByteArray ResponsesStreamBuilder::reasoningDelta(const QString &itemId, const QString &text) const {
    return _frame("response.reasoning_summary_text.delta", ",\"item_id\":" + jsonText(itemId) + ",\"output_index\":" +
                                                               QByteArray::number(_outputIndex) + ",\"summary_index\":0,\"delta\":" +
                                                               jsonText(text));
}

QByteArray ResponsesStreamBuilder::itemDone(const QByteArray &itemJson) {
    // Built before the index moves: the first item is reported as 0 and the next one as 1.
    QByteArray out = _frame("response.output_item.done", ",\"output_index\":" + QByteArray::number(_outputIndex) + ",\"item\":" + itemJson);
    _output << itemJson;
    ++_outputIndex;
    return out;
}

QByteArray ResponsesStreamBuilder::completed(qint64 inputTokens, qint64 outputTokens) const {
    // Of the two braces at the end, the first closes usage and the second the response; _frame
    // closes the event.
    return _frame("response.completed", ",\"response\":" + _envelope("completed") + ",\"usage\":{\"input_tokens\":" +
                                            QByteArray::number(inputTokens) + ",\"output_tokens\":" + QByteArray::number(outputTokens) +
                                            ",\"total_tokens\":" + QByteArray::number(inputTokens + outputTokens) + "}}");
}

// The output lists whatever items were done before the failure; right after created it is empty.
QByteArray ResponsesStreamBuilder::failed(const QString &message) const {
    return _frame("response.failed", ",\"response\":" + _envelope("failed") +
                                         ",\"error\":{\"code\":\"shim_error\",\"message\":" + jsonText(message) + "}}");
}

namespace {

// Without a summary this is the opening form for itemAdded, with an empty list; with one it is the
// finished form for itemDone.
QByteArray reasoningItem(const QString &id, const QString *summary) {
    QByteArray out = "{\"type\":\"reasoning\",\"id\":" + ResponsesStreamBuilder::jsonText(id) + ",\"summary\":[";
    if (summary) out += "{\"type\":\"summary_text\",\"text\":" + ResponsesStreamBuilder::jsonText(*summary) + '}';
    out += "]}";
    return out;
}

// A null text gives the in-progress form with no content, a text the completed form.
QByteArray messageItem(const QString &id, const QString *text) {
    QByteArray out = "{\"type\":\"message\",\"id\":" + ResponsesStreamBuilder::jsonText(id) + ",\"role\":\"assistant\",\"status\":";
    if (!text) return out + "\"in_progress\",\"content\":[]}";
    return out + "\"completed\",\"content\":[{\"type\":\"output_text\",\"text\":" + ResponsesStreamBuilder::jsonText(*text) +
           ",\"annotations\":[]}]}";
}

QByteArray functionCallText(const ShimToolCall &call) {
    return "{\"type\":\"function_call\",\"id\":" + ResponsesStreamBuilder::jsonText(QStringLiteral("fc_") + call.callId) +
           ",\"call_id\":" + ResponsesStreamBuilder::jsonText(call.callId) + ",\"name\":" + ResponsesStreamBuilder::jsonText(call.name) +
           ",\"arguments\":" + ResponsesStreamBuilder::jsonText(call.arguments) + ",\"status\":\"completed\"}";
}

} // namespace

// A turn with reasoning, text and one call gives 10 frames: created, three for the reasoning
// (index 0), three for the message (index 1), two for the call (index 2), and completed. A failed
// turn gives just created and failed.
QList<QByteArray> responsesSseFrames(const ShimTurn &turn, const QString &model, const QString &responseId) {
    ResponsesStreamBuilder builder(responseId, model);
    QList<QByteArray> frames{builder.created()};
    if (turn.error) {
        frames << builder.failed(*turn.error);
        return frames;
    }
    // Reasoning alone does not count as a reply, so such a turn fails too.
    if (turn.text.isEmpty() && turn.toolCalls.isEmpty()) {
        frames << builder.failed(kShimEmptyReply);
        return frames;
    }
    // Trimming serves only to test for blank reasoning; the text is sent as it came.
    if (!turn.reasoning.trimmed().isEmpty()) {
        const QString id = QStringLiteral("rs_") + responseId;
        frames << builder.itemAdded(reasoningItem(id, nullptr)) << builder.reasoningDelta(id, turn.reasoning);
        frames << builder.itemDone(reasoningItem(id, &turn.reasoning));
    }
    if (!turn.text.isEmpty()) {
        const QString id = QStringLiteral("msg_") + responseId;
        // The operands of << are evaluated left to right since C++17, so the first two frames read
        // the index before itemDone moves it.
        frames << builder.itemAdded(messageItem(id, nullptr)) << builder.textDelta(id, turn.text)
               << builder.itemDone(messageItem(id, &turn.text));
    }
    for (const ShimToolCall &call : turn.toolCalls) {
        // The arguments are already whole, so the same completed item serves both frames and no
        // argument deltas are sent.
        const QByteArray item = functionCallText(call);
        frames << builder.itemAdded(item) << builder.itemDone(item);
    }
    frames << builder.completed(turn.inputTokens, turn.outputTokens);
    return frames;
}

// Reasoning is not part of this form. The status follows turn.error alone, and text or calls are
// listed even when it is set.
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
