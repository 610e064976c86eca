// How a run ended, in one word and a reason the person can read, and the report that carries it.
#include "services/loops/loop_runner.h"
#include "services/loops/loop_runner_exec.h"

#include <QDebug>
#include <QRegularExpression>

#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "services/agent/loop/failure.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/stored_event_list.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/events_to_blocks.h"
#include "services/loops/loops_repository.h"
#include "services/loops/run_protocol_client.h"

namespace qh {

namespace {

void outcomeLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

// Callers pass a keep one below the limit, so the ellipsis still fits: with 199 and 200, a text of
// 200 characters is unchanged and one of 201 becomes 199 plus the ellipsis.
QString cut(const QString &text, qsizetype keep, qsizetype limit) {
    return text.size() > limit ? text.left(keep) + QStringLiteral("…") : text;
}

const ThinkingStepEvent *asStep(const std::shared_ptr<const AnswerEngineEvent> &e) {
    return dynamic_cast<const ThinkingStepEvent *>(e.get());
}

} // namespace

std::optional<QString> LoopRunner::trailingQuestion(const QString &text) {
    static const QRegularExpression lead(QStringLiteral("^[ >*\\-•0-9.)#]+"));
    static const QRegularExpression marks(QStringLiteral("[*_`]+"));
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!])\\s+"));
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        line.remove(lead);
        // Emphasis marks must go before the ending is tested, or closing asterisks would hide the
        // question mark.
        line.remove(marks);
        line = line.trimmed();
        if (!line.isEmpty()) lines << line;
    }
    if (lines.isEmpty()) return std::nullopt;
    const QString &last = lines.last();
    if (!last.endsWith(u'?') && !last.endsWith(QLatin1String("?)"))) return std::nullopt;
    const QString question = last.split(sentenceEnd).last().trimmed();
    return cut(question, 199, 200);
}

// A failure counts only for a claim that carries editor results. The claim's own failure is
// preferred; if it is absent or cannot be read, the one kept on the run inside the claim's loop is
// used.
std::optional<Failure> LoopRunner::claimedEditorFailure(const RunClaim &claim) {
    if (!claim.editorResults()) return std::nullopt;
    if (const Json *f = json::member(claim.data, "failure")) {
        if (auto failure = Failure::fromJson(*f)) return failure;
    }
    // The pointers below reach into this value, so it stays in a local until the failure has been
    // read from it.
    const Json loop = claim.loop();
    const Json *run = json::object(json::member(loop, "run"));
    const Json *f = run ? json::member(*run, "failure") : nullptr;
    return f ? Failure::fromJson(*f) : std::nullopt;
}

// Keeps the first line of the trimmed text, at most 500 characters. An HTML page in place of a
// message is replaced by plain words, and an empty text gets a default, so the reason is never
// blank.
QString LoopRunner::_shortReason(const QString &text) {
    QString line = text.trimmed().section(u'\n', 0, 0).trimmed();
    if (line.contains(QLatin1String("<!DOCTYPE")) || line.contains(QLatin1String("<html")))
        line = QStringLiteral("The model was unreachable");
    line = cut(line, 499, 500);
    return line.isEmpty() ? QStringLiteral("The turn failed") : line;
}

QString LoopRunner::_askedWhat(const QString &text) {
    QString asked = text.trimmed();
    const qsizetype dot = asked.indexOf(QStringLiteral(" · "));
    // Drops everything up to and including the first separator, which is three characters long:
    // "Question · Which cover?" becomes "Which cover?".
    if (dot >= 0) asked = asked.mid(dot + 3).trimmed();
    asked = cut(asked, 89, 90);
    return asked.isEmpty() ? QStringLiteral("Waiting on your answer") : asked;
}

// The first rule that matches decides, so their order is part of the result: cancellation, a
// question to the person, a fatal error, a failed editor step, a hand-off to an editor, then the
// claim's own failure or the reply. The run must have its cancel token and failure ledger set, as
// both are used without a null check.
LoopRunner::Outcome LoopRunner::outcomeAfterApproval(const Run &run, const RunClaim &claim, const Events &events,
                                                     const QString &reply) {
    if (run.cancelToken->isCancelled()) {
        // A run cancelled because its card is done counts as completed, even if a stop was also
        // requested.
        if (run.cardDone) return {QStringLiteral("completed"), QString(), std::nullopt};
        return {QStringLiteral("interrupted"),
                run.stopRequested ? QStringLiteral("Stopped by you") : QStringLiteral("Stopped — pick it up when you like"),
                std::nullopt};
    }
    // Searching from the end makes the latest completed question the reason shown. It also wins
    // over a fatal error in the same stream.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const ThinkingStepEvent *step = asStep(*it);
        if (step && step->step.tool == QLatin1String("notify_user") && step->step.status == QLatin1String("completed"))
            return {QStringLiteral("waiting"), _askedWhat(step->step.summary), std::nullopt};
    }
    const RunFailureLedger &ledger = *run.failureLedger;
    for (const auto &event : events) {
        const auto *error = dynamic_cast<const ErrorEvent *>(event.get());
        if (!error) continue;
        if (error->isFatal) {
            // The turn's own failure is the better explanation; the editor's is used only when
            // there is none and an editor step did fail.
            std::optional<Failure> failure = ledger.turnFailure;
            if (!failure && ledger.editorStepFailed) failure = ledger.editorFailure;
            return {QStringLiteral("interrupted"), _shortReason(error->message), failure};
        }
        break;
    }
    // This comes before the hand-off rule, so that a failed editor step is not reported as work
    // still in an editor's hands.
    if (ledger.editorStepFailed) {
        const QString message = ledger.editorFailure ? ledger.editorFailure->message : QString();
        return {QStringLiteral("interrupted"),
                _shortReason(message.isEmpty() ? QStringLiteral("An editor step failed, so the production did not finish.")
                                               : message),
                ledger.editorFailure};
    }
    for (const auto &event : events) {
        const ThinkingStepEvent *step = asStep(event);
        if (step && step->step.tool == QLatin1String("ask_editor") && step->step.status == QLatin1String("completed"))
            return {QStringLiteral("handoff"), QString(), std::nullopt};
    }
    // The failure that arrived with the claim counts only while the ledger has no editor step
    // noted for this run. Once one is noted, the reply decides: a closing question means waiting,
    // anything else completed.
    const std::optional<Failure> claimed = claimedEditorFailure(claim);
    if (!claimed || ledger.editorStepNoted) {
        if (const std::optional<QString> question = trailingQuestion(reply))
            return {QStringLiteral("waiting"), *question, std::nullopt};
        return {QStringLiteral("completed"), QString(), std::nullopt, ledger.everyStepDeclined()};
    }
    return {QStringLiteral("interrupted"), _shortReason(claimed->message), claimed};
}

