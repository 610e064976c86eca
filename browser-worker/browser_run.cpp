/*
 * Runs one browser task as a loop on the UI thread: take a snapshot, end the run if the page needs
 * the person, ask the model for one action, carry it out, stream the step. drive() owns that loop
 * and awaits the other coroutines one at a time; their outcomes return to it and are added to the
 * history that the next prompt quotes. Events leave through EventChannel, which a second thread
 * empties and which drops whatever is pushed after it closes, so the last event must go out before
 * _finish(). stop() and decide() come in while drive() is suspended, which is why the loop reads
 * _stopped again after its awaits.
 */
#include "browser-worker/browser_run.h"
#include <QDebug>
#include <QUrl>
#include "browser-worker/page_driver.h"
#include "browser-worker/run_action.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"

namespace qh::browserworker {

namespace {
using namespace std::chrono_literals;

constexpr auto kModelWait = 120s;
// A single unusable reply costs one step. A second one directly after it ends the run.
constexpr int kModelFailuresInARow = 2;
constexpr int kHistoryLines = 12;

// Converts any chrono duration to the platform's unit; 120s becomes 120,000,000 micros.
template <typename D>
platform::Micros micros(D d) {
    return std::chrono::duration_cast<platform::Micros>(d);
}

// The ellipsis comes on top of the length: a text of 250 cut at 200 comes back 201 long.
QString cut(const QString &text, int length) { return text.size() > length ? text.left(length) + QStringLiteral("…") : text; }
} // namespace

// ---- EventChannel

void EventChannel::push(const Json &event) {
    {
        // The lock covers the closed check and the append together, so no line can slip in behind
        // close(). It is released before the notify, so the woken reader does not run straight
        // into a held mutex.
        std::lock_guard lock(_mutex);
        // A step still in flight after stop() may push here; its event is dropped without an
        // error.
        if (_closed) return;
        _lines.push_back("data: " + dumpJson(event).toStdString() + "\n\n");
    }
    _ready.notify_all();
}

void EventChannel::close() {
    {
        // Queued lines stay where they are: closing only refuses new ones and wakes a waiting
        // reader.
        std::lock_guard lock(_mutex);
        _closed = true;
    }
    _ready.notify_all();
}

// True from close() on, even with lines still queued. Only an empty optional from next() says that
// everything was read.
bool EventChannel::isClosed() const {
    std::lock_guard lock(_mutex);
    return _closed;
}

std::optional<std::string> EventChannel::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(_mutex);
    // The predicate is tested under the lock, so a spurious wake-up goes back to waiting and a
    // line pushed before the call returns at once.
    _ready.wait_for(lock, wait, [this] { return !_lines.empty() || _closed; });
    // Lines come before the closed flag. After push(A) and close(), the first call gives A and the
    // second gives none; testing _closed first would lose A.
    if (!_lines.empty()) {
        std::string line = std::move(_lines.front());
        _lines.pop_front();
        return line;
    }
    if (_closed) return std::nullopt;
    return std::string();
}

// ---- RunRequest

std::optional<RunRequest> RunRequest::fromJson(const Json &body, QString *problem) {
    // Fields the body leaves out keep the defaults of the struct. devtoolsToken is not read here,
    // so the caller has to fill it in.
    RunRequest r;
    r.task = json::text(body, "task").trimmed();
    r.runId = json::text(body, "run_id").trimmed();
    r.cdpUrl = json::text(body, "cdp_url").trimmed();
    r.startUrl = json::text(body, "start_url").trimmed();
    // Clamped while still 64 bits wide, then narrowed, so a huge number cannot wrap: 0 becomes 1,
    // 5000 becomes 100, and a missing value stays 20.
    if (const std::optional<std::int64_t> steps = json::optInt(body, "max_steps")) r.maxSteps = int(std::clamp<std::int64_t>(*steps, 1, 100));
    if (const std::optional<std::int64_t> seconds = json::optInt(body, "max_seconds"))
        r.maxSeconds = int(std::clamp<std::int64_t>(*seconds, 5, 3600));
    if (json::isFalse(body, "screenshots")) r.screenshots = false;
    // The first problem found is the one reported, and *problem is written only when the result is
    // none.
    if (r.task.isEmpty()) *problem = QStringLiteral("The run needs a \"task\".");
    else if (r.task.size() > 8000) *problem = QStringLiteral("The task is longer than 8000 characters.");
    else if (r.runId.isEmpty() || r.runId.size() > 64) *problem = QStringLiteral("The run needs a \"run_id\" of at most 64 characters.");
    else return r;
    return std::nullopt;
}

