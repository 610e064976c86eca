/*
 * Turns the tool calls of a transcript into short lines of fact. _ledger walks the messages,
 * remembers assistant calls by id and, when the tool message with that id comes, asks _sideEffect
 * for a sentence; pick and the verb tests serve that step. _readNote works apart from it, on one
 * call and its result. Result texts may not parse, so searches of the raw text back up the parsed
 * map or stand in for it. No state is kept between calls except fixed patterns and name sets.
 */
#include "services/agent/tools/side_effect_ledger.h"
#include "platform/json_fields.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include "platform/text/ecma_regex.h"
#include "services/agent/tools/read_key.h"
#include "services/agent/loop/transcript_text.h"

namespace qh {

namespace {

using T = TranscriptText;
using platform::text::EcmaRegex;

// The prefix is part of the line when duplicates are compared, so a prior line matches a new one
// only if it begins with exactly this text.
const QString DonePrefix = QStringLiteral("Already done (do not redo): ");

// Tested before anything else in _sideEffect, so these tools give no line even with an action such
// as "delete" that the verb test would accept.
bool neverGivesDoneLine(const QString &tool) {
    static const QSet<QString> names{"read", "edit", "write", "glob", "grep", "list_dir", "file_op",
                                     "bash", "python", "workspace_info", "manage_tasks", "task", "activity_run"};
    return names.contains(tool);
}

// For these the tool's name is itself the fact, so no action verb is needed; the line is the name
// and whatever id, link or path the result holds.
bool isStoryLike(const QString &tool) {
    static const QSet<QString> names{"story_create", "story_publish", "story_update", "story_redraw_picture",
                                     "customize_avatar", "save_block", "export_project", "render_composition",
                                     "record_app_demo"};
    return names.contains(tool);
}

// Finds a verb after an underscore, which the start-only test of _writeVerb misses:
// "calendar_create" matches here and not there.
const EcmaRegex &mcpWritePart() {
    static const EcmaRegex re(QStringLiteral("_(create|update|write|add|send|post|delete|set)"), EcmaRegex::IgnoreCase);
    return re;
}

// Parts that are blank after trimming are left out, the rest joined by ", ".
QString joinParts(const QStringList &parts) {
    // A pick that found nothing adds an empty part; dropping it avoids a stray comma, so
    // "story_create" and "" give just "story_create".
    QStringList kept;
    for (const QString &p : parts)
        if (!T::isBlank(p)) kept << p;
    return kept.join(QStringLiteral(", "));
}

// Null does not count, so pick moves on to the next key or place instead of settling for an empty
// value.
bool isScalar(const Json &v) { return !v.is_object() && !v.is_array() && !v.is_null(); }

// The question mark keeps the sentence readable when the argument is missing, as in "posted on ?".
QString argOrQuestionMark(const Json &args, const char *key) {
    const Json *v = json::present(args, key);
    return v ? json::text(v) : QStringLiteral("?");
}

// Takes a list or a single value: ["a", "", "b"] gives "a, b", and a plain text is used trimmed.
QString platformsText(const Json &args) {
    const Json *v = json::member(args, "platforms");
    if (v && v->is_array()) {
        QStringList names;
        for (const Json &item : *v) {
            const QString s = json::text(&item);
            if (!T::isBlank(s)) names << s;
        }
        return names.join(QStringLiteral(", "));
    }
    return T::trim(json::text(v));
}

} // namespace

// Only the beginning is tested, with no word boundary after the verb, so "update_row" and
// "created" match while "list" does not.
const EcmaRegex &SideEffectLedger::_writeVerb() {
    static const EcmaRegex re(QStringLiteral("^(create|propose|update|add|set|write|append|insert|delete|remove|send|"
                                             "post|publish|schedule|launch|done|drop|snooze|file|move|rename|save|"
                                             "upload|generate|make)"),
                              EcmaRegex::IgnoreCase);
    return re;
}

Json SideEffectLedger::_jsonMap(const Json &value) {
    if (value.is_object()) return value;
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        if (T::isBlank(fromStd(s))) return Json::object();
        Json parsed = parseJson(s);
        // Text that does not parse and text holding a list or a number both end in the empty map,
        // so callers can look up members without checking the type first.
        if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    }
    return Json::object();
}

