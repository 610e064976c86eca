/*
 * Sorts the JSON results of editor handoffs into accepted, waiting on a card or refused, and
 * derives the retry decision, the ledger entry and the closing reply from that. The methods are
 * static and keep no state between calls; what lasts is the step that noteEditorRound writes to
 * the run's ledger. HandoffRules::afterRound calls that first, then the retry check, and asks for
 * the summary once no retry is due.
 */
#include "services/agent/tools/editor_handoff_outcome.h"
#include "platform/json_fields.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>

#include "base/config/env_config.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/agent/loop/failure.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/run_failure_ledger.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// Needs an explicit false in either field. A result with neither field is not failed here, yet
// _handoffAccepted rejects it unless `started` is true, so the two tests are not opposites.
bool handoffFailed(const Json &result) { return json::isFalse(result, "success") || json::isFalse(result, "ok"); }

// The failure text: `error`, else `message`, else the fallback.
QString handoffFailureText(const Json &result, const QString &fallback) {
    if (json::present(result, "error")) return json::text(result, "error");
    if (json::present(result, "message")) return json::text(result, "message");
    return fallback;
}

// Matched as substrings in any letter case, so "permission" also catches "Permissions missing". A
// refusal wording that is absent from this list makes canRepairEditorHandoff ask for a retry.
const EcmaRegex &unrepairable() {
    static const EcmaRegex re(QStringLiteral("not one of|does not own|not yours|permission|not allowed|signed out|"
                                             "not enough credits|insufficient credits|banned"),
                              EcmaRegex::IgnoreCase);
    return re;
}

// The word boundary keeps longer words whole: "so, make it red" loses "so, ", while "sofa in blue"
// stays as it is.
const EcmaRegex &leadingFiller() {
    static const EcmaRegex re(
        QStringLiteral("^(?:actually|ok(?:ay)?|oh|wait|also|and|so|hey|please|sorry|no|hmm+)\\b[\\s,.!-]*"),
        EcmaRegex::IgnoreCase);
    return re;
}

const EcmaRegex &trailingMarks() {
    static const EcmaRegex re(QStringLiteral("[\\s.!?]+$"));
    return re;
}

QString editorName(const QString &editor) {
    if (editor == QLatin1String("board")) return QStringLiteral("board");
    if (editor == QLatin1String("image")) return QStringLiteral("image editor");
    if (editor == QLatin1String("studio") || editor == QLatin1String("video")) return QStringLiteral("video editor");
    if (editor == QLatin1String("music")) return QStringLiteral("music editor");
    return QStringLiteral("editor");
}

} // namespace

bool EditorHandoffOutcome::_handoffAccepted(const Json &result) {
    return json::isTrue(result, "started") && !json::isFalse(result, "ok") && !json::isFalse(result, "success");
}

bool EditorHandoffOutcome::waitsOnCard(const Json &result) {
    return json::isTrue(result, "awaiting_approval") && !json::text(result, "approval_id").trimmed().isEmpty();
}

bool EditorHandoffOutcome::canRepairEditorHandoff(const QList<Json> &results) {
    for (const Json &result : results) {
        // A result waiting on a card is passed over even if it also reports `ok` false, because
        // the person's answer is still open.
        if (!handoffFailed(result) || waitsOnCard(result)) continue;
        // A failure with no text gives an empty string, which matches none of the patterns and so
        // counts as repairable. One such result is enough, whatever the others say.
        if (!unrepairable().hasMatch(handoffFailureText(result, QString()))) return true;
    }
    return false;
}

std::optional<Failure> EditorHandoffOutcome::noteEditorRound(const RunContext &context, const QString &tool,
                                                             const QList<Json> &results) {
    const std::shared_ptr<RunFailureLedger> ledger = RunFailureLedger::current(context);
    // Runs before the outcome is worked out, so it happens for successful steps too. The value is
    // used below just when the step failed and no result yields a failure of its own.
    const std::optional<Failure> toolFailure = ledger ? ledger->takeToolFailure() : std::nullopt;

    bool stepFailed = false;
    if (tool == QLatin1String("ask_editor")) {
        // One accepted or waiting result makes the whole ask_editor step good, even beside
        // refusals. Other tools use the stricter test below, where one explicit failure fails the
        // step. An empty list counts as failed here but not there.
        stepFailed = std::none_of(results.cbegin(), results.cend(),
                                  [](const Json &r) { return _handoffAccepted(r) || waitsOnCard(r); });
    } else {
        stepFailed = std::any_of(results.cbegin(), results.cend(), handoffFailed);
    }

    std::optional<Failure> failure;
    if (stepFailed) {
        for (const Json &result : results) {
            // A result whose failure data has the wrong shape must not end the search, since a
            // later result may carry a usable one.
            try {
                failure = Failure::fromJson(result);
            } catch (const FailureTypeError &) {
                failure.reset();
            }
            if (failure) break;
        }
        if (!failure) failure = toolFailure;
    }
    if (ledger) ledger->noteEditorStep(stepFailed, failure);
    return failure;
}