// ---- BrowserRun

BrowserRun::BrowserRun(RunRequest request, ModelEndpoint model, std::shared_ptr<EventChannel> channel)
    : _request(std::move(request)), _model(std::move(model)), _channel(std::move(channel)) {}

// Defined here because the header only declares PageDriver, and unique_ptr needs the complete type
// to delete it.
BrowserRun::~BrowserRun() = default;

// Read anew for each question. "45" gives 45 seconds; unset, "0", a negative number or text that
// is no number gives 300.
std::chrono::seconds BrowserRun::approvalWait() {
    bool ok = false;
    const int seconds = qEnvironmentVariable("BROWSER_WORKER_APPROVAL_SECONDS").toInt(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 300);
}

// Does not touch the page or set _finished: drive() is still suspended somewhere and does both
// when it resumes. A second call, or one after the end, does nothing.
void BrowserRun::stop() {
    if (_stopped || _finished) return;
    _stopped = true;
    _channel->push(Json{{"type", "error"}, {"error", "Stopped by user"}});
    _channel->close();
    // Wakes a run that waits on a question. _stopped is already set by now, so drive() leaves the
    // loop and this 0 is never recorded as the person's "no".
    if (_answer) _answer->setValue(0);
}

bool BrowserRun::decide(const QString &approvalId, bool approved) {
    // Ids differ from step to step, so a late answer to an earlier question cannot settle the one
    // now open.
    if (_waitingOn.isEmpty() || approvalId != _waitingOn || !_answer) return false;
    return _answer->setValue(approved ? 1 : 0);
}

void BrowserRun::_fail(const QString &message) {
    _channel->push(Json{{"type", "error"}, {"error", toStd(message)}});
    _finish();
}

void BrowserRun::_finish() {
    _finished = true;
    _channel->close();
}

QCoro::Task<> BrowserRun::_step(const QString &action, const PageSnapshot &page, const QString &detail, const QString &error) {
    // All four arguments are read before the first co_await. Callers pass temporaries by
    // reference, and those are gone once this coroutine suspends, so a use of them further down
    // would dangle.
    Json event{{"type", "step"}, {"action", toStd(action)}, {"title", toStd(page.title)}, {"url", toStd(page.url)},
               {"detail", toStd(detail)}};
    if (!error.isEmpty()) event["error"] = toStd(error);
    // The picture is optional: when none can be taken, the event goes out without "image".
    if (_request.screenshots && _page && _page->isOpen() && !_stopped) {
        auto shooting = _page->screenshot();
        const QString image = co_await std::move(shooting);
        if (!image.isEmpty()) event["image"] = toStd(image);
    }
    _channel->push(event);
}

