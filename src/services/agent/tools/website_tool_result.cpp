/*
 * Turns the website's tool replies into the flat result map that goes to the model, with a boolean
 * "success" in each. A reply is sorted by shape, from the nested "result"/"data" form down to a
 * bare map with "ok", and the first shape that matches decides. A step waiting for the person's
 * approval is rebuilt as a held result, from whichever level carries the approval. The functions
 * keep no state between calls.
 */
#include "services/agent/tools/website_tool_result.h"
#include "platform/json_fields.h"

#include "platform/text/text_forms.h"

namespace qh {

namespace {

const char *const kFailed = "The operation failed.";

// The failure text of a map: its error, else its message, else the generic text.
Json websiteFailureText(const Json &map) {
    // The value is copied with its JSON type, so a structured error stays structured.
    if (const Json *error = json::present(map, "error")) return *error;
    if (const Json *message = json::present(map, "message")) return *message;
    return kFailed;
}

} // namespace

Json heldStepResult(const Json &held) {
    static const Json kEmpty = Json::object();
    const Json *approvalPtr = json::present(held, "needs_approval");
    // Anything but an object counts as an empty approval, which still yields a held result with
    // the default question. The fallback is static because this reference must stay valid to the
    // end of the function.
    const Json &approval = approvalPtr && approvalPtr->is_object() ? *approvalPtr : kEmpty;

    QString question = json::text(approval, "question").trimmed();
    if (question.isEmpty()) question = QStringLiteral("This step needs your OK.");
    const QString reason = json::text(approval, "reason").trimmed();
    QStringList options;
    if (const Json *list = json::present(approval, "options"); list && list->is_array()) {
        for (const Json &option : *list) {
            const QString text = option.is_null() ? QString() : platform::text::defaultText(option).trimmed();
            if (!text.isEmpty()) options.append(text);
        }
    }

    Json out = Json::object();
    out["success"] = false;
    out["awaiting_approval"] = true;
    // Written even when blank, unlike the optional ids below, which are left out.
    out["approval_id"] = toStd(json::text(approval, "approval_id").trimmed());
    if (const QString id = json::text(approval, "event_id").trimmed(); !id.isEmpty()) out["event_id"] = toStd(id);
    out["question"] = toStd(question);
    if (!reason.isEmpty()) out["reason"] = toStd(reason);
    // Only the two ends survive: "Yes", "Later", "No" becomes "Yes", "No". A single option is
    // dropped.
    if (options.size() >= 2) out["options"] = Json::array({toStd(options.first()), toStd(options.last())});
    for (const char *key : {"expires_at", "conversation_id", "activity_id"}) {
        if (const QString value = json::text(approval, key).trimmed(); !value.isEmpty()) out[key] = toStd(value);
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
    const Json *result = json::present(reply, "result");
    const Json *data = result ? json::present(*result, "data") : nullptr;
    const bool dataIsMap = data && data->is_object();

    // A data map is let past even when the reply failed, so its approval or its own error text is
    // not lost.
    if (json::isFalse(json::present(reply, "success")) && !dataIsMap) {
        const Json *error = result ? json::present(*result, "error") : nullptr;
        return Json{{"success", false}, {"error", error ? *error : Json(kFailed)}};
    }
    if (dataIsMap) {
        if (const Json *held = json::present(*data, "needs_approval"); held && held->is_object()) return heldStepResult(*data);
        // One explicit false at either level is enough to fail. With "success" true outside and
        // {"ok": false, "message": "Name taken"} inside, the result keeps those fields and gains
        // "success" false and "error" "Name taken".
        const bool failed = json::isFalse(json::present(reply, "success")) || json::isFalse(json::present(*data, "ok")) ||
                            json::isFalse(json::present(*data, "success"));
        Json out = *data;
        out["success"] = !failed;
        if (failed) out["error"] = websiteFailureText(*data);
        return out;
    }
    // Here data is not a map; a list such as [1, 2] is wrapped under "result" as a success.
    if (result && result->is_object() && result->contains("data")) {
        return Json{{"success", true}, {"result", (*result)["data"]}};
    }
    if (const Json *held = json::present(reply, "needs_approval"); held && held->is_object()) return heldStepResult(reply);

    const Json *ok = json::present(reply, "ok");
    // A bare reply counts only with a boolean "ok" and no "result". {"success": true} alone ends
    // here, and since the step may have run, the text forbids a repeat.
    if (!ok || !ok->is_boolean() || result) {
        return Json{{"success", false},
                    {"error", "This step came back in a form this app cannot read, so it is not known whether it "
                              "ran. Do not run it again: say in one sentence that it could not be confirmed."}};
    }
    Json out = reply;
    out["success"] = ok->get<bool>();
    if (!ok->get<bool>()) out["error"] = websiteFailureText(reply);
    return out;
}

} // namespace qh
