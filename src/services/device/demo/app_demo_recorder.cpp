/*
 * Plays a list of steps in a new browser window over the DevTools protocol while screencast frames
 * are collected, then hands the frames and a timed step log over for filing. record() checks the
 * request, obtains a browser address and gives the work to one Session, which it disposes of
 * afterwards. Inside the Session, send() matches commands to replies by id, and onMessage()
 * completes those replies and routes frames and page events. Steps run strictly one after another,
 * because they share the pointer position and the last label found.
 */
#include "services/device/demo/app_demo_recorder.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QNetworkRequest>
#include <QWebSocket>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/browser/devtools_socket.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/demo/demo_capture.h"

namespace qh {

namespace {
using namespace std::chrono_literals;
using platform::ResultSlot;

// A failure whose own text is the step's error (refusals, DevTools error replies).
struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Zero and negative waits return without suspending.
QCoro::Task<> waitMs(qint64 ms) {
    if (ms > 0) co_await platform::sleepFor(std::chrono::milliseconds(ms));
}

// A millisecond value of a step or the arguments: fractions cut toward zero; another type fails.
qint64 msOf(const Json &map, std::string_view key, qint64 fallback, qint64 lo, qint64 hi) {
    // Missing, null and non-finite values give the fallback as it is; other numbers are cut and
    // then held to lo..hi. With a range of 0 to 30000, 1250.9 gives 1250, -5 gives 0 and 45000
    // gives 30000.
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number()) throw StepError("\"" + std::string(key) + "\" must be a number of milliseconds");
    const double d = v->get<double>();
    if (!std::isfinite(d)) return fallback;
    return std::clamp<qint64>(qint64(std::trunc(d)), lo, hi);
}

// For the lead-in and tail, which have no practical limit. A negative value passes through here,
// and waitMs() then skips the wait.
qint64 msUnbounded(const Json &map, std::string_view key, qint64 fallback) {
    return msOf(map, key, fallback, std::numeric_limits<qint64>::min() / 2, std::numeric_limits<qint64>::max() / 2);
}

QString webDomain() {
    QString host = QUrl(EnvConfig::websiteOrigin()).host().toLower();
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    return host;
}

struct Key {
    const char *name;
    int code;
};
// The names are what a step may give as "key". press() also sends them as the DevTools "code" and
// the number as windowsVirtualKeyCode, so a new entry must use a name that is valid there.
constexpr Key kKeys[] = {{"Enter", 13},     {"Escape", 27},  {"Tab", 9},         {"Backspace", 8},
                         {"Delete", 46},    {"Space", 32},   {"ArrowUp", 38},    {"ArrowDown", 40},
                         {"ArrowLeft", 37}, {"ArrowRight", 39}};

// The address of the app's relay to the agent browser, starting it when needed.
QCoro::Task<std::optional<QString>> startAgentBrowser() {
    const std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
    const std::optional<QString> running = co_await chrome->ensureRunning();
    if (!running || running->isEmpty()) co_return std::nullopt;
    co_return running;
}

// Runs in the page and is called with the JSON request. It walks the document and the frames it
// can read, adding each frame's offset so that boxes are relative to the top window. An exact
// label scores 3, a prefix 2, a contained text of over two characters 1, and an interactive
// element adds 2; equal scores put the smaller area first. For "save", a button "Save draft"
// scores 2 + 2 = 4 and beats a plain span "Save" with 3. nth picks among the best score only, and
// stops at the last one.
const char *kProbe = R"JS((function(sought){
const norm=s=>(s==null?'':String(s)).replace(/\s+/g,' ').trim().toLowerCase();
const INTER='button,a,[role=button],[role=tab],[role=menuitem],[role=option],[role=link],[role=checkbox],[role=switch],input,textarea,select,summary,[contenteditable=true],label';
const shown=e=>{const r=e.getBoundingClientRect();if(r.width<2||r.height<2)return false;const c=getComputedStyle(e);return c.visibility!=='hidden'&&c.display!=='none'&&parseFloat(c.opacity)>0.05;};
const label=e=>{for(const a of ['aria-label','placeholder','title','alt','data-testid']){const v=norm(e.getAttribute&&e.getAttribute(a));if(v)return v;}return norm(String(e.innerText||e.textContent||'').slice(0,240));};
const docs=[];const walk=(d,ox,oy)=>{docs.push({d,ox,oy});for(const f of d.querySelectorAll('iframe,frame')){try{const fd=f.contentDocument;if(!fd)continue;const r=f.getBoundingClientRect();walk(fd,ox+r.left+f.clientLeft,oy+r.top+f.clientTop);}catch(e){}}};
walk(document,0,0);
const visible=()=>{const out=[],seen=new Set();for(const {d,oy} of docs){for(const e of d.querySelectorAll(INTER)){if(out.length>=60)return out;if(!shown(e))continue;const l=label(e).slice(0,60);if(!l||seen.has(l))continue;seen.add(l);const t=e.tagName.toLowerCase();const kind=(t==='input'||t==='textarea'||e.isContentEditable)?'field':(t==='a'?'link':'button');out.push({label:l,kind,y:Math.round(e.getBoundingClientRect().top+oy)});}}return out;};
if(sought.list)return {visible:visible(),title:document.title,url:location.href};
const want=norm(sought.text);const cands=[];
for(const {d,ox,oy} of docs){let els;try{els=sought.selector?d.querySelectorAll(sought.selector):d.querySelectorAll(INTER+',[aria-label],[title],[placeholder],h1,h2,h3,h4,p,span,div,li,img');}catch(e){return {error:'bad selector'};}
for(const e of els){if(!shown(e))continue;let score=0;if(!sought.selector){const l=label(e);if(!l)continue;if(l===want)score=3;else if(!sought.exact&&l.startsWith(want))score=2;else if(!sought.exact&&want.length>2&&l.includes(want))score=1;else continue;}
if(e.matches(INTER))score+=2;const r=e.getBoundingClientRect();cands.push({e,score,area:r.width*r.height,ox,oy});}}
if(!cands.length)return {error:'not found',visible:visible().slice(0,30)};
cands.sort((a,b)=>b.score-a.score||a.area-b.area);const best=cands.filter(c=>c.score===cands[0].score);
let n=parseInt(sought.nth||0,10);if(!(n>=0))n=0;const c=best[Math.min(n,best.length-1)];
if(sought.scroll){const r=c.e.getBoundingClientRect();const h=c.e.ownerDocument.defaultView.innerHeight;if(r.top<0||r.bottom>h)c.e.scrollIntoView({block:'center',behavior:'smooth'});}
const r=c.e.getBoundingClientRect();return {box:[r.left+c.ox,r.top+c.oy,r.width,r.height],moved:!!sought.scroll,label:label(c.e).slice(0,120)};
}))JS";