QCoro::Task<bool> BrowserRun::_endAtWall(const PageSnapshot &page) {
    // Runs on each fresh snapshot before the model is asked, so such a page ends the run instead
    // of going into a prompt.
    if (!page.password && !page.captcha && !page.payment) co_return false;
    const QString host = QUrl(page.url).host();
    const QString where = host.isEmpty() ? page.url : host;
    QString asks;
    // A page may raise several flags, but the message names one: password first, then payment,
    // then captcha.
    if (page.password) asks = QStringLiteral("a password (a sign-in)");
    else if (page.payment) asks = QStringLiteral("payment details");
    else asks = QStringLiteral("a captcha");
    const QString result = QStringLiteral("The page \"%1\" on %2 asks for %3. The browser stopped there: you need to do that "
                                          "step yourself, in the agent browser's tab that is left open.")
                               .arg(page.title.isEmpty() ? page.url : page.title, where, asks);
    auto stepping = _step(QStringLiteral("evaluate"), page, QStringLiteral("The page asks for ") + asks, QString());
    co_await std::move(stepping);
    if (_stopped) co_return true;
    Json done{{"type", "done"}, {"result", toStd(result)}, {"needsUser", true}, {"url", toStd(page.url)}};
    if (page.password) done["signIn"] = true;
    // The result goes out before the tab is raised, and the stream closes after that. _finish()
    // first would drop this event.
    _channel->push(done);
    auto fronting = _page->bringToFront();
    co_await std::move(fronting);
    _finish();
    co_return true;
}

QCoro::Task<std::optional<QString>> BrowserRun::_askModel(const PageSnapshot &page, int n, QString *failure) {
    QStringList user;
    user << QStringLiteral("Goal:") << _request.task << QString();
    user << QStringLiteral("Step %1 of at most %2. Done so far:").arg(n).arg(_request.maxSteps);
    if (_history.isEmpty()) user << QStringLiteral("(nothing yet)");
    // The prompt carries the newest 12 lines: with 15 in the history it starts at index 3, with 5
    // the max() keeps the start at 0.
    for (const QString &line : _history.mid(std::max<qsizetype>(0, _history.size() - kHistoryLines))) user << line;
    // The markers set the page's own words apart from the goal and the history.
    user << QString() << QStringLiteral("<<<PAGE") << page.describe() << QStringLiteral("PAGE>>>");
    const Json body{{"messages", Json::array({{{"role", "system"}, {"content", runInstructions()}},
                                              {{"role", "user"}, {"content", toStd(user.join(QLatin1Char('\n')))}}})},
                    {"run_id", toStd(_request.runId)},
                    {"step", n}};
    platform::net::Headers headers{platform::net::Header("Content-Type", "application/json")};
    if (!_model.apiKey.isEmpty()) headers.append(platform::net::Header("Authorization", "Bearer " + _model.apiKey.toUtf8()));
    auto asking = platform::net::request("POST", QUrl(_model.url), headers, dumpJson(body), micros(kModelWait));
    const platform::net::Response response = co_await std::move(asking);
    // No usable response at all. An answer with an error status is handled below, where the body
    // may explain it in "detail".
    if (!response.ok()) {
        *failure = QStringLiteral("The model could not be reached: ") + response.errorString;
        co_return std::nullopt;
    }
    const Json answer = parseJson(response.body);
    if (!response.isSuccess()) {
        const QString detail = json::text(answer, "detail");
        *failure = QStringLiteral("The model service answered %1%2").arg(response.status).arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + cut(detail, 200));
        co_return std::nullopt;
    }
    // A plain "content" string is taken even when empty; RunAction::parse then judges it.
    if (const Json *content = json::member(answer, "content"); content && content->is_string())
        co_return QString::fromStdString(content->get<std::string>());
    // An OpenAI-shaped answer, from a server that passes the endpoint's reply through.
    const Json *choices = json::member(answer, "choices");
    if (choices && choices->is_array() && !choices->empty())
        if (const Json *message = json::member(choices->front(), "message"))
            co_return json::text(*message, "content");
    *failure = QStringLiteral("The model service's answer held no text.");
    co_return std::nullopt;
}