QString SideEffectLedger::pick(const QStringList &keys, const Json &result, const Json &arguments,
                               const QString &resultText, bool fromArgs) {
    // Places go before keys: with keys draft_id and id, a result
    // {"id":"7","data":{"draft_id":"9"}} gives "7", because the top level is searched for both
    // keys first. The arguments come last, so an id the tool returned wins over one that was sent.
    const Json *places[] = {&result, json::member(result, "data"), json::member(result, "result"), json::member(result, "block"),
                            fromArgs ? &arguments : nullptr};
    for (const Json *place : places) {
        if (!place || !place->is_object()) continue;
        for (const QString &key : keys) {
            auto it = place->find(toStd(key));
            if (it == place->end() || !isScalar(*it)) continue;
            const QString text = json::text(&*it);
            if (!T::isBlank(text)) return T::trim(text);
        }
    }
    for (const QString &key : keys) {
        // Reached when no place had a usable value, for instance because the text did not parse or
        // the field lies deeper. Only quoted values match, so a bare number is not found here, and
        // the value is returned untrimmed with its escapes left in.
        const QRegularExpression re(QLatin1Char('"') + QRegularExpression::escape(key) +
                                    QStringLiteral("\"\\s*:\\s*\"([^\"]*)\""));
        const auto m = re.match(resultText);
        if (m.hasMatch()) return m.captured(1);
    }
    return {};
}

// Guards first drop calls that failed or changed nothing, then come branches for tools with
// wording of their own, and last a general test of the `action` argument. The order matters: a
// branch returns before the general test, so draft_post gives a line whatever its action is.
std::optional<QString> SideEffectLedger::_sideEffect(const QString &tool, const Json &arguments,
                                                     const QString &resultText) {
    if (neverGivesDoneLine(tool)) return std::nullopt;
    if (T::isBlank(resultText)) return std::nullopt;
    const Json r = _jsonMap(Json(toStd(resultText)));
    // With no map to look into, signs of failure can only be searched for in the text as it
    // stands.
    if (r.empty() && (resultText.contains(QLatin1String("\"success\":false")) ||
                      resultText.contains(QLatin1String("\"ok\":false")) || resultText.contains(QLatin1String("\"error\""))))
        return std::nullopt;
    if (json::isFalse(r, "success") || json::isFalse(r, "ok") || json::isTrue(r, "not_run") || json::isTrue(r, "stopped_by_user"))
        return std::nullopt;
    // An explicit success outweighs an error text: {"success":true,"error":"slow"} still gives a
    // line, while the same error without success gives none.
    if (!json::isTrue(r, "success") && !T::isBlank(json::text(r, "error"))) return std::nullopt;
    // A dry run changes nothing, whether the call asked for it or the result reports it.
    if (json::isTrue(arguments, "dry_run") || json::isTrue(r, "dry_run")) return std::nullopt;

    const QString a = T::trim(json::text(arguments, "action"));
    auto pickHere = [&](const QStringList &keys, bool fromArgs) { return pick(keys, r, arguments, resultText, fromArgs); };
    // The arguments are left out on purpose: an image_url among them was sent in by the call, not
    // made by it.
    const QString mediaLink = pickHere({"url", "image_url", "imageUrl", "audio_url", "video_url", "media_url", "post_url",
                                        "live_url"},
                                       false);

    if (tool == QLatin1String("draft_post")) {
        // A draft_id in the arguments means an existing draft was changed. With draft_id "d1", no
        // other id in the result, and platforms ["a", "b"], the line is "updated post draft d1,
        // for a, b".
        const bool updated = !T::isBlank(json::text(arguments, "draft_id"));
        QStringList parts;
        parts << (updated ? QStringLiteral("updated") : QStringLiteral("made")) + QStringLiteral(" post draft ") +
                     pickHere({"draft_id", "draftId", "id"}, true);
        const QString platforms = platformsText(arguments);
        if (!platforms.isEmpty()) parts << QStringLiteral("for ") + platforms;
        const QString scheduled = json::text(arguments, "scheduled_time");
        if (!T::isBlank(scheduled)) parts << QStringLiteral("scheduled ") + scheduled;
        const QString picture = json::text(arguments, "image_url");
        if (!T::isBlank(picture)) parts << QStringLiteral("picture ") + picture;
        return joinParts(parts);
    }
    if (tool == QLatin1String("image_generation")) return T::trim(QStringLiteral("made a picture ") + mediaLink);
    if (tool == QLatin1String("music_generation")) {
        // Without a link the song is named by its execution_id. If that is missing too, the trim
        // below leaves "started a song".
        const QString what = mediaLink.isEmpty() ? pickHere({"execution_id"}, false) : mediaLink;
        return T::trim(QStringLiteral("started a song ") + what);
    }
    if (tool == QLatin1String("video_generation")) return T::trim(QStringLiteral("made a video ") + mediaLink);
    if (tool == QLatin1String("publish")) {
        QStringList parts;
        parts << QStringLiteral("publish ") + a + QStringLiteral(" project ") + json::text(arguments, "project_id");
        // A post still waiting is recorded as well, with its state in the line, so that it can be
        // told from one that went out.
        if (json::isTrue(r, "awaiting_approval")) parts << QStringLiteral("waiting for their approval");
        parts << mediaLink;
        return joinParts(parts);
    }
    if (tool == QLatin1String("social_post_browser")) {
        QStringList parts;
        parts << QStringLiteral("posted on ") + argOrQuestionMark(arguments, "platform");
        const QString draft = json::text(arguments, "draft_id");
        if (!T::isBlank(draft)) parts << QStringLiteral("draft ") + draft;
        parts << mediaLink;
        return joinParts(parts);
    }
    if (tool == QLatin1String("whatsapp")) {
        // Other actions of this tool leave no line.
        if (a != QLatin1String("send")) return std::nullopt;
        QStringList parts;
        parts << QStringLiteral("WhatsApp message to ") + argOrQuestionMark(arguments, "chat");
        if (json::isTrue(r, "waiting_for_approval") || json::isTrue(r, "awaiting_approval"))
            parts << QStringLiteral("waiting for their tap");
        return joinParts(parts);
    }
    if (tool == QLatin1String("notify_user")) {
        const Json *said = json::member(arguments, "message");
        // Falls through message, text and title until one is present and not null.
        if (!said || said->is_null()) said = json::member(arguments, "text");
        if (!said || said->is_null()) said = json::member(arguments, "title");
        return QStringLiteral("told the person: ") + T::squash(json::text(said), 90);
    }
    if (tool == QLatin1String("ask_editor")) {
        QStringList parts;
        parts << QStringLiteral("handed work to the ") + json::text(arguments, "editor") + QStringLiteral(" editor");
        parts << pickHere({"doc_id", "docId", "job_id", "jobId"}, true);
        return joinParts(parts);
    }
    if (isStoryLike(tool)) return joinParts({tool, pickHere({"id", "story_id", "doc_id", "url", "path"}, false)});
    if (tool == QLatin1String("mcp_call")) {
        const QString t = json::text(arguments, "tool");
        // An mcp_call is judged by the name of the app's tool: "create_event" passes the first
        // test, "calendar_create" the second, and "list_events" neither, so it leaves no line.
        if (!_writeVerb().match(t).hasMatch() && !mcpWritePart().match(t).hasMatch()) return std::nullopt;
        return QStringLiteral("ran ") + json::text(arguments, "app") + QLatin1Char(' ') + t;
    }
    // For the remaining tools the action decides. An empty action matches no verb, so a call
    // without one leaves no line. The tool loops with action "create", text "Water plants" and
    // result {"id":"L1"} gives: loops create, L1, "Water plants".
    if (!_writeVerb().match(a).hasMatch()) return std::nullopt;
    QStringList parts;
    parts << tool + QLatin1Char(' ') + a;
    parts << pickHere({"id", "loop_id", "card_id", "doc_id", "board_id", "boardId", "sheet_id", "sheetId", "row_id", "rowId"},
                      true);
    if (tool == QLatin1String("loops")) {
        const QString text = json::text(arguments, "text");
        if (!T::isBlank(text)) parts << QLatin1Char('"') + T::squash(text, 60) + QLatin1Char('"');
    }
    return joinParts(parts);
}