class Session;
// Declared ahead of the class because fire() uses it, while its body needs the complete Session.
QCoro::Task<> sendIgnoringFailure(std::shared_ptr<Session> self, QString method, Json params);

// Must be owned by a shared_ptr: fire() hands one to each detached send, which keeps the Session
// alive until that send ends. A Session serves one run, since its log and capture are not reset.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(QString address, AppDemoRecorder::Progress progress)
        : _address(std::move(address)), _progress(std::move(progress)) {}
    // The last reply may arrive inside the socket's own signal: let the event loop free it.
    ~Session() {
        if (!_socket) return;
        // Cutting the signals first keeps the socket from calling lambdas that hold a destroyed
        // this while it waits to be freed.
        _socket->disconnect();
        _socket->deleteLater();
    }

    QCoro::Task<Json> run(QString uid, QString url, QList<Json> steps, Json args);
    QCoro::Task<> dispose();
    Json runStepLogForTest() const { return _log; }

private:
public:
    // With page true the command goes to the attached page; false addresses the browser itself, as
    // needed to create, attach to or close a target.
    QCoro::Task<Json> send(QString method, Json params = Json::object(), bool page = true);

private:
    void fire(QString method, Json params = Json::object());
    void onMessage(const QString &text);
    QCoro::Task<Json> nextEvent(std::shared_ptr<ResultSlot<Json>> waiter);
    QCoro::Task<> navigate(QString url);
    QCoro::Task<Json> runStep(int index, Json step);
    QCoro::Task<Json> probe(Json sought);
    QCoro::Task<QList<double>> find(Json step, bool scroll);
    QCoro::Task<QList<double>> waitFor(Json step, qint64 timeoutMs);
    QCoro::Task<> moveTo(qint64 ms, double x, double y);
    QCoro::Task<> click(double x, double y);
    QCoro::Task<> type(QString text, qint64 charMs);
    QCoro::Task<> press(QString key);
    QCoro::Task<> selectAll();
    QCoro::Task<> scroll(qint64 ms, double dy);
    void progress(const QString &summary, const QString &detail) {
        if (_progress) _progress(Json{{"summary", toStd(summary)}, {"detail", toStd(detail)}, {"status", "completed"}});
    }
    qint64 rel() const { return _capture.rel(_capture.now()); }

    QString _address;
    AppDemoRecorder::Progress _progress;
    QWebSocket *_socket = nullptr;
    bool _open = false;
    // The page session stays empty until the target is attached. From then on it marks outgoing
    // page commands and filters incoming events.
    QString _targetId, _pageSession;
    qint64 _nextId = 1;
    // Replies still awaited, by command id. An entry leaves when its reply arrives, when it times
    // out, or in dispose().
    QHash<qint64, std::shared_ptr<ResultSlot<Json>>> _pending;
    // Waiters for page events, by event name; one event completes and removes the whole list for
    // its name.
    QHash<QString, QList<std::shared_ptr<ResultSlot<Json>>>> _waiters;
    // The pointer's position in page pixels: where the next move starts and where wheel events
    // land.
    double _x = 0, _y = 0;
    // Set by find() from the element itself, and read by runStep() right after to decide whether
    // pressing it is refused.
    QString _lastLabel;
    DemoCapture _capture;
    // Frames already on their way when the screencast was stopped are dropped unacknowledged:
    // an ack then would reach a page that is being closed.
    bool _screencastStopped = false;
    Json _log = Json::array();
};

QCoro::Task<Json> Session::send(QString method, Json params, bool page) {
    const qint64 id = _nextId++;
    Json message{{"id", id}, {"method", toStd(method)}, {"params", std::move(params)}};
    if (page && !_pageSession.isEmpty()) message["sessionId"] = toStd(_pageSession);
    if (!_socket || !_open) throw std::runtime_error("the browser connection is closed");
    auto slot = std::make_shared<ResultSlot<Json>>();
    // Stored before the message leaves, so that a quick reply finds its slot.
    _pending.insert(id, slot);
    _socket->sendTextMessage(QString::fromUtf8(dumpJson(message)));
    try {
        // The slot is a parameter of the inner coroutine, not a capture: parameters are copied
        // into the coroutine's frame, while captures would end with the temporary lambda.
        co_return co_await platform::withTimeout(
            [](std::shared_ptr<ResultSlot<Json>> s) -> QCoro::Task<Json> { co_return co_await s->take(); }(slot), 30s);
    } catch (const platform::TimeoutError &) {
        // A reply that comes after this finds no slot, and onMessage() ignores it.
        _pending.remove(id);
        throw StepError((method + QStringLiteral(" timed out")).toStdString());
    }
}

