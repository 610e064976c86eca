/*
 * Translates a provider's streamed chat chunks, one line at a time, into reasoning, text,
 * tool_call and done events. line() parses a chunk and readChoice() passes text on at once, while
 * tool call fragments gather in _calls until a finish reason or finish() releases them. The caller
 * feeds the lines in order and then calls finish(), which emits the closing event. An error sets
 * _ended, after which both line() and finish() return nothing.
 */
#include "server/model/chat_stream_mapper.h"

#include "platform/json_fields.h"
#include "server/model/chunk_reader.h"

namespace qh::server {

namespace {

// Blank arguments become an empty object and a JSON object is passed parsed. Anything else, such
// as a cut-off object or the array "[1]", goes out as raw text marked malformed.
Json toolCallEvent(const QString &id, const QString &name, const QString &arguments) {
    Json event{{"type", "tool_call"}};
    if (!id.isEmpty()) event["id"] = toStd(id);
    event["name"] = toStd(name);
    if (arguments.trimmed().isEmpty()) {
        event["arguments"] = Json::object();
    } else {
        Json parsed = parseJson(arguments.toUtf8());
        if (parsed.is_object()) {
            event["arguments"] = std::move(parsed);
        } else {
            // Never guessed into a call: the model hears its call was malformed.
            event["arguments"] = toStd(arguments);
            event["malformed"] = true;
        }
    }
    return event;
}

// A text member as the parser left it (always valid UTF-8), or nothing for an empty one.
const Json *piece(const Json &delta, std::string_view key) {
    const Json *v = json::member(delta, key);
    return v && v->is_string() && !v->get_ref<const std::string &>().empty() ? v : nullptr;
}

} // namespace

ChatStreamMapper::Call &ChatStreamMapper::callFor(const Json &fragment) {
    // An explicit index wins over the id, and looking it up creates the call when it is new.
    if (const auto index = json::optInt(fragment, "index")) {
        _lastIndex = *index;
        return _calls[*index];
    }
    // Without an index, a new id opens a new call and a fragment without one continues the last.
    const QString id = json::string(fragment, "id");
    if (!id.isEmpty()) {
        for (auto &[index, call] : _calls)
            if (call.id == id) return _lastIndex = index, call;
        // A new id takes the slot after the highest one: with calls at 0 and 1 it becomes 2.
        // readChoice() then stores the id, which lets later fragments find the call.
        _lastIndex = _calls.empty() ? 0 : _calls.rbegin()->first + 1;
        return _calls[_lastIndex];
    }
    // The first fragment may carry neither index nor id; it then opens call 0.
    if (_lastIndex < 0) _lastIndex = 0;
    return _calls[_lastIndex];
}

void ChatStreamMapper::readChoice(const Json &choice, std::vector<Json> &out) {
    if (json::intOr(json::member(choice, "index"), 0) != 0) return;  // only the first choice is asked for
    const Json *delta = json::object(json::firstPresent(choice, {"delta", "message"}));
    if (delta) {
        const Json *thought = piece(*delta, "reasoning_content");
        // The second field name is tried only when the first gave nothing, so a provider sending
        // both does not produce the thought twice.
        if (!thought) thought = piece(*delta, "reasoning");
        if (thought) out.push_back(Json{{"type", "reasoning"}, {"content", *thought}});
        if (const Json *text = piece(*delta, "content")) out.push_back(Json{{"type", "text"}, {"content", *text}});
        if (const Json *fragments = json::array(json::member(*delta, "tool_calls"))) {
            for (const Json &fragment : *fragments) {
                if (!fragment.is_object()) continue;
                Call &call = callFor(fragment);
                const QString id = json::string(fragment, "id");
                // Ids and names are replaced by the latest non-empty value, whereas arguments are
                // appended: "{\"a\"" followed by ":1}" becomes one object.
                if (!id.isEmpty()) call.id = id;
                const Json *fn = json::object(json::member(fragment, "function"));
                if (!fn) continue;
                const QString name = json::string(*fn, "name");
                if (!name.isEmpty()) call.name = name;
                const Json *args = json::member(*fn, "arguments");
                if (args && args->is_string()) call.arguments += json::string(args);
                else if (args && args->is_object()) call.arguments += QString::fromUtf8(dumpJson(*args));
                // Stops a call from growing without bound. The unfinished call is never emitted,
                // but events already gathered from this line are still returned.
                if (call.arguments.size() > MaxArgumentBytes) {
                    _error = Json{{"message", "A tool call's arguments grew past 8 MiB."}};
                    _ended = true;
                    return;
                }
            }
        }
    }
    const QString reason = json::string(choice, "finish_reason");
    if (!reason.isEmpty()) {
        _finishReason = reason;
        // Arguments arrive in parts, so calls are released only once the provider says the choice
        // is complete.
        giveCalls(out);
    }
}

void ChatStreamMapper::giveCalls(std::vector<Json> &out) {
    for (auto &[index, call] : _calls) {
        // This runs at a finish reason and again in finish(); the flag keeps a call from being
        // emitted twice.
        if (call.given) continue;
        call.given = true;
        out.push_back(toolCallEvent(call.id, call.name, call.arguments));
    }
}

std::vector<Json> ChatStreamMapper::line(QStringView line) {
    std::vector<Json> out;
    // Blank lines, comments and other event stream fields are skipped here.
    if (_ended || !line.startsWith(u"data:")) return out;
    const QStringView payload = line.mid(5).trimmed();
    if (payload == u"[DONE]") {
        // The marker is only noted; the done event still comes from finish().
        _doneMarker = true;
        return out;
    }
    const QByteArray bytes = payload.toUtf8();
    const Json chunk = ChunkReader::read(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!chunk.is_object()) return out;
    ++_chunks;
    if (const Json *error = json::present(chunk, "error")) {
        _error = error->is_object() ? *error : Json{{"message", toStd(json::text(error))}};
        _ended = true;
        return out;
    }
    // Usage can arrive after the finish reason, in a chunk with no choices, which is why the done
    // event waits for finish().
    if (const Json *usage = json::object(json::member(chunk, "usage"))) _usage = *usage;
    if (const Json *choices = json::array(json::member(chunk, "choices")))
        for (const Json &choice : *choices)
            if (choice.is_object() && !_ended) readChoice(choice, out);
    return out;
}

std::vector<Json> ChatStreamMapper::finish() {
    std::vector<Json> out;
    if (_ended) return out;
    _ended = true;
    // Releases calls from a stream that ended without a finish reason; they must come before the
    // done event.
    giveCalls(out);
    Json done{{"type", "done"}, {"finish_reason", toStd(_finishReason.isEmpty() ? QStringLiteral("stop") : _finishReason)}};
    if (_usage) done["usage"] = *_usage;
    out.push_back(std::move(done));
    return out;
}

} // namespace qh::server