// A pending approval is asked about first and outranks every rule in outcomeAfterApproval,
// cancellation included.
QCoro::Task<LoopRunner::Outcome> LoopRunner::_outcomeOf(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec) {
    if (pendingApproval) {
        std::optional<QString> action;
        try {
            QCoro::Task<std::optional<QString>> asking = pendingApproval(exec->conversationId);
            // Running out of the 5 seconds gives the same empty value as no approval, and so does
            // an exception, so a slow or failing check cannot hold up the report.
            QCoro::Task<std::optional<QString>> limited = platform::withTimeoutOr(std::move(asking), ApprovalPatience,
                                                                                  std::optional<QString>());
            action = co_await std::move(limited);
        } catch (...) {
            action.reset();
        }
        if (action) {
            // An approval with an empty action text still means waiting and gets default words;
            // only a missing value moves on to the other rules.
            const QString reason = action->trimmed().isEmpty() ? QStringLiteral("Needs your OK") : action->trimmed();
            Outcome waiting{QStringLiteral("waiting"), reason, std::nullopt};
            co_return waiting;
        }
    }
    Outcome outcome = outcomeAfterApproval(*run, exec->claim, exec->events, exec->text);
    co_return outcome;
}

Json LoopRunner::reportBody(const Run &run, const Outcome &outcome, const QString &error, const QString &reply,
                            const Json &blocks) {
    Json body = Json::object();
    body["claim_id"] = run.claimId.toStdString();
    body["outcome"] = outcome.outcome.toStdString();
    body["reason"] = outcome.reason.toStdString();
    body["error"] = error.toStdString();
    // Anything but an array is sent as an empty array, so the reply's blocks always have the same
    // shape.
    body["reply"] = Json{{"text", reply.toStdString()}, {"blocks", blocks.is_array() ? blocks : Json::array()}};
    // The stop is credited to the person only on an interrupted run. One that ended as completed
    // because its card was done leaves this out, even with stopRequested set.
    if (outcome.outcome == QLatin1String("interrupted") && run.stopRequested) body["stopped_by"] = "user";
    if (outcome.failure) body["failure"] = outcome.failure->toJson();
    if (outcome.outcome == QLatin1String("completed") && outcome.declined) body["declined"] = true;
    return body;
}

// The arguments are taken by value because the coroutine still reads the card and the outcome
// after waiting for the server.
QCoro::Task<> LoopRunner::_report(std::shared_ptr<Run> run, Loop card, Outcome outcome, QString error, QString reply,
                                  Events events) {
    const Json stored = StoredEventList::convertEventsToJson(events, reply);
    const Json blocks = EventsToBlocks::eventsToBlocks(stored, reply);
    const Json body = reportBody(*run, outcome, error, reply, blocks);
    QCoro::Task<std::optional<RunReport>> reporting = RunProtocolClient::instance().report(run->cardId, body, run->accountId);
    const std::optional<RunReport> answer = co_await std::move(reporting);
    outcomeLog(run->cardId + QStringLiteral(" reported ") + outcome.outcome + QStringLiteral(" -> ") +
               (answer ? answer->status : QStringLiteral("kept for later delivery")));
    // No answer means the report is kept for later delivery. Without a transition the server
    // changed nothing, so the card is not echoed as done and the companion is not told.
    if (!answer || !answer->transitioned) co_return;
    if (answer->status == QLatin1String("done"))
        platform::fireAndForget(LoopsRepository().echoDone(card), QStringLiteral("[loops]"));
    // Done rests on the server's status alone and shows the card's text. Asking for input needs
    // both a waiting outcome and the server's "needs_input", and shows the reason; other
    // combinations leave the kind empty and send nothing.
    QString kind;
    QString detail;
    if (answer->status == QLatin1String("done")) {
        kind = QStringLiteral("done");
        detail = card.text;
    } else if (outcome.outcome == QLatin1String("waiting") && answer->status == QLatin1String("needs_input")) {
        kind = QStringLiteral("needs_input");
        detail = outcome.reason;
    }
    if (kind.isEmpty() || !companionEvent) co_return;
    // The report has already been answered by now, so an exception from the listener is logged and
    // does not fail the run's reporting.
    try {
        companionEvent(Json{{"kind", kind.toStdString()}, {"detail", detail.toStdString()}});
    } catch (const std::exception &e) {
        outcomeLog(QStringLiteral("could not tell the companion about %1: %2").arg(run->cardId, QString::fromUtf8(e.what())));
    }
}

} // namespace qh
