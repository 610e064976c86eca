/*
 * Drives a browser through a separate worker process over HTTP and turns its event stream into
 * progress reports and one final result. A run first passes the goal through the secret guard,
 * then hooks up the person's stop, then awaits the drive, which opens a streaming request and
 * starts the worker if nobody usable answers. Events from the stream fill a shared run state, and
 * the code after the wait picks the outcome from it: a thrown error, a stopped result or a normal
 * one. Approvals travel a side path, from the stream to a card and from the person's answer back
 * to the worker.
 */
#include "services/device/browser/browser_use_tool.h"
#include "services/device/browser/account_sessions.h"
#include "platform/async/cancellation_token.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QUrl>
#include "core/quarnhold_paths.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
#include "platform/time/clock.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/browser/browser_runtime.h"
#include "services/device/browser/browser_secret_guard.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// Appended to the goal before it is sent, because the goal check sees just the wording of the
// task, while a page reached later may still ask for a secret or a captcha.
const char *const browserSafetyInstruction =
    "Never type a password, a card number, a CVV, an expiry date, a UPI PIN or a sign-in or verification code, never "
    "solve a captcha, and never use saved cards or saved passwords. When a page asks for any of these, stop there and "
    "report which page it is and what it asks for: the person will do that step.";

// Cuts silently, without an ellipsis, and counts UTF-16 units as QString does.
QString browserCut(const QString &text, int limit) { return text.size() > limit ? text.left(limit) : text; }

// The words of a refusal body: its "error", "detail" or "message" when it is JSON, so its quotes
// reach the person as quotes and not as JSON escapes; else the body as it is.
QString browserRefusalWords(const QByteArray &body) {
    // The keys are tried in the order written and a blank one is passed over, so a body with an
    // empty "error" and a "detail" of "no task" gives "no task". A body that is not an object, or
    // has none of the three, comes back whole.
    const Json parsed = parseJson(body);
    if (parsed.is_object())
        for (const char *key : {"error", "detail", "message"})
            if (const QString words = json::string(parsed, key).trimmed(); !words.isEmpty()) return words;
    return QString::fromUtf8(body);
}

// Built anew for each request so that it carries the token BrowserRuntime holds at that moment; a
// stored copy could go stale once the worker is started again.
platform::net::Headers workerHeaders() {
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("X-Worker-Auth"), BrowserRuntime::instance().workerToken()}};
}

// What one run has gathered while its stream is read.
struct BrowserRunState {
    // Holds approval requests as well as browser steps, in the order they arrived. Its size gives
    // the next step number and the final "steps_taken".
    Json steps = Json::array();
    QString result;
    // The worker said "done": every run it ends itself ends with that or an "error".
    bool done = false;
    // Set by an "error" event other than a stop by the person; once the stream has ended it makes
    // the run throw.
    std::optional<QString> error;
    bool stopped = false;
    // The run ended where only the person may go on (a sign-in, a captcha, a payment).
    bool needsUser = false;
    // Read from the event only when the run needs the person, so it stays false in every other
    // outcome.
    bool signIn = false;
    QString needsUserUrl;
};
} // namespace

// The environment variable wins over the runtime's own address. Request paths are added with their
// leading slash, so the base is expected to have no slash at its end.
BrowserUseTool::BrowserUseTool() {
    workerUrl = qEnvironmentVariable("BROWSER_WORKER_URL");
    if (workerUrl.isEmpty()) workerUrl = BrowserRuntime::workerBase();
}

// Several action names share one label, since the same act can arrive under different names. An
// unknown action is shown under its own name, so a new one still appears in the progress; an empty
// one reads "Working".
QString BrowserUseTool::_label(const QString &action) {
    static const QHash<QString, QString> labels{
        {"navigate", "Opening page"},      {"go_to_url", "Opening page"},
        {"search_google", "Searching"},    {"click", "Clicking"},
        {"click_element_by_index", "Clicking"}, {"input_text", "Typing"},
        {"scroll", "Scrolling"},           {"scroll_down", "Scrolling down"},
        {"scroll_up", "Scrolling up"},     {"extract_structured_data", "Reading page"},
        {"extract", "Reading page"},       {"extract_content", "Reading page"},
        {"evaluate", "Checking the page"}, {"switch_tab", "Switching tab"},
        {"open_tab", "Opening tab"},       {"close_tab", "Closing tab"},
        {"wait", "Waiting"},               {"send_keys", "Pressing keys"},
        {"go_back", "Going back"},         {"upload_file", "Uploading file"},
        {"done", "Finishing up"},          {"thinking", "Thinking"},
    };
    if (action.isEmpty()) return QStringLiteral("Working");
    return labels.value(action, action);
}

