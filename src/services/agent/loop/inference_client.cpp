/*
 * Makes one model call and turns its outcome into an InferenceResult. The request body is built
 * once and posted up to MaxAttempts times; a failed connection or a retryable status leads to a
 * wait and another try. A 200 goes to the event reader, which gathers the lines into one
 * StreamState and, when the stream ends, decides from the way it ended whether to add a message
 * and a failure. A 402 is thrown, and other statuses become a failed result. Retries happen only
 * before the event reader starts, so text handed to the callbacks is not sent twice.
 */
#include "services/agent/loop/inference_client.h"
#include "platform/json_fields.h"

#include <QNetworkReply>
#include <cmath>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/cancellation_token.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/net/cancellable_waits.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using CancelRef = std::shared_ptr<platform::CancelSignal>;
using platform::net::LineStream;
using platform::net::SignalLatch;
using platform::net::fireLater;
using platform::net::readBody;
using platform::net::waitUnlessCancelled;

// Sets the message along with the failure, so failed() is true and the text and tool calls are
// empty.
InferenceResult failedResult(const QString &message, Failure failure) {
    InferenceResult r;
    r.message = message;
    r.failure = std::move(failure);
    return r;
}

// For a stop noticed outside the event stream. A stop during the stream returns what had arrived
// instead, without these words.
InferenceResult stoppedResult() {
    return failedResult(QStringLiteral("Stopped."), Failure::of(QStringLiteral("cancelled"), QStringLiteral("Stopped.")));
}

// What one streamed reply collects.
struct StreamState {
    // The line reader writes here by reference, so the state must live as long as the stream that
    // feeds it.
    InferenceResult result;
    // Lets the first error event alone supply the failure; later ones change just the message.
    bool sawErrorEvent = false;
    bool sawDone = false;
    // Grows by each line's length in UTF-16 units plus one for its line break: a line of 99
    // characters adds 100.
    qint64 bytes = 0;
    std::function<void(const QString &)> onText;
    std::function<void(const QString &)> onReasoning;

    // The first message stays. An error event's words, set while reading, therefore outrank the
    // general reason added once the stream has ended.
    void setMessageOnce(const QString &message) {
        if (!result.message) result.message = message;
    }
    void setFailureOnce(Failure failure) {
        if (!result.failure) result.failure = std::move(failure);
    }
};

// Failure.fromJson, with a failure map of the wrong field types read as no failure.
std::optional<Failure> failureOf(const Json &value) {
    // The exception must not escape: this runs inside the line reader and while error bodies are
    // read, where a badly typed failure should cost only the failure, not the whole result.
    try {
        return Failure::fromJson(value);
    } catch (const FailureTypeError &) {
        return std::nullopt;
    }
}

QString pieceOf(const Json &event) { return json::string(json::member(event, "content")); }

// The call's arguments as a map; a call whose arguments are no JSON object (or that the proxy
// marked malformed) keeps them as text and is flagged, never read as an empty map.
void readArguments(const Json &event, InferenceToolCall &call) {
    // Decides between three outcomes: no arguments (the default empty map), a usable map, or a
    // malformed call whose text goes to rawArguments.
    const Json *it = json::member(event, "arguments");
    const bool flagged = json::isTrue(event, "malformed");
    // Absent or null arguments leave the empty map in place, which is a valid call without
    // arguments unless the event is flagged.
    if (!it || it->is_null()) {
        call.malformed = flagged;
        return;
    }
    // A flagged object is not accepted here. It falls through to the last branch, is kept as JSON
    // text and ends as malformed.
    if (it->is_object() && !flagged) {
        call.arguments = *it;
        return;
    }
    if (it->is_string()) {
        const std::string &text = it->get_ref<const std::string &>();
        call.rawArguments = QString::fromStdString(text);
        // An empty or blank string also means a call without arguments, unless flagged.
        if (call.rawArguments.trimmed().isEmpty() && !flagged) return;
        // Arguments may come as JSON inside a string. The text {"a":1} becomes the map with a = 1,
        // while [1] or a cut-off {"a": reaches the end and is marked malformed. rawArguments keeps
        // the text in either case.
        Json parsed = parseJson(text);
        if (!flagged && parsed.is_object()) {
            call.arguments = std::move(parsed);
            return;
        }
    } else {
        call.rawArguments = QString::fromUtf8(dumpJson(*it));
    }
    call.malformed = true;
}