QCoro::Task<> sendIgnoringFailure(std::shared_ptr<Session> self, QString method, Json params);

// For commands whose reply nobody needs, and for callers such as onMessage() that cannot await.
// Failures are dropped.
void Session::fire(QString method, Json params) {
    platform::fireAndForget(sendIgnoringFailure(shared_from_this(), std::move(method), std::move(params)),
                            QStringLiteral("[demo]"));
}

// A message with an integer id is a reply; the others are treated as events. Text that is not a
// JSON object is ignored.
void Session::onMessage(const QString &text) {
    Json message;
    try {
        message = Json::parse(text.toStdString());
    } catch (...) {
        return;
    }
    if (!message.is_object()) return;
    if (const Json *id = json::member(message, "id"); id && id->is_number_integer()) {
        const auto slot = _pending.take(id->get<qint64>());
        if (!slot) return;
        // The browser's own message becomes the step's error text; without one, the whole error
        // object is written out.
        if (const Json *error = json::present(message, "error")) {
            const Json *m = error->is_object() ? json::present(*error, "message") : nullptr;
            slot->setError(std::make_exception_ptr(StepError(toStd(m ? json::text(m) : fromStd(error->dump())))));
            return;
        }
        const Json *result = json::member(message, "result");
        // A reply without an object result becomes an empty object, so callers can read fields
        // without a check.
        slot->setValue(result && result->is_object() ? *result : Json::object());
        return;
    }
    const QString method = json::text(message, "method");
    // Drops events of other sessions. Events that carry no sessionId go through.
    if (const Json *session = json::present(message, "sessionId"); session && json::text(session) != _pageSession) return;
    const Json *p = json::member(message, "params");
    const Json params = p && p->is_object() ? *p : Json::object();
    if (method == QLatin1String("Page.screencastFrame")) {
        if (_screencastStopped) return;
        // Chrome holds back further frames until earlier ones are acknowledged, so without this
        // the screencast would stall. The sessionId in the ack is the frame's number, not
        // _pageSession.
        _capture.onFrame(params, [this](const Json &sessionId) {
            fire(QStringLiteral("Page.screencastFrameAck"), Json{{"sessionId", sessionId}});
        });
        return;
    }
    // take() empties the list first, so each waiter is completed by one event only.
    for (const auto &waiter : _waiters.take(method)) waiter->setValue(params);
}

QCoro::Task<Json> Session::nextEvent(std::shared_ptr<ResultSlot<Json>> waiter) {
    // A load that never fires is no failure: the run goes on after the limit.
    co_return co_await platform::withTimeoutOr(
        [](std::shared_ptr<ResultSlot<Json>> s) -> QCoro::Task<Json> { co_return co_await s->wait(); }(waiter), 30s,
        Json::object());
}

QCoro::Task<> Session::navigate(QString url) {
    auto waiter = std::make_shared<ResultSlot<Json>>();
    // Registered before the command is sent, since the load event can arrive ahead of the reply to
    // Page.navigate.
    _waiters[QStringLiteral("Page.loadEventFired")] << waiter;
    Json params1 = Json{{"url", toStd(url)}};
    co_await send(QStringLiteral("Page.navigate"), std::move(params1));
    co_await nextEvent(waiter);
}

QCoro::Task<Json> Session::probe(Json sought) {
    const QString expression = AppDemoRecorder::probeExpression(sought);
    // returnByValue makes the reply carry the object's content instead of a remote handle.
    Json params2 = Json{{"expression", toStd(expression)}, {"returnByValue", true}};
    const Json reply = co_await send(QStringLiteral("Runtime.evaluate"),
                                     std::move(params2));
    const Json *value = json::path(reply, {"result", "value"});
    co_return value && value->is_object() ? *value : Json::object();
}

// Gives exactly four numbers, so callers can index without a check: [10, 20, 30] becomes [10, 20,
// 30, 0].
QList<double> boxOf(const Json &answer) {
    QList<double> box;
    if (const Json *b = json::member(answer, "box"); b && b->is_array())
        for (const Json &n : *b) box << (n.is_number() ? n.get<double>() : 0.0);
    while (box.size() < 4) box << 0.0;
    return box.mid(0, 4);
}