// Matches fragments of the lowercased message, and the first match wins, so the order of the tests
// matters: "429: quota exceeded" is reported as a rate limit and not as missing credit. The broad
// words "element" and "index" come last so that they do not take messages the earlier tests know.
QString BrowserUseTool::_friendlyError(const QString &error) {
    const QString e = error.toLower();
    if (e.contains(QLatin1String("rate limit")) || e.contains(QLatin1String("429")))
        return QStringLiteral("The model is rate limited right now.");
    if (e.contains(QLatin1String("quota")) || e.contains(QLatin1String("insufficient")))
        return QStringLiteral("The model account is out of credit.");
    if (e.contains(QLatin1String("timeout")) || e.contains(QLatin1String("timed out")))
        return QStringLiteral("The page took too long to respond.");
    if (e.contains(QLatin1String("500")) || e.contains(QLatin1String("internal server")))
        return QStringLiteral("The model service returned an error.");
    if (e.contains(QLatin1String("element")) || e.contains(QLatin1String("index")))
        return QStringLiteral("That element was no longer on the page.");
    // An unrecognised message is kept in its own words; one of 200 characters becomes its first
    // 140 and an ellipsis.
    return error.size() <= 140 ? error : error.left(140) + QStringLiteral("…");
}

// The detail is preferred to the bare action name. With the action "ask", the detail "Which size?"
// and no address, the sentence is "The browser asks: Which size?"; an "ask" without detail falls
// through to the "wants to" wording.
QString BrowserUseTool::_approvalSentence(const QString &action, const QString &detail, const QString &url) {
    const QString what = detail.isEmpty() ? action : detail;
    // Strict parsing gives an invalid URL an empty host, which selects the sentence without a
    // place instead of showing a broken address.
    const QString host = QUrl(url, QUrl::StrictMode).host();
    // A question of the browser's own is said as a question, not as a thing it wants to do.
    if (action == QLatin1String("ask") && !detail.isEmpty())
        return (host.isEmpty() ? QStringLiteral("The browser asks: ") : QStringLiteral("The browser asks on ") + host + QStringLiteral(": ")) + detail;
    if (host.isEmpty()) return QStringLiteral("The browser wants to ") + what + QStringLiteral(". Approve it to continue.");
    return QStringLiteral("The browser wants to ") + what + QStringLiteral(" on ") + host +
           QStringLiteral(". Approve it to continue.");
}

// Gives the card an extra field only for a question that has text; for other approvals the map is
// empty.
platform::cloud::CloudMap BrowserUseTool::_cardFields(const QString &action, const QString &detail) {
    if (action != QLatin1String("ask") || detail.isEmpty()) return {};
    return platform::cloud::CloudMap{{QStringLiteral("what"), detail}};
}