// Reads one line of the stream; comments, blank lines and other lines carry no event.
void readLine(StreamState &s, const QString &line) {
    static const QString prefix = QStringLiteral("data: ");
    if (!line.startsWith(prefix)) return;
    const Json event = parseJson(line.mid(prefix.size()).trimmed().toUtf8());
    // A line that does not parse, is no object or has no string type is skipped, and the stream
    // goes on.
    if (event.is_discarded() || !event.is_object()) return;
    auto typeIt = event.find("type");
    if (typeIt == event.end() || !typeIt->is_string()) return;
    const std::string &type = typeIt->get_ref<const std::string &>();

    if (type == "text") {
        const QString piece = pieceOf(event);
        // The result holds the running whole, while the callback gets just the new piece.
        s.result.content += piece;
        if (s.onText) s.onText(piece);
    } else if (type == "reasoning") {
        const QString piece = pieceOf(event);
        s.result.reasoning += piece;
        if (s.onReasoning) s.onReasoning(piece);
    } else if (type == "tool_call") {
        InferenceToolCall call;
        auto id = event.find("id");
        // Without an id from the proxy one is made from the calls so far and the text length: the
        // second call after 120 characters of text becomes call_1_120. The first number grows with
        // each call, so made ids differ within a reply.
        call.id = id != event.end() && id->is_string()
                      ? fromStd(id->get<std::string>())
                      : QStringLiteral("call_%1_%2").arg(s.result.toolCalls.size()).arg(s.result.content.size());
        auto name = event.find("name");
        // A missing name becomes an empty one; the call is still added and not dropped.
        call.name = name != event.end() && name->is_string() ? fromStd(name->get<std::string>()) : QString();
        readArguments(event, call);
        s.result.toolCalls << call;
    } else if (type == "done") {
        // Marks the reply as complete. Without it, a stream that simply ends is reported as
        // broken.
        s.sawDone = true;
        auto usage = event.find("usage");
        // This and the fields below are optional: one of the wrong type is left absent and does
        // not fail the reply.
        if (usage != event.end() && usage->is_object()) s.result.usage = *usage;
        auto credits = event.find("credits_charged");
        if (credits != event.end() && credits->is_number()) s.result.creditsCharged = credits->get<double>();
        auto notice = event.find("model_notice");
        if (notice != event.end() && !notice->is_null()) {
            // A notice that is not a string is kept as its JSON text, and a blank one counts as
            // none.
            const QString text = (notice->is_string() ? fromStd(notice->get<std::string>()) : fromStd(notice->dump())).trimmed();
            if (!text.isEmpty()) s.result.modelNotice = text;
        }
        auto approval = event.find("needs_approval");
        if (approval != event.end() && approval->is_object()) s.result.needsApproval = *approval;
    } else if (type == "error") {
        auto message = event.find("message");
        // Assigned directly and not through setMessageOnce, so with several error events the last
        // message stands.
        s.result.message = message != event.end() && message->is_string() ? fromStd(message->get<std::string>())
                                                                          : QStringLiteral("The model call failed.");
        if (!s.sawErrorEvent) {
            s.sawErrorEvent = true;
            // Just the first error event is asked for a failure, even when it holds none.
            if (auto failure = failureOf(event)) s.setFailureOnce(*failure);
        }
    }
}