QString EditorHandoffOutcome::heldHandoffLine() {
    // Read from the contract, so the chat says what the activity board and the server say.
    return Contract::inTurn() + QStringLiteral(". ") + Contract::word(QStringLiteral("waitsUntilAnswered"));
}

QString EditorHandoffOutcome::steerGist(const QString &request) {
    QString gist = request.trimmed();
    // The limit is 140 UTF-16 units. The newline test comes after trimming, so a trailing line
    // break does not disqualify a one-line request.
    if (gist.isEmpty() || gist.contains(QLatin1Char('\n')) || gist.size() >= 141) return {};
    // Strips up to three fillers in a row. "Okay, please make it red!" loses "Okay, ", then
    // "please ", and the third pass finds nothing; the end mark then goes, leaving "make it red".
    for (int i = 0; i < 3; ++i) {
        const auto m = leadingFiller().match(gist);
        if (!m.hasMatch() || m.capturedLength(0) == 0) break;
        gist = gist.mid(m.capturedLength(0));
    }
    gist = trailingMarks().replace(gist, QString()).trimmed();
    if (gist.isEmpty()) return {};
    return gist.left(1).toLower() + gist.mid(1);
}

QString EditorHandoffOutcome::_oneEditorStarted(const Json &result, const QString &request) {
    const QString name = editorName(json::text(result, "editor").trimmed());
    const QString path = json::text(result, "editor_url").trimmed();
    // The path is joined to the site origin, so it has to start with a slash; otherwise the reply
    // falls back to Activity. The three-argument arg() fills the places in one pass, so a "%1"
    // inside the path is not replaced.
    const QString follow = path.startsWith(QLatin1Char('/'))
                               ? QStringLiteral("[Open the %1](%2%3) to watch it work, or follow it in Activity.")
                                     .arg(name, EnvConfig::websiteOrigin(), path)
                               : QStringLiteral("Follow its progress in Activity.");
    if (json::isTrue(result, "steered")) {
        const QString gist = steerGist(request);
        return QStringLiteral("Sent to the ") + name + (gist.isEmpty() ? QString() : QStringLiteral(": ") + gist) +
               QStringLiteral(". It'll pick that up after its current step. ") + follow;
    }
    return QStringLiteral("The ") + name + QStringLiteral(" has started. ") + follow;
}

QString EditorHandoffOutcome::editorHandoffSummary(const QList<Json> &results, const QString &request) {
    // Points into `results`, which outlives the list; copying the pointers avoids copying the
    // JSON.
    QList<const Json *> accepted;
    QStringList refused;
    bool anyWaits = false;
    for (const Json &result : results) {
        const bool waits = waitsOnCard(result);
        anyWaits = anyWaits || waits;
        if (_handoffAccepted(result)) {
            accepted.append(&result);
        } else if (!waits) {
            const QString reason = handoffFailureText(result, QStringLiteral("The editor did not accept this task."));
            if (!refused.contains(reason)) refused.append(reason);
        }
    }

    QStringList lines;
    if (accepted.size() == 1) lines.append(_oneEditorStarted(*accepted.first(), request));
    else if (accepted.size() > 1)
        lines.append(QString::number(accepted.size()) + QStringLiteral(" editors have started. Follow their progress in Activity."));
    if (anyWaits) lines.append(heldHandoffLine());
    lines.removeAll(QString());
    const QString summary = lines.join(QStringLiteral("\n\n"));

    if (refused.isEmpty()) return summary;
    qDebug().noquote() << "[agent] editor handoff refused:" << refused.join(QStringLiteral(" | "));
    // Reached with refusals alone, so nothing started and nothing waits. With one start and one
    // refusal, the start line is kept and the closing sentence about the other part is added.
    if (summary.isEmpty()) {
        return QStringLiteral("I couldn't hand this to the right editor, so nothing has started. Tell me to retry and "
                              "I will try again.");
    }
    return summary + QStringLiteral("\n\nAnother part could not be handed off yet. Tell me to retry it when you are ready.");
}

} // namespace qh