// Finds the element for a step and returns its box as left, top, width and height. Both selector
// and text may be sent, but the script then matches by the selector alone. Failure is thrown with
// the labels now visible, so that the caller can pick another target.
QCoro::Task<QList<double>> Session::find(Json step, bool mayScroll) {
    Json sought = Json::object();
    if (json::present(step, "selector")) sought["selector"] = toStd(json::text(step, "selector"));
    if (json::present(step, "target")) sought["text"] = toStd(json::text(step, "target"));
    if (const Json *nth = json::present(step, "nth")) sought["nth"] = *nth;
    if (json::isTrue(step, "exact")) sought["exact"] = true;
    if (!sought.contains("selector") && json::text(step, "target").trimmed().isEmpty())
        throw StepError("give the step a \"target\" (visible text or label) or a \"selector\"");
    Json asked = sought;
    asked["scroll"] = mayScroll;
    Json answer;
    // Up to seven tries with six pauses of 250 ms, about 1.5 s in all, for elements that appear
    // late. Another error, such as a bad selector, ends the tries at once.
    for (int run = 0; run < 7; ++run) {
        if (run > 0) co_await waitMs(250);
        answer = co_await probe(asked);
        if (json::text(answer, "error") != QLatin1String("not found")) break;
    }
    if (!json::present(answer, "error")) {
        _lastLabel = json::text(answer, "label");
        // The script sets "moved" whenever scrolling was allowed, even if the element was already
        // in view, so each pointer step takes this path. The pause lets a smooth scroll settle,
        // and the second probe, which does not scroll, reads the final box.
        if (json::isTrue(answer, "moved")) {
            co_await waitMs(650);
            answer = co_await probe(sought);
            // If the element has gone by now, control falls through to the error below.
            if (!json::present(answer, "error")) co_return boxOf(answer);
        } else {
            co_return boxOf(answer);
        }
    }
    QString failure = QStringLiteral("target ") + QString::fromUtf8(dumpJson(sought)) + QStringLiteral(": ") +
                      json::text(answer, "error");
    if (const Json *visible = json::member(answer, "visible"); visible && visible->is_array() && !visible->empty()) {
        QStringList labels;
        for (const Json &v : *visible) labels << QLatin1Char('"') + json::text(v, "label") + QLatin1Char('"');
        failure += QStringLiteral(" — visible now: ") + labels.join(QStringLiteral(", "));
    }
    throw StepError(failure.toStdString());
}

// Repeats find() without scrolling until it succeeds or time runs out. The limit is held to
// 500..120000 ms, so 100 becomes 500. It is checked only between tries, and a try can itself take
// about 1.5 s.
QCoro::Task<QList<double>> Session::waitFor(Json step, qint64 timeoutMs) {
    const auto deadline = platform::now().micros() + std::clamp<qint64>(timeoutMs, 500, 120000) * 1000;
    QString last = QStringLiteral("not found");
    while (platform::now().micros() < deadline) {
        try {
            co_return co_await find(step, false);
        } catch (const std::exception &e) {
            // Each failure is retried, whatever its cause; only the last text reaches the final
            // error.
            last = QString::fromUtf8(e.what());
        }
        // Stands after the handler because C++ does not allow co_await inside a catch block.
        co_await waitMs(400);
    }
    throw StepError(QStringLiteral("waited %1ms: %2").arg(timeoutMs).arg(last).toStdString());
}

// Moves the pointer in events about 16 ms apart: 650 ms gives 650 / 16 = 40.6, so 41 events, and 0
// ms gives a single jump. Each event's reply is awaited, so the real time is somewhat longer.
QCoro::Task<> Session::moveTo(qint64 ms, double x, double y) {
    const int count = std::max<int>(1, int(std::lround(double(std::clamp<qint64>(ms, 0, 3000)) / 16.0)));
    const double fromX = _x, fromY = _y;
    for (int k = 1; k <= count; ++k) {
        const double p = AppDemoRecorder::ease(double(k) / count);
        // Kept up to date at each event, so a move that fails midway leaves the position where the
        // page last had it, or one event further.
        _x = fromX + (x - fromX) * p;
        _y = fromY + (y - fromY) * p;
        Json params3 = Json{{"type", "mouseMoved"}, {"x", _x}, {"y", _y}, {"button", "none"}};
        co_await send(QStringLiteral("Input.dispatchMouseEvent"),
                      std::move(params3));
        co_await waitMs(16);
    }
}

// Presses and releases at the given point without moving there; runStep() calls moveTo() first so
// that the page sees the pointer arrive.
QCoro::Task<> Session::click(double x, double y) {
    Json params4 = Json{{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}};
    co_await send(QStringLiteral("Input.dispatchMouseEvent"),
                  std::move(params4));
    co_await waitMs(70);
    Json params5 = Json{{"type", "mouseReleased"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}};
    co_await send(QStringLiteral("Input.dispatchMouseEvent"),
                  std::move(params5));
}

QCoro::Task<> Session::type(QString text, qint64 charMs) {
    // Seeding with the text's length makes the typing rhythm the same each time the same text is
    // typed.
    QRandomGenerator random(quint32(text.size()));
    const qint64 base = std::clamp<qint64>(charMs, 0, 400);
    // With 45 ms per character the spread is 22, so each pause is 45 to 66 ms. The minimum of 1
    // keeps the bound above zero: with 0 ms the random part is 0 and there is no pause.
    const qint64 spread = std::max<qint64>(1, charMs / 2);
    // Goes by code points, not UTF-16 units, so an emoji stored as a surrogate pair is inserted
    // whole.
    for (const uint codePoint : text.toUcs4()) {
        Json params6 = Json{{"text", toStd(QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1))}};
        co_await send(QStringLiteral("Input.insertText"),
                      std::move(params6));
        co_await waitMs(base + qint64(random.bounded(quint32(spread))));
    }
}

