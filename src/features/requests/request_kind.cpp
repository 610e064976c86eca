/*
 * Sorts a loop's current run into one of four request kinds by a chain of tests in which the first
 * match wins. Several signs can be set on one run, so the order of the tests is the priority
 * between them.
 */
#include "features/requests/request_kind.h"

#include "services/loops/model/loop.h"
#include "services/requests/request_contract.h"
#include "platform/json_fields.h"

namespace qh::RequestKinds {

RequestKind of(const Loop &loop) {
    const Json &run = loop.runMap();
    // A value read as text is its text form, empty when absent.
    const auto textOf = [&run](const char *key) {
        const Json *v = json::member(run, key);
        return v && !v->is_null() ? json::text(v) : QString();
    };
    // Comes before the failure tests: a run with a computer ask is an approval even when its
    // status is "failed".
    if (loop.runHasComputerAsk()) return RequestKind::approval;
    if (loop.runWasInterrupted()) return RequestKind::problem;
    if (textOf("status") == QLatin1String("failed")) return RequestKind::problem;
    if (loop.runWaitsForEditorWindow()) return RequestKind::problem;
    const QString reason = textOf("needs_reason");
    if (reason == QLatin1String("failure") || reason == QLatin1String("interrupted") || reason == QLatin1String("unclaimed")
        || reason == QLatin1String("editor_stranded"))
        return RequestKind::problem;
    // Ahead of the review tests, so a run stopped for budget stays an approval even if it carries
    // a review payload.
    if (reason == QLatin1String("budget") || reason == QLatin1String("credits")) return RequestKind::approval;
    if (const Json *payload = json::object(json::member(run, "review_payload")))
        if (!json::text(*payload, "flow").isEmpty()) return RequestKind::review;
    if (json::isTrue(run, "post_card")) return RequestKind::review;
    // An approval kind not listed here matches nothing and falls through to needs_kind below.
    if (const std::optional<QString> kind = loop.approvalKind()) {
        if (*kind == QLatin1String("draft") || *kind == QLatin1String("story") || *kind == QLatin1String("idea"))
            return RequestKind::review;
        if (*kind == QLatin1String("question")) return RequestKind::question;
        if (*kind == QLatin1String("gate") || *kind == QLatin1String("intr")) return RequestKind::approval;
    }
    // The last resort: anything but "approval", a missing value included, reads as a question.
    return textOf("needs_kind") == QLatin1String("approval") ? RequestKind::approval : RequestKind::question;
}

QString label(RequestKind kind) { return RequestContract::requestKindLabel(nameOf(kind)); }

} // namespace qh::RequestKinds
