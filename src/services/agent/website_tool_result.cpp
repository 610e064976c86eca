#include "services/agent/website_tool_result.h"

#include "platform/text/text_forms.h"

namespace qh {

namespace {

const char *const kFailed = "The operation failed.";

const Json *field(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

bool isFalse(const Json *value) { return value && value->is_boolean() && !value->get<bool>(); }

QString trimmedText(const Json &map, const char *key) {
    const Json *value = field(map, key);
    return value ? platform::text::defaultText(*value).trimmed() : QString();
}

// The failure text of a map: its error, else its message, else the generic text.
Json failureText(const Json &map) {
    if (const Json *error = field(map, "error")) return *error;
    if (const Json *message = field(map, "message")) return *message;
    return kFailed;
}

} // namespace

Json heldStepResult(const Json &held) {
    static const Json kEmpty = Json::object();
    const Json *approvalPtr = field(held, "needs_approval");
    const Json &approval = approvalPtr && approvalPtr->is_object() ? *approvalPtr : kEmpty;

    QString question = trimmedText(approval, "question");
    if (question.isEmpty()) question = QStringLiteral("This step needs your OK.");
    const QString reason = trimmedText(approval, "reason");
    QStringList options;
    if (const Json *list = field(approval, "options"); list && list->is_array()) {
        for (const Json &option : *list) {
            const QString text = option.is_null() ? QString() : platform::text::defaultText(option).trimmed();
            if (!text.isEmpty()) options.append(text);
        }
    }

    Json out = Json::object();
    out["success"] = false;
    out["awaiting_approval"] = true;
    out["approval_id"] = toStd(trimmedText(approval, "approval_id"));
    if (const QString id = trimmedText(approval, "event_id"); !id.isEmpty()) out["event_id"] = toStd(id);
    out["question"] = toStd(question);
    if (!reason.isEmpty()) out["reason"] = toStd(reason);
    if (options.size() >= 2) out["options"] = Json::array({toStd(options.first()), toStd(options.last())});
    for (const char *key : {"expires_at", "conversation_id", "activity_id"}) {
        if (const QString value = trimmedText(approval, key); !value.isEmpty()) out[key] = toStd(value);
    }
    QString error = QStringLiteral("Not run yet. It waits for the user's OK: \"%1\"").arg(question);
    if (!reason.isEmpty()) error += QStringLiteral(" (%1)").arg(reason);
    error += QStringLiteral(" The question is on a card in this chat, in their Activity (Waiting on you) and in notifications.");
    out["error"] = toStd(error);
    out["_instruction"] =
        "Do not call this tool again in this turn, with these or other arguments: the card covers this step. "
        "Carry on with whatever does not need it. If the request cannot be finished without it, tell the user in "
        "one sentence what needs their OK. When they answer, the step is carried out and you continue by yourself.";
    return out;
}

Json websiteToolResult(const Json &reply) {
    const Json *result = field(reply, "result");
    const Json *data = result ? field(*result, "data") : nullptr;
    const bool dataIsMap = data && data->is_object();

    if (isFalse(field(reply, "success")) && !dataIsMap) {
        const Json *error = result ? field(*result, "error") : nullptr;
        return Json{{"success", false}, {"error", error ? *error : Json(kFailed)}};
    }
    if (dataIsMap) {
        if (const Json *held = field(*data, "needs_approval"); held && held->is_object()) return heldStepResult(*data);
        const bool failed = isFalse(field(reply, "success")) || isFalse(field(*data, "ok")) ||
                            isFalse(field(*data, "success"));
        Json out = *data;
        out["success"] = !failed;
        if (failed) out["error"] = failureText(*data);
        return out;
    }
    if (result && result->is_object() && result->contains("data")) {
        return Json{{"success", true}, {"result", (*result)["data"]}};
    }
    if (const Json *held = field(reply, "needs_approval"); held && held->is_object()) return heldStepResult(reply);

    const Json *ok = field(reply, "ok");
    if (!ok || !ok->is_boolean() || result) {
        return Json{{"success", false},
                    {"error", "This step came back in a form this app cannot read, so it is not known whether it "
                              "ran. Do not run it again: say in one sentence that it could not be confirmed."}};
    }
    Json out = reply;
    out["success"] = ok->get<bool>();
    if (!ok->get<bool>()) out["error"] = failureText(reply);
    return out;
}

} // namespace qh