// Sends a key down and a key up for one of the listed names. The names are case-sensitive: "enter"
// is refused.
QCoro::Task<> Session::press(QString key) {
    const Key *found = nullptr;
    for (const Key &k : kKeys)
        if (key == QLatin1String(k.name)) found = &k;
    if (!found)
        throw StepError(("unsupported key \"" + key.toStdString() +
                         "\" (Enter, Escape, Tab, Backspace, Delete, Space, ArrowUp, ArrowDown, ArrowLeft, ArrowRight)"));
    // Space is the one listed key whose "key" value differs from its "code".
    const std::string keyText = key == QLatin1String("Space") ? " " : key.toStdString();
    Json down{{"type", "keyDown"}, {"key", keyText}, {"code", key.toStdString()}, {"windowsVirtualKeyCode", found->code}};
    // Enter and Space need a text to act as typed characters; without it the page gets only the
    // bare key event. The key up must not carry it, so it is erased below.
    if (key == QLatin1String("Enter")) down["text"] = "\r";
    if (key == QLatin1String("Space")) down["text"] = " ";
    co_await send(QStringLiteral("Input.dispatchKeyEvent"), down);
    Json up = down;
    up.erase("text");
    up["type"] = "keyUp";
    co_await send(QStringLiteral("Input.dispatchKeyEvent"), up);
}

QCoro::Task<> Session::selectAll() {
    // Control (modifier 2) selects all on this computer.
    for (const char *type : {"keyDown", "keyUp"}) {
        // No "text" is given, so this acts as a shortcut and types no letter.
        Json params7 = Json{{"type", type}, {"key", "a"}, {"code", "KeyA"}, {"windowsVirtualKeyCode", 65}, {"modifiers", 2}};
        co_await send(QStringLiteral("Input.dispatchKeyEvent"), std::move(params7));
    }
}

// Spreads dy over wheel events about 16 ms apart. The events go to the pointer's position, so what
// scrolls depends on where the last move ended.
QCoro::Task<> Session::scroll(qint64 ms, double dy) {
    const int count = std::max<int>(1, int(std::lround(double(std::clamp<qint64>(ms, 0, 5000)) / 16.0)));
    double sent = 0;
    for (int k = 1; k <= count; ++k) {
        const double sofar = AppDemoRecorder::ease(double(k) / count) * dy;
        // Each event carries only the difference from the last, so together they add up to dy.
        // With 32 ms and dy 600 there are two events: half the time eases to 0.5, giving 300, and
        // the second sends the other 300.
        Json params8 = Json{{"type", "mouseWheel"}, {"x", _x}, {"y", _y}, {"deltaX", 0}, {"deltaY", sofar - sent}};
        co_await send(QStringLiteral("Input.dispatchMouseEvent"),
                      std::move(params8));
        sent = sofar;
        co_await waitMs(16);
    }
}

// Carries out one step and returns its log entry. Failures are stored in entry["error"] and not
// thrown, so the caller decides whether an optional step may fail. Times are relative to the
// capture: t0 and t1 enclose the step, tMove is the start of the pointer's move and t the moment
// of the action.
QCoro::Task<Json> Session::runStep(int index, Json step) {
    const QString action = json::text(step, "action");
    Json entry{{"i", index}, {"action", toStd(action)}, {"t0", rel()}};
    if (json::present(step, "caption")) entry["caption"] = toStd(json::text(step, "caption"));
    if (const Json *zoom = json::present(step, "zoom")) entry["zoom"] = *zoom;
    const bool optional = json::isTrue(step, "optional");
    if (optional) entry["optional"] = true;
    const QString caption = json::text(step, "caption");
    progress(QStringLiteral("Step %1: %2").arg(index + 1).arg(action),
             !caption.isEmpty() ? caption : json::text(step, "text"));
    try {
        if (action == QLatin1String("wait")) {
            co_await waitMs(msOf(step, "ms", 1000, 0, 30000));
        } else if (action == QLatin1String("navigate")) {
            // Held to the same rule as the recording's first address.
            const std::optional<QString> url = AppDemoRecorder::allowedUrl(json::text(step, "url"));
            if (!url) throw StepError("navigate only goes to Quarnhold URLs");
            const qint64 settle = msOf(step, "settleMs", 1500, 0, 20000);
            co_await navigate(*url);
            co_await waitMs(settle);
        } else if (action == QLatin1String("waitFor")) {
            const Json *t = json::present(step, "timeoutMs");
            if (t && !t->is_number()) throw StepError("\"timeoutMs\" must be a number of milliseconds");
            // A missing or non-finite value gives 20 seconds; waitFor() then sets the limits.
            const qint64 timeout = t && std::isfinite(t->get<double>()) ? qint64(std::trunc(t->get<double>())) : 20000;
            const QList<double> box = co_await waitFor(step, timeout);
            entry["box"] = Json{box[0], box[1], box[2], box[3]};
        } else if (action == QLatin1String("hover") || action == QLatin1String("click") ||
                   action == QLatin1String("type")) {
            // Both values are read before the search, so a wrong type fails the step before the
            // page is touched.
            const qint64 moveMs = msOf(step, "moveMs", 650, 0, 3000);
            const qint64 charMs = msOf(step, "charMs", 45, 0, 400);
            const QList<double> box = co_await find(step, true);
            // Checks the label of the element found, not the text asked for, so a step that uses
            // only a selector is covered too. It comes before any movement. Hovering is exempt
            // because it presses nothing.
            if (action != QLatin1String("hover") && AppDemoRecorder::refused(_lastLabel))
                throw StepError(("refused to press \"" + _lastLabel.toStdString() +
                                 "\" — a demo never publishes, deletes or pays in the real account"));
            entry["box"] = Json{box[0], box[1], box[2], box[3]};
            // Aims at the centre: a box of 100, 200, 80, 40 gives 140, 220.
            const double x = box[0] + box[2] / 2, y = box[1] + box[3] / 2;
            entry["from"] = Json{std::lround(_x), std::lround(_y)};
            entry["tMove"] = rel();
            co_await moveTo(moveMs, x, y);
            entry["x"] = std::lround(x);
            entry["y"] = std::lround(y);
            entry["t"] = rel();
            if (action != QLatin1String("hover")) co_await click(x, y);
            if (action == QLatin1String("type")) {
                const Json *clear = json::member(step, "clear");
                // The field is cleared unless "clear" is exactly false; a missing value or one of
                // another type still clears it. The click above has to come first, as it gives the
                // field the focus.
                if (!(clear && clear->is_boolean() && !clear->get<bool>())) {
                    co_await selectAll();
                    co_await press(QStringLiteral("Backspace"));
                }
                co_await type(json::text(step, "text"), charMs);
                if (json::isTrue(step, "submit")) co_await press(QStringLiteral("Enter"));
            }
        } else if (action == QLatin1String("press")) {
            const QString key = json::present(step, "key") ? json::text(step, "key") : QStringLiteral("Enter");
            entry["t"] = rel();
            co_await press(key);
        } else if (action == QLatin1String("scroll")) {
            const qint64 ms = msOf(step, "ms", 700, 0, 5000);
            const Json *dyValue = json::present(step, "dy");
            if (dyValue && !dyValue->is_number()) throw StepError("\"dy\" must be a number of pixels");
            entry["t"] = rel();
            co_await scroll(ms, dyValue ? dyValue->get<double>() : 600.0);
        } else {
            throw StepError(("unknown action \"" + action.toStdString() + "\""));
        }
    } catch (const std::exception &e) {
        entry["error"] = e.what();
    }
    entry["t1"] = rel();
    co_return entry;
}

