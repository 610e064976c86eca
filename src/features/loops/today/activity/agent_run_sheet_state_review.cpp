/*
 * Reads the material a run hands over for review out of the "review_payload" object in the card's
 * run map. The static functions work on any card, and the members apply them to the sheet's own
 * card, giving empty results when there is none. A non-empty brief is the condition for the rest:
 * without it there is no label and no media.
 */
#include "features/loops/today/activity/agent_run_sheet_state.h"
#include "features/loops/today/activity/face_look.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include "features/loops/board/activity_row.h"
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/job_facts.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/loop_run_chip.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "features/requests/request_from.h"
#include "features/requests/request_model.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/cloud/node_nicknames.h"
#include "services/device/channel/device_presence.h"
#include "services/media_tools/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

const Json *reviewPayload(const Loop &card) { return json::object(json::member(card.runMap(), "review_payload")); }

// Turns a JSON value into text: a missing or null value gives an empty string, a string is taken
// as it is, and anything else is written out as JSON, so the number 12 becomes "12".
QString anyText(const Json *v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return fromStd(v->get_ref<const std::string &>());
    return QString::fromUtf8(dumpJson(*v));
}

} // namespace

QString AgentRunSheetState::reviewBriefOf(const Loop &card) {
    const Json *payload = reviewPayload(card);
    return payload ? anyText(json::member(*payload, "brief")) : QString();
}

QString AgentRunSheetState::reviewLabelOf(const Loop &card) {
    if (reviewBriefOf(card).isEmpty()) return {};
    // The payload can be dereferenced without a test, since a non-empty brief can only come from
    // an existing payload.
    const QString flow = anyText(json::member(*reviewPayload(card), "flow"));
    if (flow == QLatin1String("screenplay")) return QStringLiteral("Screenplay for review");
    if (flow == QLatin1String("pipeline")) return QStringLiteral("Music for review");
    return QStringLiteral("Generation for review");
}

// Keeps two cases apart: no value when there is no brief or "media" is not an array, and an empty
// list when the array is there but has no entries.
std::optional<QVariantList> AgentRunSheetState::reviewMediaOf(const Loop &card) {
    if (reviewBriefOf(card).isEmpty()) return std::nullopt;
    const Json *media = json::member(*reviewPayload(card), "media");
    if (!media || !media->is_array()) return std::nullopt;
    QVariantList out;
    for (const Json &entry : *media) {
        if (!entry.is_object()) {
            // An entry that is not an object leaves an empty variant, so later entries keep their
            // positions: an object followed by 5 gives a list of two.
            out.append(QVariant());
            continue;
        }
        QVariantMap m;
        for (const char *key : {"url", "kind", "label"})
            if (const Json *v = json::member(entry, key)) m.insert(QString::fromLatin1(key), anyText(v));
        out.append(m);
    }
    return out;
}

QString AgentRunSheetState::reviewLabel() const {
    const LoopPtr c = card();
    return c ? reviewLabelOf(*c) : QString();
}

QString AgentRunSheetState::reviewBrief() const {
    const LoopPtr c = card();
    return c ? reviewBriefOf(*c) : QString();
}

QVariantList AgentRunSheetState::reviewMedia() const {
    const LoopPtr c = card();
    return c ? reviewMediaOf(*c).value_or(QVariantList()) : QVariantList();
}

// Needed beside reviewMedia, which returns an empty list both for missing media and for an empty
// array; this is true for the empty array.
bool AgentRunSheetState::hasReviewMedia() const {
    const LoopPtr c = card();
    return c && reviewMediaOf(*c).has_value();
}

} // namespace qh