// Waits on one latch that either the end of the stream or a stop releases, then works out the
// cause. The caller must keep the reply alive until this returns.
QCoro::Task<InferenceResult> readEventStream(QNetworkReply *reply, CancelRef cancel,
                                             std::function<void(const QString &)> onText,
                                             std::function<void(const QString &)> onReasoning) {
    StreamState state;
    state.onText = std::move(onText);
    state.onReasoning = std::move(onReasoning);
    // The callbacks share ownership of the latch, so one that runs late still has a valid latch to
    // fire.
    auto latch = std::make_shared<SignalLatch>();
    LineStream lines;
    // Every line counts, the proxy's keep-alive comments too: the proxy sends them while the
    // model works on a long tool call or a slow first token, and reports a stalled endpoint
    // itself as an error event.
    lines.setIdleTimeout(std::chrono::seconds(InferenceClient::IdleSeconds), LineStream::IdleReset::OnLines);
    bool oversize = false;
    bool overTime = false;
    // The token is checked on each line, so lines that were already received when the stop came do
    // not reach the callbacks.
    lines.setLineReader([&state, &lines, &oversize, cancel](const QString &line) {
        if (platform::isCancelled(cancel)) {
            lines.abort();
            return;
        }
        // Counted before the line is read: the line that crosses the limit is not added to the
        // result, while a total of exactly MaxReplyBytes still passes.
        state.bytes += line.size() + 1;
        if (state.bytes > InferenceClient::MaxReplyBytes) {
            // The flag is set before the abort because the stream's own end would just say
            // Aborted, which the switch below handles like an ordinary end. overTime works the
            // same way.
            oversize = true;
            lines.abort();
            return;
        }
        readLine(state, line);
    });
    // Runs from here over the whole stream and is not pushed back by arriving lines, unlike the
    // idle timeout. Opening the connection and the waits between attempts do not count towards it.
    platform::TimerHandle deadline = platform::Clock::current().singleShot(
        std::chrono::seconds(InferenceClient::MaxCallSeconds), [&lines, &overTime] {
            overTime = true;
            lines.abort();
        });
    // Both ways to release the latch are in place before attach starts the reading, so an early
    // end is not missed.
    QObject::connect(&lines, &LineStream::finished, &lines, [latch] { fireLater(latch); });
    platform::Subscription stop = platform::onCancel(cancel, [latch] { fireLater(latch); });
    lines.attach(reply);
    co_await SignalLatch::wait(latch);
    // From here the outcome is being settled, so neither the stop's callback nor the deadline,
    // which refers to local variables, may still act.
    stop.cancel();
    deadline.cancel();

    // The order of the tests matters: a stop comes first, then our own two limits, and the
    // stream's end state is asked only when none of them applies.
    if (platform::isCancelled(cancel)) {
        lines.abort();  // what arrived so far, no message: the caller knows of the stop from its token
    } else if (oversize) {
        state.setMessageOnce(QStringLiteral("The model's reply grew past 32 MiB and was dropped."));
        state.setFailureOnce(Failure::of(QStringLiteral("invalid_input"), QStringLiteral("The model's reply was too long.")));
    } else if (overTime) {
        state.setMessageOnce(QStringLiteral("The model call ran past 30 minutes and was ended."));
        state.setFailureOnce(Failure::of(QStringLiteral("timeout"), QStringLiteral("The model call took too long.")));
    } else {
        switch (lines.end()) {
        case LineStream::End::Idle:
            state.setMessageOnce(
                QStringLiteral("The model stopped responding for 60 seconds. This task was not started; please retry."));
            state.setFailureOnce(Failure::of(QStringLiteral("timeout"), QStringLiteral("The model stopped responding.")));
            break;
        case LineStream::End::InvalidUtf8:
        case LineStream::End::Transport:
            state.setMessageOnce(QStringLiteral("The model stream broke: ") + lines.errorString());
            state.setFailureOnce(Failure::of(QStringLiteral("transient"), QStringLiteral("The model stream broke.")));
            break;
        case LineStream::End::Running:
        case LineStream::End::Finished:
        case LineStream::End::Aborted:
            // Without its "done" (or an error) the reply was cut off: a half-written tool call
            // must not look like a finished one.
            if (!state.sawDone && !state.result.message) {
                // The text and calls collected so far stay in the result, so a caller has to look
                // at failed() before using them.
                state.setMessageOnce(QStringLiteral("The model stream ended before the reply was complete."));
                state.setFailureOnce(Failure::of(QStringLiteral("transient"), QStringLiteral("The model stream broke.")));
            }
            break;
        }
    }
    // Keeps the two tied together: a result without a message carries no failure.
    if (!state.result.message) state.result.failure.reset();
    co_return state.result;
}