// Connects, opens a window, loads the page, runs the preparation steps, and then either lists what
// is visible or records. Preparation ends before the screencast starts, so it does not appear in
// the recording. Setup failures are thrown for record() to report.
QCoro::Task<Json> Session::run(QString uid, QString url, QList<Json> steps, Json args) {
    const Json *aspectValue = json::present(args, "aspect");
    const AppDemoRecorder::Frame frame =
        AppDemoRecorder::frameFor(aspectValue ? json::text(aspectValue) : QStringLiteral("16:9"), json::member(args, "uiScale"));
    const int vw = frame.viewportWidth(), vh = frame.viewportHeight();
    QString title = json::text(args, "title");
    if (title.isEmpty()) title = json::text(args, "name");
    if (title.isEmpty()) title = QStringLiteral("app demo");

    _socket = new QWebSocket;
    // Shared with the lambda and the waiting coroutine, so a connection that opens after the 5 s
    // limit still writes to a live slot.
    auto connected = std::make_shared<ResultSlot<bool>>();
    QObject::connect(_socket, &QWebSocket::connected, _socket, [this, connected] {
        _open = true;
        connected->setValue(true);
    });
    QObject::connect(_socket, &QWebSocket::disconnected, _socket, [this] { _open = false; });
    QObject::connect(_socket, &QWebSocket::textMessageReceived, _socket, [this](const QString &t) { onMessage(t); });
    QNetworkRequest request{QUrl(_address)};
    // The relay serves only the app: its token goes in the handshake, never in the address.
    if (const std::shared_ptr<AgentChrome> chrome = AgentChrome::shared(); _address == chrome->relayAddress())
        request.setRawHeader(platform::browser::DevToolsSocket::tokenHeader, chrome->relayToken());
    _socket->open(request);
    const bool open = co_await platform::withTimeoutOr(
        [](std::shared_ptr<ResultSlot<bool>> s) -> QCoro::Task<bool> { co_return co_await s->take(); }(connected), 5s, false);
    if (!open) throw std::runtime_error("the browser's DevTools connection did not open within 5 s");

    // The window is made larger than the page area to leave room for the browser's own frame, up
    // to a cap. A page of 1600 x 900 asks for 1640 x 1040.
    Json params9 = Json{{"url", "about:blank"}, {"newWindow", true}, {"background", false},
                                           {"width", std::min(vw + 40, 1700)}, {"height", std::min(vh + 140, 1100)}};
    const Json target = co_await send(QStringLiteral("Target.createTarget"),
                                      std::move(params9),
                                      false);
    _targetId = json::text(target, "targetId");
    // flatten puts page traffic on this same socket, marked by sessionId, which is what send() and
    // onMessage() rely on.
    Json params10 = Json{{"targetId", toStd(_targetId)}, {"flatten", true}};
    const Json attached = co_await send(QStringLiteral("Target.attachToTarget"), std::move(params10), false);
    _pageSession = json::text(attached, "sessionId");
    co_await send(QStringLiteral("Page.enable"));
    co_await send(QStringLiteral("Runtime.enable"));
    // Fixes the page's size whatever the window's real size. 1600 x 900 at a scale of 1.2 paints
    // 1920 x 1080 pixels, the size of the frame.
    Json params11 = Json{{"width", vw}, {"height", vh}, {"deviceScaleFactor", frame.scale}, {"mobile", false},
                       {"screenWidth", vw}, {"screenHeight", vh}};
    co_await send(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                  std::move(params11));
    // Lets the page behave as focused even when its window is behind others. The run goes on if
    // the browser refuses.
    fire(QStringLiteral("Emulation.setFocusEmulationEnabled"), Json{{"enabled", true}});

    // These are read before the page loads, so a value of the wrong type ends the run early.
    const qint64 settle = msOf(args, "settleMs", 2500, 0, 20000);
    const qint64 leadIn = msUnbounded(args, "leadInMs", 900);
    const qint64 tail = msUnbounded(args, "tailMs", 1200);
    progress(QStringLiteral("Opening the app"), url);
    co_await navigate(url);
    co_await waitMs(settle);

    QList<Json> prep;
    // Entries that are not objects are skipped, and those after the twelfth object are left out
    // without an error.
    if (const Json *p = json::member(args, "prep"); p && p->is_array())
        for (const Json &s : *p)
            if (s.is_object() && prep.size() < 12) prep << s;
    for (int i = 0; i < prep.size(); ++i) {
        const Json entry = co_await runStep(i, prep[i]);
        // Returns and does not throw, so the error names the step without the "recording failed"
        // prefix.
        if (json::present(entry, "error") && !json::isTrue(prep[i], "optional"))
            co_return Json{{"ok", false}, {"error", toStd(QStringLiteral("prep step %1: %2").arg(i + 1).arg(json::text(entry, "error")))}};
        co_await waitMs(msOf(prep[i], "pauseAfterMs", 500, 0, 10000));
    }

    // A scout run ends here with the labels of the visible controls, so a caller can choose
    // targets before recording.
    if (json::isTrue(args, "scout")) {
        Json listSpec{{"list", true}};
        const Json listed = co_await probe(std::move(listSpec));
        const Json *visible = json::member(listed, "visible");
        co_return Json{{"ok", true},
                       {"scout", true},
                       {"url", toStd(json::text(listed, "url"))},
                       {"title", toStd(json::text(listed, "title"))},
                       {"viewport", {{"w", vw}, {"h", vh}}},
                       {"visible", visible && visible->is_array() ? *visible : Json::array()}};
    }

    if (!_capture.begin()) throw std::runtime_error("could not make the recording's temporary folder");
    // Gives each recording the same starting point, whatever the preparation did: 992, 648 on a
    // page of 1600 x 900. No event is sent, so the page first hears of the pointer at the next
    // move.
    _x = vw * 0.62;
    _y = vh * 0.72;
    Json params12 = Json{{"format", "jpeg"}, {"quality", 92}, {"maxWidth", frame.width}, {"maxHeight", frame.height},
                       {"everyNthFrame", 1}};
    co_await send(QStringLiteral("Page.startScreencast"),
                  std::move(params12));
    // Frames come only when the page repaints, so a still page could send none. This invisible
    // style change prompts the first one.
    fire(QStringLiteral("Runtime.evaluate"), Json{{"expression", "document.documentElement.style.outline=\"0px solid transparent\";1"}});
    if (!co_await _capture.firstFrame(8s)) throw std::runtime_error("the window painted nothing — is it minimised or off-screen?");

    progress(QStringLiteral("Recording"), QStringLiteral("%1 steps").arg(steps.size()));
    const double origin = _capture.t0();
    co_await waitMs(leadIn);
    for (int i = 0; i < steps.size(); ++i) {
        // The limit of 180 seconds is checked between steps, so a step already under way is not
        // cut off. The log notes the stop, and what was recorded is still filed.
        if (_capture.now() - origin > 180.0) {
            _log.push_back(Json{{"i", i}, {"action", "stopped"}, {"t", rel()}, {"error", "time limit"}});
            break;
        }
        const Json entry = co_await runStep(i, steps[i]);
        // Logged before the error check, so the step that ended the run is in the log too.
        _log.push_back(entry);
        // A failed step that is not optional ends the list, but the recording up to there is still
        // filed.
        if (json::present(entry, "error") && !json::isTrue(steps[i], "optional")) {
            progress(QStringLiteral("Step %1 failed").arg(i + 1), json::text(entry, "error"));
            break;
        }
        co_await waitMs(msOf(steps[i], "pauseAfterMs", 700, 0, 15000));
    }
    co_await waitMs(tail);

    // Taken before the screencast is stopped, so the time for stopping and encoding does not
    // lengthen the recording.
    const double endTime = _capture.now();
    fire(QStringLiteral("Page.stopScreencast"));
    _screencastStopped = true;
    _capture.end();
    progress(QStringLiteral("Encoding the recording"), QStringLiteral("%1 frames").arg(_capture.frames().size()));
    DemoCapture::Filing filing;
    filing.url = url;
    filing.viewportWidth = vw;
    filing.viewportHeight = vh;
    filing.scale = frame.scale;
    filing.frameWidth = frame.width;
    filing.frameHeight = frame.height;
    filing.events = _log;
    filing.title = title;
    filing.uid = uid;
    co_return co_await _capture.file(std::move(filing), endTime);
}