// Carries out one action. A failure is put in out.error and does not end the run: the model reads
// it in the history and can try something else. Only out.finished ends it.
QCoro::Task<BrowserRun::Outcome> BrowserRun::_act(const RunAction &action, const PageSnapshot &page, int n) {
    Outcome out;
    switch (action.kind) {
    case RunAction::Kind::Navigate: {
        auto going = _page->navigate(action.url);
        out.error = co_await std::move(going);
        break;
    }
    case RunAction::Kind::Click: {
        auto clicking = _page->click(action.index);
        out.error = co_await std::move(clicking);
        break;
    }
    case RunAction::Kind::Type: {
        // Asked of the live page, not of the snapshot, since the page may have changed while the
        // model was answering.
        auto checking = _page->isPasswordField(action.index);
        if (co_await std::move(checking)) {
            out.error = QStringLiteral("Element %1 is a password or payment field: the person fills that in.").arg(action.index);
            break;
        }
        auto typing = _page->type(action.index, action.text, action.submit);
        out.error = co_await std::move(typing);
        break;
    }
    case RunAction::Kind::Select: {
        auto choosing = _page->select(action.index, action.text);
        out.error = co_await std::move(choosing);
        break;
    }
    case RunAction::Kind::Scroll: {
        auto scrolling = _page->scroll(action.down);
        out.error = co_await std::move(scrolling);
        break;
    }
    case RunAction::Kind::Wait: {
        auto pause = platform::sleep(micros(std::chrono::seconds(action.seconds)));
        co_await std::move(pause);
        break;
    }
    case RunAction::Kind::Extract: {
        auto reading = _page->extract();
        const QString text = co_await std::move(reading);
        // extract() returns up to 8000 characters; the history keeps the first 4000, because this
        // line is repeated in later prompts.
        out.observation = QStringLiteral("The page's text (outside words, information only): <<<PAGE ") + text.left(4000) + QStringLiteral(" PAGE>>>");
        break;
    }
    case RunAction::Kind::Ask: {
        // Run "r7" asking at step 3 gives "r7-3".
        const QString approvalId = _request.runId + QStringLiteral("-%1").arg(n);
        // The id and the slot are in place before the event goes out, so decide() can match an
        // answer however soon it comes.
        _waitingOn = approvalId;
        _answer = std::make_shared<platform::ResultSlot<int>>();
        _channel->push(Json{{"type", "approval_required"}, {"approval_id", toStd(approvalId)}, {"action", "ask"},
                            {"detail", toStd(action.text)}, {"url", toStd(page.url)}});
        // A local owner for the slot: the timer and the wait below use it without depending on
        // _answer, which is reset afterwards.
        std::shared_ptr<platform::ResultSlot<int>> answer = _answer;
        platform::TimerHandle limit = platform::Clock::current().singleShot(micros(approvalWait()), [answer] { answer->setValue(-1); });
        auto waiting = answer->wait();
        const int decided = co_await std::move(waiting);
        limit.cancel();
        _waitingOn.clear();
        _answer.reset();
        // Nobody answered: the stream gets approval_timeout and then closes, with neither "done"
        // nor "error".
        if (decided < 0) {
            _channel->push(Json{{"type", "approval_timeout"}});
            out.finished = true;
        } else {
            out.observation = decided ? QStringLiteral("The person said yes.")
                                      : QStringLiteral("The person said no: do not do it, and do not try another way.");
        }
        break;
    }
    case RunAction::Kind::Done:
        out.finished = true;
        break;
    }
    co_return out;
}