// Depends on message order: a call is remembered when its assistant message is met, so its result
// must come later in the list. Prior lines go in first, which keeps the whole list oldest first.
QStringList SideEffectLedger::_ledger(const QStringList &priorDoneLines, const Json &messages) {
    struct Call {
        QString name;
        Json arguments;
    };
    QHash<QString, Call> calls;
    QStringList lines = priorDoneLines;
    if (messages.is_array()) {
        for (const Json &m : messages) {
            const QString role = json::text(m, "role");
            if (role == QLatin1String("assistant")) {
                const Json *toolCalls = json::member(m, "tool_calls");
                if (!toolCalls || !toolCalls->is_array()) continue;
                for (const Json &call : *toolCalls) {
                    if (!call.is_object()) continue;
                    const QString id = json::text(call, "id");
                    const Json *function = json::member(call, "function");
                    const QString name = function ? json::text(*function, "name") : QString();
                    // Without an id no result can be matched to the call, and without a name no
                    // rule can be chosen for it.
                    if (id.isEmpty() || name.isEmpty()) continue;
                    const Json *args = function ? json::member(*function, "arguments") : nullptr;
                    // Arguments may arrive as a map or as JSON text; _jsonMap takes both. A later
                    // call with the same id replaces the earlier one.
                    calls.insert(id, Call{name, args ? _jsonMap(*args) : Json::object()});
                }
            } else if (role == QLatin1String("tool")) {
                auto it = calls.constFind(json::text(m, "tool_call_id"));
                // The call may not be among these messages, and without its name and arguments the
                // result cannot be described.
                if (it == calls.constEnd()) continue;
                const auto effect = _sideEffect(it->name, it->arguments, T::messageText(m));
                // The limit of 220 applies to the fact alone; the prefix is added afterwards.
                if (effect) lines << DonePrefix + T::squash(*effect, 220);
            }
        }
    }
    // Newest first, each line once, then back to oldest first.
    QStringList kept;
    QSet<QString> seen;
    // Going backwards keeps a repeated line at its latest position: A, B, A becomes B, A. It also
    // makes the limit drop the oldest: of 25 different lines the first 5 go.
    for (qsizetype i = lines.size() - 1; i >= 0 && kept.size() < MaxDoneLines; --i) {
        if (seen.contains(lines[i])) continue;
        seen.insert(lines[i]);
        kept.prepend(lines[i]);
    }
    return kept;
}