// Closes the window if the connection is still open, waiting 5 s at most and ignoring failure,
// since the recording's result is already settled.
QCoro::Task<> Session::dispose() {
    if (!_targetId.isEmpty() && _socket && _open) {
        try {
            Json params13 = Json{{"targetId", toStd(_targetId)}};
            auto closing = platform::withTimeout(send(QStringLiteral("Target.closeTarget"), std::move(params13), false), 5s);
            co_await std::move(closing);
        } catch (...) {
        }
    }
    // Wakes any coroutine still waiting for a reply; no reply can come once the socket is closed.
    for (const auto &slot : std::as_const(_pending)) slot->setError(std::make_exception_ptr(std::runtime_error("closed")));
    _pending.clear();
    if (_socket) _socket->close();
}

// Takes its arguments by value because it runs detached and outlives the call that started it.
QCoro::Task<> sendIgnoringFailure(std::shared_ptr<Session> self, QString method, Json params) {
    try {
        auto sending = self->send(std::move(method), std::move(params));
        co_await std::move(sending);
    } catch (...) {
    }
}

} // namespace

// Both are replaceable functions, so a caller can supply another browser or user. record() treats
// an empty one like a failed one.
AppDemoRecorder::AppDemoRecorder() : browserStart(startAgentBrowser), signedInUid([] { return SignedInUser::uid(); }) {}