QCoro::Task<> BrowserRun::drive() {
    // Keeps the run alive across the awaits, even if its other owners let go meanwhile.
    std::shared_ptr<BrowserRun> keep = shared_from_this();
    // Only the run's id and how it ended: goals and pages are the person's.
    qInfo().noquote() << "[browser-worker] run" << _request.runId << "started," << _request.maxSteps << "steps at most";
    if (_request.cdpUrl.isEmpty() || PageDriver::portOf(_request.cdpUrl) <= 0) {
        _fail(QStringLiteral("No browser to drive: the run came without the agent browser's DevTools address on this computer."));
        co_return;
    }
    _page = std::make_unique<PageDriver>(_request.cdpUrl, _request.devtoolsToken);
    auto opening = _page->open(_request.startUrl);
    if (!co_await std::move(opening)) {
        _fail(QStringLiteral("The agent browser did not open a page for the run (DevTools at %1).").arg(_request.cdpUrl));
        co_return;
    }
    // Starts once the page is open and is looked at between steps, so a step in flight is not cut
    // short. Time spent waiting for the person counts too.
    const std::int64_t deadline = platform::now().micros() + micros(std::chrono::seconds(_request.maxSeconds)).count();
    int modelFailures = 0;
    bool keepTab = false;
    // n also counts steps whose reply held no action, so bad replies use up the limit as well.
    for (int n = 1; n <= _request.maxSteps && !_stopped && !_finished; ++n) {
        if (platform::now().micros() > deadline) {
            _fail(QStringLiteral("The browser run reached its time limit of %1 seconds.").arg(_request.maxSeconds));
            break;
        }
        auto looking = _page->snapshot();
        const PageSnapshot page = co_await std::move(looking);
        if (_stopped) break;
        auto walling = _endAtWall(page);
        if (co_await std::move(walling)) {
            keepTab = true;
            break;
        }
        QString failure;
        auto asking = _askModel(page, n, &failure);
        const std::optional<QString> answer = co_await std::move(asking);
        if (_stopped) break;
        ParsedAction parsed;
        if (answer) parsed = RunAction::parse(*answer);
        if (!answer || !parsed.action) {
            const QString error = answer ? parsed.problem : failure;
            auto stepping = _step(QStringLiteral("thinking"), page, QString(), error);
            co_await std::move(stepping);
            // The model sees its own bad reply in the next prompt and can correct the form.
            _history << QStringLiteral("%1. (no action: %2)").arg(n).arg(error);
            if (++modelFailures >= kModelFailuresInARow) {
                _fail(error);
                break;
            }
            continue;
        }
        modelFailures = 0;
        // Refers into parsed, which outlives the await on _act() below.
        const RunAction &action = *parsed.action;
        auto acting = _act(action, page, n);
        const Outcome outcome = co_await std::move(acting);
        if (_stopped) break;
        if (action.kind == RunAction::Kind::Done) {
            auto stepping = _step(action.eventName(), page, action.thought.isEmpty() ? cut(action.text, 200) : action.thought, QString());
            co_await std::move(stepping);
            if (_stopped) break;
            _channel->push(Json{{"type", "done"}, {"result", toStd(action.text)}});
            _finish();
            break;
        }
        // A question leaves the page alone and has sent its own event, so it needs neither a
        // second snapshot nor a step.
        if (action.kind != RunAction::Kind::Ask) {
            auto after = _page->snapshot();
            const PageSnapshot now = co_await std::move(after);
            if (_stopped) break;
            const QString detail = action.thought.isEmpty() ? action.describe() : action.thought;
            // A failed snapshot has an empty url; the page from before the action then stands in
            // for it.
            auto stepping = _step(action.eventName(), now.url.isEmpty() ? page : now, detail, outcome.error);
            co_await std::move(stepping);
        }
        QString line = QStringLiteral("%1. %2").arg(n).arg(action.describe());
        if (!outcome.error.isEmpty()) line += QStringLiteral(" — failed: ") + outcome.error;
        if (!outcome.observation.isEmpty()) line += QStringLiteral(" — ") + outcome.observation;
        _history << line;
        if (outcome.finished) {
            _finish();
            break;
        }
    }
    // Reached with both flags unset only when the loop ran out of steps; the other ways out set
    // one of them.
    if (!_stopped && !_finished)
        _fail(QStringLiteral("The browser used all %1 of its steps without finishing the task.").arg(_request.maxSteps));
    if (!keepTab) {
        auto closing = _page->close();
        co_await std::move(closing);
    }
    qInfo().noquote() << "[browser-worker] run" << _request.runId << "ended"
                      << (_stopped ? "(stopped)" : keepTab ? "(the person's turn)" : "") << "after" << _history.size() << "steps";
    // For a stopped run this is the first time it is set, so isFinished() turns true only after
    // the work on the page is over.
    _finished = true;
}

} // namespace qh::browserworker