// Returns the relative path of the stored picture, or none on any failure. A lost screenshot must
// not end the run, so the caller just leaves "image" out of the step.
std::optional<QString> BrowserUseTool::_saveScreenshot(const QString &image, const QString &runId, int n) {
    if (image.isEmpty()) return std::nullopt;
    QString encoded = image;
    // Keeps what follows the last comma of a data URL. Without a comma lastIndexOf gives -1, so
    // the whole text stays and the strict decoding below rejects it at the colon.
    if (encoded.startsWith(QStringLiteral("data:"))) encoded = encoded.mid(encoded.lastIndexOf(QLatin1Char(',')) + 1);
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    const QByteArray bytes = decoded.decoded;
    try {
        const QString folder = QuarnholdPaths::browserRun(runId);
        // The number is padded to two digits so that files sort by step: 3 gives step_03.png and
        // 12 gives step_12.png. Only the literal goes through arg, so a percent sign in the
        // folder's path is left alone.
        QFile file(folder + QStringLiteral("/step_%1.png").arg(n, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return std::nullopt;
        return QuarnholdPaths::browserShotRelative(runId, n);
    } catch (const std::exception &) {
        // Caught here because this runs inside the stream's line handler, and an exception must
        // not escape from a Qt slot.
        return std::nullopt;
    }
}

QCoro::Task<Json> BrowserUseTool::signIn(QString platform, QString account) {
    auto signingIn = AccountSessions::instance().signIn(std::move(platform), std::move(account));
    co_return co_await std::move(signingIn);
}

// Asks the worker to end the run with this id. The reply is not looked at; the outcome of a stop
// shows up on the run's own stream.
QCoro::Task<> BrowserUseTool::stop(QString runId) {
    const QUrl url(workerUrl + QStringLiteral("/stop"));
    auto sending = platform::net::request("POST", url, workerHeaders(), dumpJson(Json{{"run_id", toStd(runId)}}),
                                          std::chrono::duration_cast<std::chrono::microseconds>(5s));
    co_await std::move(sending);
}

QCoro::Task<bool> BrowserUseTool::decide(QString approvalId, bool approved) {
    const QUrl url(workerUrl + QStringLiteral("/decide"));
    auto sending = platform::net::request("POST", url, workerHeaders(),
                                          dumpJson(Json{{"approval_id", toStd(approvalId)}, {"approved", approved}}),
                                          std::chrono::duration_cast<std::chrono::microseconds>(10s));
    const platform::net::Response response = co_await std::move(sending);
    // True only when the request went through and the worker answered 200, so a refusal from the
    // worker counts as not delivered.
    co_return response.ok() && response.status == 200;
}

QCoro::Task<Json> BrowserUseTool::run(Json arguments, Progress onProgress, std::shared_ptr<platform::CancelSignal> stop) {
    const QString goal = json::text(arguments, "task").trimmed();
    if (goal.isEmpty()) throw std::runtime_error("No task provided for the browser.");
    // Checked before the browser or the worker is touched. A refusal is returned as a normal
    // result with zero steps, not thrown, so that the model can read the text and hand over to the
    // person.
    if (const std::optional<QString> refusal = BrowserSecretGuard::checkTask(goal))
        co_return Json{{"ok", false}, {"refused", "hand_over"}, {"error", toStd(*refusal)},
                       {"result", ""}, {"steps_taken", 0}, {"steps", Json::array()}};
    // Microseconds become milliseconds, written in hexadecimal: 1700000000000 ms gives
    // 18bcfe56800. The same id names the screenshot folder, the approval cards and the stop
    // request.
    const QString runId = QString::number(platform::now().micros() / 1000, 16);
    // The person's stop reaches the worker for as long as this run lasts.
    platform::Subscription stopping;
    // The parameter hides the method of the same name, hence this-> inside the callback. The id is
    // captured by value because the callback may fire at any point of the run.
    if (stop)
        stopping = stop->onCancel([this, runId] { platform::fireAndForget(this->stop(runId), QStringLiteral("[browser-use] stop")); });
    // Awaited here and not passed on as a task, so that this coroutine's frame, and with it the
    // stop subscription, lives until the drive has finished.
    auto driving = _drive(goal, runId, std::move(arguments), std::move(onProgress));
    co_return co_await std::move(driving);
}

QCoro::Task<Json> BrowserUseTool::_drive(QString goal, QString runId, Json arguments, Progress onProgress) {
    // Lets the rest of the method report freely when no progress callback was given. The reference
    // stays good because coroutine parameters live in the frame.
    const auto report = [&onProgress](Json progress) {
        if (onProgress) onProgress(progress);
    };
    QuarnholdPaths::pruneBrowserRuns();
    // A browser set on the tool takes precedence over the shared one.
    std::shared_ptr<AgentChrome> browser = chrome ? chrome : AgentChrome::shared();
    auto asking = browser->ensureRunning();
    // None does not end the run: the request then goes out without "cdp_url".
    const std::optional<QString> cdpUrl = co_await std::move(asking);
    report(Json{{"summary", "Opening browser"}, {"detail", toStd(browserCut(goal, 160))}, {"status", "running"}});

    Json body{{"task", toStd(goal + QStringLiteral("\n\n") + QString::fromLatin1(browserSafetyInstruction))}};
    // "start_url" is preferred and "url" is the fallback; with neither, an explicit null is sent.
    const Json *start = json::member(arguments, "start_url");
    if (!start) start = json::member(arguments, "url");
    body["start_url"] = start ? *start : Json();
    const Json *steps = json::member(arguments, "max_steps");
    body["max_steps"] = steps ? *steps : Json(20);
    body["run_id"] = toStd(runId);
    if (cdpUrl) body["cdp_url"] = toStd(*cdpUrl);

    platform::net::Request request;
    request.method = "POST";
    request.url = QUrl(workerUrl + QStringLiteral("/run"));
    request.headers = workerHeaders();
    request.body = dumpJson(body);
    auto opening = platform::net::openStream(request);
    platform::net::StreamReply reply = co_await std::move(opening);
    // No worker, or one from an earlier run of the app, which does not know this run's token.
    const bool earlierWorker = reply.head.ok() && reply.head.status == 401 && BrowserRuntime::instance().runsAnEarlierWorker();
    // The request is sent a second time at most once. Other failures, such as a timeout, go
    // straight to the checks below, since starting a worker would not cure them.
    if (reply.head.error == platform::net::ErrorKind::Connection || earlierWorker) {
        BrowserRuntime &runtime = BrowserRuntime::instance();
        auto starting = runtime.ensureRunning();
        const bool started = co_await std::move(starting);
        if (!started) {
            // Asked only after a failed start, to choose between two messages: a helper that is
            // present but will not start, and one that is not there.
            auto finding = runtime.isInstalled();
            const bool installed = co_await std::move(finding);
            if (installed)
                throw std::runtime_error("The Quarnhold browser helper is installed on this computer but would not "
                                         "start, so there is no browser to drive.");
            throw std::runtime_error("The Quarnhold browser helper (quarnhold-browser-worker) is not beside the app on this "
                                     "computer, so there is no browser to drive. Build it with scripts/build, or name it in "
                                     "QUARNHOLD_BROWSER_WORKER.");
        }
        // The token is read again after the start, as the headers built for the first attempt may
        // carry an older one.
        request.headers = workerHeaders();
        auto again = platform::net::openStream(request);
        reply = co_await std::move(again);
    }
    // Covers both the first attempt and the repeated one, and ensures that there is a reply object
    // to read from below.
    if (!reply.head.ok() || !reply.reply) throw std::runtime_error(reply.head.errorString.toStdString());
    if (reply.head.status != 200) {
        // The head came first; the body is read to its end.
        if (!reply.reply->isFinished()) {
            // Either the end of the body or the ten-second limit releases the wait, so a worker
            // that sends a status and then stalls cannot hold the run. Whatever has arrived by
            // then is used for the message.
            auto finished = std::make_shared<platform::ResultSlot<bool>>();
            QObject::connect(reply.reply.get(), &QNetworkReply::finished, reply.reply.get(), [finished] { finished->setValue(true); });
            platform::TimerHandle limit = platform::Clock::current().singleShot(std::chrono::duration_cast<platform::Micros>(10s),
                                                                      [finished] { finished->setValue(false); });
            auto reading = finished->wait();
            co_await std::move(reading);
            limit.cancel();
        }
        const QString text = browserRefusalWords(reply.reply->readAll());
        // A status of 400 with the error "bad address" reads "Browser helper error 400: bad
        // address".
        throw std::runtime_error(("Browser helper error " + QString::number(reply.head.status) + ": " + browserCut(text, 200))
                                     .toStdString());
    }

    auto state = std::make_shared<BrowserRunState>();
    // A run counts as attended unless the caller explicitly says false.
    const bool attended = !json::isFalse(arguments, "attended");
    platform::net::LineStream lines;
    auto ended = std::make_shared<platform::ResultSlot<bool>>();
    // The locals are captured by reference, which holds because this coroutine stays suspended in
    // its frame while the lines arrive. Using the stream as context object ends the connection
    // along with it.
    QObject::connect(&lines, &platform::net::LineStream::line, &lines, [&, state](const QString &line) {
        // Events come as "data: " lines holding one JSON object each; the six characters of the
        // prefix are cut off before parsing. Other lines and unreadable JSON are skipped without
        // ending the run.
        if (!line.startsWith(QStringLiteral("data: "))) return;
        const Json event = parseJson(line.mid(6).toUtf8());
        if (!event.is_object()) return;
        const QString type = json::text(event, "type");
        // Approval requests take a number too: after two steps and one approval the next step is
        // 4, and its screenshot is stored under 4.
        const int n = int(state->steps.size()) + 1;
        if (type == QLatin1String("step")) {
            const QString label = _label(json::text(event, "action"));
            // The page's title names the place, or its address when the title is blank.
            QString place = json::text(event, "title").trimmed().isEmpty() ? json::text(event, "url") : json::text(event, "title");
            QString detail = browserCut(json::text(event, "detail"), 200);
            // Puts the place in front unless the detail already mentions it: "Cart" and "Pressed
            // Buy" become "Cart — Pressed Buy".
            if (!place.isEmpty() && !detail.contains(place))
                detail = detail.isEmpty() ? place : place + QStringLiteral(" — ") + detail;
            const std::optional<QString> image = _saveScreenshot(json::text(event, "image"), runId, n);
            const QString error = json::text(event, "error").trimmed();
            Json record{{"n", n}, {"action", toStd(label)}, {"detail", toStd(detail)}, {"url", toStd(json::text(event, "url"))}};
            if (!error.isEmpty()) record["error"] = toStd(error);
            if (image) record["image"] = toStd(*image);
            state->steps.push_back(record);
            // The progress shows the friendly wording of an error, while the step record keeps the
            // worker's own text for the model. A failed step does not end the run.
            Json progress{{"summary", toStd(QStringLiteral("Step %1: ").arg(n) + label + (error.isEmpty() ? QString() : QStringLiteral(" failed")))},
                          {"detail", toStd(error.isEmpty() ? detail : _friendlyError(error))},
                          {"status", error.isEmpty() ? "completed" : "failed"}};
            if (image) progress["image"] = toStd(*image);
            report(progress);
        } else if (type == QLatin1String("approval_required")) {
            const QString approvalId = json::text(event, "approval_id").trimmed();
            // Without an id the answer could not be matched to a request, so no card is raised.
            if (approvalId.isEmpty()) return;
            QString action = json::text(event, "action").trimmed();
            if (action.isEmpty()) action = QStringLiteral("action");
            const QString detail = json::text(event, "detail").trimmed();
            const QString url = json::text(event, "url").trimmed();
            // The person's answer goes to the worker, then the card is settled.
            auto onDecision = [this, approvalId, onProgress](bool approved) {
                // The coroutine gets everything as parameters, not captures. Captures belong to
                // the lambda object, which is gone once the handler returns, whereas parameters
                // are copied into the coroutine's frame and outlast the first suspension.
                auto deciding = [](BrowserUseTool *tool, QString id, bool yes, Progress progress) -> QCoro::Task<> {
                    auto passing = tool->decide(id, yes);
                    co_await std::move(passing);
                    auto settling = BrowserApprovalService::instance().settle(id);
                    co_await std::move(settling);
                    if (progress)
                        progress(Json{{"summary", yes ? "You approved it" : "You refused it"},
                                      {"detail", yes ? "Continuing." : "The browser will not do that and will not try another way."},
                                      {"status", yes ? "completed" : "failed"}});
                };
                platform::fireAndForget(deciding(this, approvalId, approved, onProgress), QStringLiteral("[BrowserUseTool] decide"));
            };
            BrowserApprovalService::RaiseOptions card;
            card.card = _cardFields(action, detail);
            // Not awaited, so the handler returns at once and later events, such as the approval's
            // timeout, can still be read while the card is open.
            platform::fireAndForget(BrowserApprovalService::instance().raise(action, approvalId, attended, detail, onDecision,
                                                                             runId, url, std::move(card)),
                                    QStringLiteral("[BrowserUseTool] approval"));
            // Recorded as a step so that the final list shows where the run paused; it has no
            // picture.
            state->steps.push_back(Json{{"n", n}, {"action", "Waiting for your approval"}, {"detail", toStd(detail)},
                                        {"url", toStd(url)}, {"approval_id", toStd(approvalId)}});
            report(Json{{"summary", "Needs your approval"},
                        {"detail", toStd(_approvalSentence(action, detail, url))},
                        {"status", "approval_required"},
                        {"approval_id", toStd(approvalId)},
                        {"approval_action", toStd(action)},
                        {"approval_detail", toStd(detail)},
                        {"approval_url", toStd(url)},
                        {"run_id", toStd(runId)}});
        } else if (type == QLatin1String("approval_timeout")) {
            report(Json{{"summary", "Approval timed out"},
                        {"detail", "Nobody approved that step, so the browser stopped there. Nothing was bought or sent."},
                        {"status", "failed"}});
        } else if (type == QLatin1String("done")) {
            // Only notes the outcome. The wait below is released when the stream itself finishes,
            // unlike for an error, which ends the reading at once.
            state->done = true;
            state->result = json::text(event, "result");
            if (json::isTrue(event, "needsUser")) {
                state->needsUser = true;
                state->signIn = json::isTrue(event, "signIn");
                state->needsUserUrl = json::text(event, "url");
            }
        } else if (type == QLatin1String("error")) {
            QString message = json::text(event, "error");
            if (message.isEmpty()) message = QStringLiteral("Browser run failed");
            // A stop by the person reaches this stream as an error event. It is told apart by its
            // text, ignoring case, so that the run returns its steps instead of throwing.
            if (message.toLower().contains(QLatin1String("stopped by user"))) state->stopped = true;
            else state->error = message;
            lines.abort();
            // Set here directly, so the waiting coroutine wakes without relying on the abort to
            // announce an end.
            ended->setValue(true);
        }
    });
    QObject::connect(&lines, &platform::net::LineStream::finished, &lines, [ended] { ended->setValue(true); });
    // The worker's /run has no time limit of its own: a worker that stays connected but sends
    // nothing for this long is taken as hung. A wait for the person's approval does not count.
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(idleLimit);
    lines.setIdleTimeout(limit, platform::net::LineStream::IdleReset::OnMark);
    // A second handler on the same signal keeps the silence limit apart from the handling of
    // events. Each line that is not blank starts the limit afresh.
    QObject::connect(&lines, &platform::net::LineStream::line, &lines, [&lines, limit](const QString &line) {
        // Blank lines only separate events.
        if (line.trimmed().isEmpty()) return;
        // A plain text match is enough here and spares a second parse. The limit stays lifted
        // until the next line that is not blank, whatever event it holds, brings it back.
        if (line.startsWith(QStringLiteral("data: ")) && line.contains(QLatin1String("\"approval_required\"")))
            lines.setIdleTimeout(std::chrono::microseconds(0));
        else lines.setIdleTimeout(limit, platform::net::LineStream::IdleReset::OnMark);
    });
    // Attached after the handlers are connected, because a Qt signal emitted before a connection
    // exists is lost to it.
    lines.attach(reply.reply.get());
    auto waiting = ended->wait();
    co_await std::move(waiting);
    // Read before the abort below, so that it tells how the stream ended by itself and not how it
    // was cut off.
    const bool wentQuiet = lines.end() == platform::net::LineStream::End::Idle;
    lines.abort();
    if (wentQuiet) {
        // Giving up on the stream does not by itself tell the worker to end the run, so it is
        // asked to stop as well.
        platform::fireAndForget(stop(runId), QStringLiteral("[BrowserUseTool] stop"));
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(idleLimit).count();
        // A limit of 300 seconds reads "5 minutes" and one of 45 reads "45 seconds"; part minutes
        // are dropped.
        const QString silence = seconds >= 60 ? QStringLiteral("%1 minutes").arg(seconds / 60) : QStringLiteral("%1 seconds").arg(seconds);
        throw std::runtime_error(
            (QStringLiteral("The browser helper sent nothing for ") + silence + QStringLiteral(", so the run was ended."))
                .toStdString());
    }
    // Tested before the missing "done", since a run that ended with an error has no "done" either
    // and would otherwise be reported as a lost worker.
    if (state->error) throw std::runtime_error(state->error->toStdString());
    // The worker went away in the middle (no "done" and no "error"): say so; the next run starts it
    // again. A killed worker's connection may also end cleanly, with no error on the stream.
    if (!state->done && !state->stopped) {
        const QString why = lines.hasError() ? lines.errorString() : QStringLiteral("its connection closed");
        throw std::runtime_error((QStringLiteral("The browser helper stopped in the middle of the run (") + why +
                                  QStringLiteral("). The next browser task starts it again."))
                                     .toStdString());
    }
    const int taken = int(state->steps.size());
    // The steps gathered so far are returned with a note, so the model can sum them up and does
    // not take the stop for a failure to retry.
    if (state->stopped)
        co_return Json{{"stopped_by_user", true}, {"result", ""}, {"steps_taken", taken}, {"steps", state->steps},
                       {"note", "The user stopped the browser. Summarise what was seen so far; do not restart it unless asked."}};
    // Page text came back: words from outside the person.
    Json result{{"result", toStd(state->result)}, {"steps_taken", taken}, {"steps", state->steps}, {"untrusted", true}};
    // These keys are added only when the person has to go on, so a caller can test for their
    // presence. The address is left out when the worker gave none.
    if (state->needsUser) {
        result["needsUser"] = true;
        if (state->signIn) result["signIn"] = true;
        if (!state->needsUserUrl.isEmpty()) result["url"] = toStd(state->needsUserUrl);
    }
    co_return result;
}

} // namespace qh