AppDemoRecorder &AppDemoRecorder::instance() {
    static AppDemoRecorder recorder;
    return recorder;
}

// Page size is frame size divided by scale: 1080 x 1920 at 2.5 gives 432 x 768.
int AppDemoRecorder::Frame::viewportWidth() const { return int(std::lround(width / scale)); }
int AppDemoRecorder::Frame::viewportHeight() const { return int(std::lround(height / scale)); }

// A missing, non-numeric or non-finite value gives the fallback; others are held to 1..3, so 5
// becomes 3.
double AppDemoRecorder::clampScale(const Json *value, double fallback) {
    if (!value || !value->is_number()) return fallback;
    const double d = value->get<double>();
    if (!std::isfinite(d)) return fallback;
    return std::clamp(d, 1.0, 3.0);
}

// An aspect other than "9:16" and "1:1" gets the 16:9 frame.
AppDemoRecorder::Frame AppDemoRecorder::frameFor(const QString &aspect, const Json *uiScale) {
    if (aspect == QLatin1String("9:16")) return {1080, 1920, clampScale(uiScale, 2.5)};
    if (aspect == QLatin1String("1:1")) return {1080, 1080, clampScale(uiScale, 1.25)};
    return {1920, 1080, clampScale(uiScale, 1.2)};
}

// Returns the full encoded address if its host is permitted, else none. Text that starts with a
// slash is resolved against the website first, and the host is checked after that, so
// "//host/path" is judged by the host it names.
std::optional<QString> AppDemoRecorder::allowedUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QUrl url = trimmed.startsWith(QLatin1Char('/')) ? QUrl(EnvConfig::websiteOrigin()).resolved(QUrl(trimmed))
                                                    : QUrl(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    const QString host = url.host().toLower();
    const QString domain = webDomain();
    // The dot before the domain limits the suffix match to real subdomains; a longer name that
    // merely ends in the same letters does not pass.
    const bool ok = (!host.isEmpty() && host == QUrl(EnvConfig::websiteOrigin()).host().toLower()) ||
                    (!domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain))) ||
                    host == QUrl(EnvConfig::serverOrigin()).host().toLower() || host == QLatin1String("localhost") ||
                    host == QLatin1String("127.0.0.1");
    // The empty host is tested again because it would equal a server origin that has no host.
    if (!ok || host.isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// Matches whole words in any case: "Delete project" is refused, "Deleted items" is not.
bool AppDemoRecorder::refused(const QString &label) {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(publish|post now|share publicly|delete|remove|erase|pay|purchase|buy|checkout|subscribe|upgrade|"
                       "unsubscribe|cancel subscription|sign out|log ?out|logout|transfer|withdraw|send money)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(label).hasMatch();
}

double AppDemoRecorder::ease(double p) { return p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2; }

// Joins the script and its argument into one call. The request is written as JSON, so quotes in a
// target stay inside their string.
QString AppDemoRecorder::probeExpression(const Json &sought) {
    return QString::fromUtf8(kProbe) + QLatin1Char('(') + QString::fromUtf8(dumpJson(sought)) + QLatin1Char(')');
}

// Refusals come back as a result with ok false and an error. The checks on user, address and steps
// come before the browser is started, so a bad request opens nothing.
QCoro::Task<Json> AppDemoRecorder::record(Json arguments, Progress progress) {
    const auto refuse = [](const QString &text) { return Json{{"ok", false}, {"error", toStd(text)}}; };
    if (_busy) co_return refuse(QStringLiteral("A recording is already running on this computer. Wait for it to finish."));
    _busy = true;
    // Clears the flag on each way out, exceptions included. It is created after the busy check, so
    // a refused second call does not release the first one's flag.
    struct Idle {
        bool &busy;
        ~Idle() { busy = false; }
    } idle{_busy};
    const QString uid = signedInUid ? signedInUid() : QString();
    if (uid.isEmpty()) co_return refuse(QStringLiteral("not signed in — cannot file the recording"));
    const std::optional<QString> url = allowedUrl(json::text(arguments, "url"));
    if (!url)
        co_return refuse(QStringLiteral("record_app_demo only opens the Quarnhold app (a path like \"/ai/video\" or a %1 URL). "
                                        "To browse other sites use browser_use.")
                             .arg(webDomain()));
    // Entries that are not objects are dropped and do not count toward the limit of 60.
    QList<Json> steps;
    if (const Json *s = json::member(arguments, "steps"); s && s->is_array())
        for (const Json &step : *s)
            if (step.is_object()) steps << step;
    if (steps.size() > 60) co_return refuse(QStringLiteral("at most 60 steps per recording — split it into shots"));
    std::optional<QString> address;
    if (browserStart) address = co_await browserStart();
    if (!address || address->isEmpty())
        co_return refuse(QStringLiteral("Chrome could not be started on this computer, so there is nothing to record."));

    auto session = std::make_shared<Session>(*address, std::move(progress));
    Json result;
    try {
        result = co_await session->run(uid, *url, std::move(steps), std::move(arguments));
    } catch (const std::exception &e) {
        // Only the result is set here; the co_await for dispose() has to stand outside the
        // handler, and there it closes the window after success and failure alike.
        result = refuse(QStringLiteral("recording failed: ") + QString::fromUtf8(e.what()));
    }
    co_await session->dispose();
    co_return result;
}

} // namespace qh