// Reads a Retry-After header given in seconds: "12" gives 12, while an empty header or the date
// form gives nothing.
std::optional<qint64> wholeSeconds(const QByteArray &header) {
    bool ok = false;
    const qint64 value = QString::fromLatin1(header).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The address is joined as it stands to a path that begins with a slash, so it should not end in
// one.
InferenceClient::InferenceClient(QString baseUrl)
    : _baseUrl(baseUrl.isEmpty() ? EnvConfig::serverOrigin() : std::move(baseUrl)) {}

bool InferenceClient::isRetryableStatus(int status) {
    // Other server errors, such as 500, are not tried again and go straight to the status table.
    switch (status) {
    case 429: case 502: case 503: case 504: case 520: case 521: case 522: case 523: case 524:
        return true;
    default:
        return false;
    }
}

// The attempt is counted from zero, as in the loop of complete().
int InferenceClient::retryDelaySeconds(int attempt, const QByteArray &retryAfterHeader) {
    // A missing, zero, negative or unreadable header falls through to the growing delay below.
    const qint64 retryAfter = wholeSeconds(retryAfterHeader).value_or(0);
    if (retryAfter >= 1) return int(std::min<qint64>(retryAfter, 15));
    // Attempts 0 to 3 give 1, 2, 4 and 8 seconds, so five tries without a header wait 15 seconds
    // in all. Capping the attempt at 10 keeps the shift in range for large values.
    return std::min(std::max(1 << std::min(attempt, 10), 1), 8);
}

Json InferenceClient::inferenceRequestBody(const InferenceRequest &r) {
    // An empty string is treated like an absent one, so its key is left out.
    auto given = [](const std::optional<QString> &v) { return v && !v->isEmpty(); };
    Json body = Json::object();
    if (given(r.turnRun)) body["turn_run"] = toStd(*r.turnRun);
    // This key is always present, as an empty array when there is no transcript. An empty tool
    // list, in contrast, leaves out its key.
    body["messages"] = r.messages.is_array() ? *r.messages : Json::array();
    if (r.tools.is_array() && !r.tools.empty()) body["tools"] = r.tools.get();
    if (given(r.model)) body["model"] = toStd(*r.model);
    if (given(r.activityId)) body["activity_id"] = toStd(*r.activityId);
    body["temperature"] = r.temperature;
    // Tests for presence, not value: a limit of 0 is still sent.
    if (r.maxTokens) body["max_tokens"] = *r.maxTokens;
    body["reasoning"] = r.reasoning;
    if (given(r.reasoningEffort)) body["reasoning_effort"] = toStd(*r.reasoningEffort);
    if (r.requireTool) body["tool_choice"] = "required";
    return body;
}

std::optional<Failure> InferenceClient::_failureIn(const Json &body) {
    if (body.is_discarded()) return std::nullopt;
    // The body itself goes first. A reply like {"detail":{"failure":{...}}} is found only by the
    // second look, inside detail.
    if (auto f = failureOf(body)) return f;
    if (body.is_object()) {
        auto detail = body.find("detail");
        if (detail != body.end()) return failureOf(*detail);
    }
    return std::nullopt;
}

Failure InferenceClient::_statusFailure(int status, const QString &body, std::optional<qint64> retryAfter) {
    const QString n = QString::number(status);
    // Must come before the general 400 case, which would otherwise report an unknown model as
    // invalid input.
    if (status == 400 && body.contains(QLatin1String("Unknown model")))
        return Failure::of(QStringLiteral("model_unavailable"), QStringLiteral("That model is not available."));
    if (status == 400 || status == 413 || status == 422)
        return Failure::of(QStringLiteral("invalid_input"), QStringLiteral("Quarnhold rejected this request (%1).").arg(n));
    if (status == 401 || status == 403)
        return Failure::of(QStringLiteral("auth"), QStringLiteral("Quarnhold refused this session (%1).").arg(n));
    // Tested ahead of the general server errors, so 504 and 524 are told as timeouts and 502 as
    // transient.
    if (status == 408 || status == 504 || status == 524)
        return Failure::of(QStringLiteral("timeout"), QStringLiteral("The model call timed out (%1).").arg(n));
    if (status == 429)
        return Failure::of(QStringLiteral("rate_limited"), QStringLiteral("Quarnhold is rate limiting model calls."),
                           retryAfter);
    // Takes the statuses below 500 that no case above claimed, such as 404.
    if (status < 500) return Failure::of(QStringLiteral("unknown"), QStringLiteral("The model call failed (%1).").arg(n));
    return Failure::of(QStringLiteral("transient"), QStringLiteral("Quarnhold could not run the model (%1).").arg(n));
}

// The request is taken by value, since the caller's own object may be gone by the time the
// coroutine resumes.
QCoro::Task<InferenceResult> InferenceClient::complete(InferenceRequest request) {
    const QUrl url(_baseUrl + QStringLiteral("/api/agent/inference"));  // read before the first wait
    const CancelRef cancel = request.cancel;

    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser())
        co_return failedResult(QStringLiteral("You are signed out. Sign in to use the agent."),
                               Failure::of(QStringLiteral("auth"), QStringLiteral("Signed out of Quarnhold on this computer.")));
    // Fetched once; the retries below send the same token and the same body.
    const QString token = co_await auth->getIdToken(false);
    const QByteArray body = dumpJson(inferenceRequestBody(request));
    if (platform::isCancelled(cancel)) co_return stoppedResult();

    platform::net::StreamReply reply;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        platform::net::Request send = platform::net::Request::of(
            "POST", url,
            {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}, {"Authorization", "Bearer " + token.toUtf8()}},
            body);
        send.cancel = cancel;
        auto opening = platform::net::openStream(std::move(send));
        reply = co_await std::move(opening);
        // A head that comes after the stop is dropped with its reply (which aborts it).
        if (platform::isCancelled(cancel)) co_return stoppedResult();

        const bool lastAttempt = attempt == MaxAttempts - 1;
        // No response head arrived, so there is no status to judge: the last attempt reports it,
        // earlier ones wait and try again.
        if (!reply.head.ok()) {
            if (lastAttempt)
                co_return failedResult(QStringLiteral("Could not reach Quarnhold to run the model: ") + reply.head.errorString,
                                       Failure::of(QStringLiteral("transient"), QStringLiteral("Quarnhold could not be reached.")));
            // Lets go of the failed reply before the wait, not after it.
            reply = {};
            if (request.onRetry) request.onRetry();
            auto waiting = waitUnlessCancelled(std::chrono::seconds(retryDelaySeconds(attempt, {})), cancel);
            if (!co_await std::move(waiting)) co_return stoppedResult();
            continue;
        }
        // On the last attempt a retryable status skips this block, so its body is read below and
        // turned into a failure.
        if (isRetryableStatus(reply.head.status) && !lastAttempt) {
            auto draining = readBody(reply.reply.get(), cancel);
            const auto drained = co_await std::move(draining);
            // An absent body means the stop came while reading. Its content is not used otherwise.
            if (!drained) co_return stoppedResult();
            // Has to be read before the reply is cleared on the next line.
            const QByteArray retryAfter = reply.head.header("retry-after");
            reply = {};
            if (request.onRetry) request.onRetry();
            auto waiting = waitUnlessCancelled(std::chrono::seconds(retryDelaySeconds(attempt, retryAfter)), cancel);
            if (!co_await std::move(waiting)) co_return stoppedResult();
            continue;
        }
        break;
    }

    // A head is certain here, because a last attempt without one has already returned.
    const int status = reply.head.status;
    if (status == 200) {
        // The callbacks are moved out of the request, which is fine because nothing after this
        // uses them.
        auto reading = readEventStream(reply.reply.get(), cancel, std::move(request.onText), std::move(request.onReasoning));
        co_return co_await std::move(reading);
    }

    auto collecting = readBody(reply.reply.get(), cancel);
    const auto bytes = co_await std::move(collecting);
    if (!bytes) co_return stoppedResult();
    const Json parsed = parseJson(*bytes);

    if (status == 402) {
        // Filled only from a number at detail.available: {"detail":{"available":1.5}} gives 1.5.
        std::optional<double> available;
        std::optional<Failure> failure;
        std::optional<CreditRefusal> refusal;
        if (!parsed.is_discarded()) {
            if (parsed.is_object()) {
                auto detail = parsed.find("detail");
                if (detail != parsed.end() && detail->is_object()) {
                    auto a = detail->find("available");
                    if (a != detail->end() && a->is_number()) available = a->get<double>();
                }
            }
            failure = _failureIn(parsed);
            // An error while reading the refusal must not replace the credit exception, so it just
            // leaves the refusal absent.
            try {
                refusal = CreditRefusal::parse(&parsed);
            } catch (...) {
                refusal.reset();
            }
        }
        // Thrown even when the body could not be parsed, with the parts then absent. Callers must
        // handle it apart from failed results.
        throw InsufficientCreditsException(available, std::move(refusal), std::move(failure));
    }

    const QString text = QString::fromUtf8(*bytes);
    InferenceResult result;
    // At most the first 400 characters of the body are quoted, so a long error page does not fill
    // the message.
    result.message = QStringLiteral("The model call failed (%1): ").arg(status) + text.left(400);
    result.failure = _failureIn(parsed);
    // The body's own failure wins; the status table is used only when it has none.
    if (!result.failure) result.failure = _statusFailure(status, text, wholeSeconds(reply.head.header("retry-after")));
    co_return result;
}

} // namespace qh