// The result is searched as raw text and never parsed, so one that was cut short can still give
// its range and its first lines.
std::optional<SideEffectLedger::ReadNote> SideEffectLedger::_readNote(const Json &call, const QString &resultText,
                                                                     const QString &thenSaid) {
    const Json *function = json::member(call, "function");
    const QString tool = function ? json::text(*function, "name") : QString();
    if (tool != QLatin1String("read") && tool != QLatin1String("fetch_page")) return std::nullopt;

    const Json *rawArgs = function ? json::member(*function, "arguments") : nullptr;
    Json args = Json::object();
    if (rawArgs && rawArgs->is_object()) {
        args = *rawArgs;  // already decoded by whoever built the message
    } else {
        const QString text = (!rawArgs || rawArgs->is_null()) ? QStringLiteral("{}") : json::text(rawArgs);
        const Json decoded = parseJson(text.toUtf8());
        // Arguments that cannot be decoded give no note, since neither the place nor the key could
        // be told. Ones that decode to something other than a map leave args empty and end at the
        // check of `what`.
        if (decoded.is_discarded()) return std::nullopt;
        if (decoded.is_object()) args = decoded;
    }

    const Json *whereValue = json::member(args, "path");
    if (!whereValue || whereValue->is_null()) whereValue = json::member(args, "url");
    // Keeps the case and slashes as sent, because this text is shown in the line; only the key
    // uses the normalized form.
    const QString what = T::trim(json::text(whereValue));
    if (what.isEmpty()) return std::nullopt;
    if (resultText.contains(QLatin1String("\"success\":false"))) return std::nullopt;

    static const QRegularExpression totalRe(QStringLiteral("\"total_lines\":(\\d+)"));
    static const QRegularExpression firstRe(QStringLiteral("\"first_line\":(\\d+)"));
    static const QRegularExpression lastRe(QStringLiteral("\"last_line\":(\\d+)"));
    const auto total = totalRe.match(resultText), first = firstRe.match(resultText), last = lastRe.match(resultText);
    QString range;
    if (!total.hasMatch() || !first.hasMatch() || !last.hasMatch() ||
        (first.captured(1) == QLatin1String("1") && last.captured(1) == total.captured(1))) {
        if (total.hasMatch()) range = QStringLiteral(", ") + total.captured(1) + QStringLiteral(" lines");
    } else {
        range = QStringLiteral(", lines ") + first.captured(1) + QStringLiteral(" to ") + last.captured(1) +
                QStringLiteral(" of ") + total.captured(1);
    }

    QString snippet;
    static const QString marker = QStringLiteral("\"content\":\"");
    const qsizetype at = resultText.indexOf(marker);
    if (at >= 0) {
        // The text is still JSON-escaped, so the tab after a line number is a backslash and a "t",
        // and the split below likewise looks for a backslash and an "n". A piece 12\tint x;
        // becomes "int x;".
        static const QRegularExpression lineNumber(QStringLiteral("^\\d+\\\\t"));
        QStringList pieces;
        const QStringList raw = resultText.mid(at + marker.size()).split(QStringLiteral("\\n"));
        for (QString piece : raw) {
            piece.remove(lineNumber);
            piece.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            piece = T::trim(piece);
            // Pieces under three characters, such as a lone brace, say nothing about the file, and
            // the truncation mark is not part of its content.
            if (piece.size() < 3 || piece.startsWith(QStringLiteral("…[truncated"))) continue;
            pieces << piece;
        }
        if (!pieces.isEmpty()) {
            snippet = QStringLiteral(" It starts \"") + T::squash(pieces.first(), 90) + QLatin1Char('"');
            // With a single piece the ending is left out, as it would repeat the start.
            if (pieces.size() >= 2) snippet += QStringLiteral(" and ends \"") + T::squash(pieces.last(), 90) + QLatin1Char('"');
            snippet += QLatin1Char('.');
        }
    }
    const QString reply = T::isBlank(thenSaid)
                              ? QString()
                              : QStringLiteral(" You then said: \"") + T::squash(thenSaid, 240) + QLatin1Char('"');
    return ReadNote{readKey(args), QStringLiteral("Read earlier: ") + what + range + QLatin1Char('.') + snippet + reply,
                    what};
}

} // namespace qh
