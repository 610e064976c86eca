/*
 * Works one browser tab over DevTools, mostly by running small scripts in the page. open()
 * connects, creates the tab and attaches to it; after that page calls go through command(), and
 * scripts through evaluate() and _value(), which turns a failure into an empty optional.
 * snapshot() writes a number onto each element it lists, and click(), type() and select() find
 * their element by that number, so a number holds only until the next snapshot or a new document.
 * Actions answer with an empty string or with an error text meant for the model, and those that
 * may load a page wait in _settle() first.
 */
#include "browser-worker/page_driver.h"
#include <QDebug>
#include <QUrl>
#include "platform/browser/devtools.h"
#include "platform/browser/devtools_socket.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"

namespace qh::browserworker {

namespace {
using namespace std::chrono_literals;

constexpr auto kOpenLimit = 5s;
constexpr auto kReplyLimit = 15s;
// The longest _settle() waits. Running into it is no error: the caller goes on with the page as it
// is.
constexpr auto kSettleLimit = 15s;
// snapshotScript() cuts the page text at 3000 by itself, so a larger value here has no effect
// unless the script changes too.
constexpr int kTextChars = 3000;
constexpr int kExtractChars = 8000;

// The element a number names, or an error text the model can act on.
QString elementExpression(int index) {
    // Index 7 looks for data-qh-idx="7". The script gets null when the element has gone or the
    // document was replaced.
    return QStringLiteral("document.querySelector('[data-qh-idx=\"%1\"]')").arg(index);
}

// A JSON string is also a JavaScript string literal, so quotes, backslashes and line breaks in the
// text arrive escaped and the literal brings its own quotes.
QString jsString(const QString &text) { return QString::fromUtf8(dumpJson(Json(toStd(text)))); }

// Runs `body` with `el` bound to the numbered element; answers "" or an error text.
QString onElement(int index, const QString &body) {
    // The function wrapper is what lets the body use return, both for early error texts and for
    // the final ''. The body is filled in last, so a percent sign in it is not taken for a place
    // mark.
    return QStringLiteral("(() => { const el = %1; if (!el) return 'No element %2 on the page any more.'; "
                          "el.scrollIntoView({block: 'center'}); %3 })()")
        .arg(elementExpression(index))
        .arg(index)
        .arg(body);
}
} // namespace

// Numbers the elements that can be used and returns the page as one JSON string. Old numbers are
// removed first, so each snapshot counts from 1 and no number is left on two elements. Hidden,
// disabled and zero-sized elements are skipped before counting, which leaves no gaps, and the list
// ends at 80: what lies beyond has no number and cannot be acted on.
const char *PageDriver::snapshotScript() {
    // The label is the first non-empty of aria-label, label text, placeholder, own text, title,
    // name and alt. The content of a password input is left out of "value". The password and
    // payment flags need a visible field, while a captcha counts as soon as it is in the document.
    return R"JS((() => {
  const MAX_EL = 80;
  for (const e of document.querySelectorAll('[data-qh-idx]')) e.removeAttribute('data-qh-idx');
  const sel = 'a[href],button,input,select,textarea,summary,[role=button],[role=link],[role=checkbox],[role=radio],[role=tab],[role=menuitem],[role=option],[onclick],[contenteditable=""],[contenteditable=true]';
  const shown = e => { const r = e.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return false;
    const s = getComputedStyle(e); return s.visibility !== 'hidden' && s.display !== 'none'; };
  const squash = t => (t || '').replace(/\s+/g, ' ').trim();
  const out = []; let n = 0;
  for (const e of document.querySelectorAll(sel)) {
    if (out.length >= MAX_EL) break;
    if ((e.type || '') === 'hidden' || e.disabled || !shown(e)) continue;
    n++; e.setAttribute('data-qh-idx', String(n));
    const tag = e.tagName.toLowerCase();
    const lab = e.labels && e.labels.length ? e.labels[0].innerText : '';
    const label = squash(e.getAttribute('aria-label') || lab || e.placeholder || e.innerText || e.title || e.name || e.alt || '').slice(0, 80);
    const item = {i: n, tag};
    const role = e.getAttribute('role'); if (role) item.role = role;
    if (e.type && tag === 'input') item.type = e.type;
    if (label) item.label = label;
    if ((tag === 'input' || tag === 'textarea') && e.type !== 'password' && e.value) item.value = String(e.value).slice(0, 60);
    if (tag === 'a') item.href = e.getAttribute('href').slice(0, 120);
    if (tag === 'select') item.options = Array.from(e.options).slice(0, 20).map(o => squash(o.text).slice(0, 40));
    out.push(item);
  }
  const anyShown = q => Array.from(document.querySelectorAll(q)).some(shown);
  const password = anyShown('input[type=password]');
  const captcha = !!document.querySelector('.g-recaptcha,.h-captcha,[data-sitekey],iframe[src*="captcha" i],iframe[title*="captcha" i]');
  const payment = anyShown('input[autocomplete^="cc-"],input[name*="cardnumber" i],input[name*="card_number" i],input[name*="cvv" i],input[name*="cvc" i],input[autocomplete="one-time-code"]');
  const text = (document.body ? document.body.innerText : '').replace(/[ \t]+/g, ' ').replace(/\n\s*\n+/g, '\n').trim();
  return JSON.stringify({url: location.href, title: document.title, text: text.slice(0, 3000), elements: out, password, captcha, payment});
})())JS";
}

PageSnapshot PageSnapshot::fromJson(const Json &value) {
    PageSnapshot s;
    s.url = json::text(value, "url");
    s.title = json::text(value, "title");
    s.text = json::text(value, "text");
    // Anything but an array is ignored, so describe() can loop over elements without checking.
    if (const Json *elements = json::member(value, "elements"); elements && elements->is_array()) s.elements = *elements;
    s.password = json::isTrue(value, "password");
    s.captcha = json::isTrue(value, "captcha");
    s.payment = json::isTrue(value, "payment");
    return s;
}

// Writes the page as the model reads it, one line per element starting with the number that the
// actions take. A text input labelled City that holds Rome ends in: City (value: Rome). Parts that
// are empty are left out.
QString PageSnapshot::describe() const {
    QStringList lines;
    lines << QStringLiteral("URL: ") + url << QStringLiteral("Title: ") + title << QStringLiteral("Interactive elements:");
    for (const Json &e : elements) {
        QString line = QStringLiteral("[%1] <%2").arg(json::optInt(e, "i").value_or(0)).arg(json::text(e, "tag"));
        for (const char *key : {"type", "role"})
            if (const QString v = json::text(e, key); !v.isEmpty()) line += QStringLiteral(" %1=%2").arg(QLatin1String(key), v);
        line += QLatin1Char('>');
        if (const QString v = json::text(e, "label"); !v.isEmpty()) line += QLatin1Char(' ') + v;
        if (const QString v = json::text(e, "value"); !v.isEmpty()) line += QStringLiteral(" (value: ") + v + QLatin1Char(')');
        if (const QString v = json::text(e, "href"); !v.isEmpty()) line += QStringLiteral(" -> ") + v;
        if (const Json *options = json::member(e, "options"); options && options->is_array()) {
            QStringList names;
            for (const Json &o : *options) names << json::text(&o);
            // A list shows its choices by their visible text, as in: options: France | Spain.
            // select() accepts that text.
            line += QStringLiteral(" options: ") + names.join(QStringLiteral(" | "));
        }
        lines << line;
    }
    if (elements.empty()) lines << QStringLiteral("(none)");
    lines << QStringLiteral("Visible text:") << text.left(kTextChars);
    return lines.join(QLatin1Char('\n'));
}

PageDriver::PageDriver(QString cdpUrl, QByteArray token) : _cdpUrl(std::move(cdpUrl)), _token(std::move(token)) {}

PageDriver::~PageDriver() = default;

int PageDriver::portOf(const QString &cdpUrl) {
    const QUrl url(cdpUrl);
    const QString host = url.host();
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") && host != QLatin1String("[::1]") &&
        host != QLatin1String("::1"))
        return 0;  // only a browser on this computer
    return url.port(0);
}

// The url is taken by value because the coroutine still needs it after it has been suspended.
QCoro::Task<bool> PageDriver::open(QString url) {
    if (portOf(_cdpUrl) <= 0) co_return false;
    try {
        auto connecting = platform::browser::DevToolsSocket::open(_cdpUrl, _token, kOpenLimit);
        _browser = co_await std::move(connecting);
        // A tab of its own behind whatever the browser shows: the run never takes the person's
        // screen (the chat shows its steps); only a page the person must finish comes forward.
        auto creating = _browser->command(QStringLiteral("Target.createTarget"),
                                          Json{{"url", "about:blank"}, {"background", true}}, {}, kOpenLimit);
        const Json created = co_await std::move(creating);
        _target = json::text(created, "targetId");
        // Without a target id there is no tab to attach to.
        if (_target.isEmpty()) co_return false;
        auto attaching = _browser->session(_target);
        co_await std::move(attaching);
    } catch (const platform::browser::DevToolsError &e) {
        qDebug().noquote() << "[browser-worker] open:" << e.what();
        co_return false;
    }
    // Set only once the tab is attached. Until then command() throws, so this must come before the
    // navigate() below.
    _page = _target;
    if (!url.isEmpty()) {
        auto going = navigate(url);
        const QString error = co_await std::move(going);
        // A start page that does not load is only logged: the tab is there, and the run can begin
        // from whatever it shows.
        if (!error.isEmpty()) qDebug().noquote() << "[browser-worker] first page:" << error;
    }
    co_return true;
}

QCoro::Task<> PageDriver::close() {
    // Nothing to do before open() made a tab or after an earlier close().
    if (_target.isEmpty() || !_browser) co_return;
    try {
        auto closing = _browser->command(QStringLiteral("Target.closeTarget"), Json{{"targetId", toStd(_target)}}, {}, kOpenLimit);
        co_await std::move(closing);
    } catch (const platform::browser::DevToolsError &) {
    }
    // Cleared even when the command failed, so later page commands are refused instead of going to
    // a tab that was given up.
    _target.clear();
    _page.clear();
}

QCoro::Task<> PageDriver::bringToFront() {
    // Without a tab this does nothing, and a failed command is swallowed: the tab then just stays
    // where it was.
    if (_target.isEmpty() || !_browser) co_return;
    try {
        auto bringing = _browser->command(QStringLiteral("Target.activateTarget"), Json{{"targetId", toStd(_target)}}, {}, kOpenLimit);
        co_await std::move(bringing);
    } catch (const platform::browser::DevToolsError &) {
    }
}

QCoro::Task<Json> PageDriver::command(QString method, Json params) {
    // Throws the same type as a failed command, so one catch in the callers covers both a page
    // that is not open and a browser that does not answer.
    if (!_browser || _page.isEmpty()) throw platform::browser::DevToolsError("The page is not open");
    auto asking = _browser->targetCommand(_page, std::move(method), std::move(params), kReplyLimit);
    co_return co_await std::move(asking);
}

QCoro::Task<Json> PageDriver::evaluate(QString expression) {
    // returnByValue brings back the value itself instead of a handle to an object in the page;
    // awaitPromise waits when the script yields a promise.
    auto asking = command(QStringLiteral("Runtime.evaluate"),
                          Json{{"expression", toStd(expression)}, {"returnByValue", true}, {"awaitPromise", true}});
    co_return co_await std::move(asking);
}

// Tells three cases apart: none when the script threw or DevTools failed, a null Json when the
// script gave no value, and otherwise the value.
QCoro::Task<std::optional<Json>> PageDriver::_value(QString expression) {
    try {
        auto asking = evaluate(std::move(expression));
        const Json result = co_await std::move(asking);
        // A script that throws still gets a normal reply; only this member shows it.
        if (json::member(result, "exceptionDetails")) co_return std::nullopt;
        const Json *inner = json::member(result, "result");
        const Json *value = inner ? json::member(*inner, "value") : nullptr;
        co_return value ? *value : Json();
    } catch (const platform::browser::DevToolsError &e) {
        qDebug().noquote() << "[browser-worker] evaluate:" << e.what();
        co_return std::nullopt;
    }
}

// Waits until the page has come to rest after an action. click() and type() set window.__qhMark on
// the document they act on, and polling for that mark shows whether the document has been
// replaced.
QCoro::Task<> PageDriver::_settle(bool expectLoad) {
    // A document that is still the one the action ran on keeps the mark; a new one has none.
    const std::int64_t start = platform::now().micros();
    const std::int64_t until = start + std::chrono::duration_cast<platform::Micros>(kSettleLimit).count();
    // A marked document that is already complete may be about to be left, so it has to outlast
    // this time first. With expectLoad, a click that loads nothing returns at the first poll from
    // 300 ms on. If a new document is in place by then and complete at 800 ms, the first poll
    // after that returns.
    const std::int64_t quiet = start + std::chrono::duration_cast<platform::Micros>(expectLoad ? 300ms : 100ms).count();
    while (platform::now().micros() < until) {
        auto asking = _value(QStringLiteral("JSON.stringify([document.readyState, !!window.__qhMark])"));
        const std::optional<Json> state = co_await std::move(asking);
        // While documents change over, the script may fail; the null value then matches nothing
        // below and the loop tries again.
        const Json parsed = state && state->is_string() ? parseJson(QByteArray::fromStdString(state->get<std::string>())) : Json();
        if (parsed.is_array() && parsed.size() == 2 && parsed[0] == "complete") {
            if (!parsed[1].get<bool>()) co_return;       // a new document, loaded
            if (platform::now().micros() >= quiet) co_return;     // the same one, nothing started loading
        }
        // Without the pause the loop would send scripts to the page back to back.
        auto pause = platform::sleep(std::chrono::duration_cast<platform::Micros>(50ms));
        co_await std::move(pause);
    }
}

// Never fails outwards: when the script gives no string the result is an empty snapshot, which
// BrowserRun recognises by its empty url.
QCoro::Task<PageSnapshot> PageDriver::snapshot() {
    auto asking = _value(QString::fromUtf8(snapshotScript()));
    const std::optional<Json> value = co_await std::move(asking);
    if (!value || !value->is_string()) co_return PageSnapshot{};
    // The script's value is itself JSON text, so it is parsed a second time here.
    co_return PageSnapshot::fromJson(parseJson(QByteArray::fromStdString(value->get<std::string>())));
}

// The picture comes as base64 PNG text, ready to put into an event. A failure gives an empty
// string.
QCoro::Task<QString> PageDriver::screenshot() {
    try {
        auto asking = command(QStringLiteral("Page.captureScreenshot"), Json{{"format", "png"}});
        const Json result = co_await std::move(asking);
        co_return json::text(result, "data");
    } catch (const platform::browser::DevToolsError &) {
        co_return QString();
    }
}

QCoro::Task<QString> PageDriver::navigate(QString url) {
    const QUrl address = QUrl::fromUserInput(url);
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && url != QLatin1String("about:blank")))
        co_return QStringLiteral("Only http and https pages can be opened, not \"%1\".").arg(url.left(120));
    try {
        auto going = command(QStringLiteral("Page.navigate"), Json{{"url", toStd(address.toString(QUrl::FullyEncoded))}});
        const Json result = co_await std::move(going);
        // DevTools reports a page that could not be reached inside a successful reply, not as an
        // error of the command.
        if (const QString failed = json::text(result, "errorText"); !failed.isEmpty()) co_return failed;
    } catch (const platform::browser::DevToolsError &e) {
        co_return QString::fromUtf8(e.what());
    }
    auto settling = _settle(true);
    co_await std::move(settling);
    co_return QString();
}

QCoro::Task<QString> PageDriver::click(int index) {
    // The mark is set before the click, since the click may replace the document and leave nowhere
    // to set it.
    auto clicking = _value(onElement(index, QStringLiteral("window.__qhMark = 1; el.click(); return '';")));
    const std::optional<Json> answer = co_await std::move(clicking);
    if (!answer) co_return QStringLiteral("The click on element %1 failed.").arg(index);
    auto settling = _settle(true);
    co_await std::move(settling);
    // If the number was gone, the script's error text is the answer; it is returned only after the
    // settling.
    co_return answer->is_string() ? QString::fromStdString(answer->get<std::string>()) : QString();
}

// True for a password input, for an autocomplete that starts with cc- and for one that contains
// one-time-code. A number no longer on the page gives false; type() then reports the missing
// element.
QCoro::Task<bool> PageDriver::isPasswordField(int index) {
    auto asking = _value(QStringLiteral("(() => { const el = %1; return !!el && (el.type === 'password' || "
                                        "/^cc-|one-time-code/.test(el.autocomplete || '')); })()")
                             .arg(elementExpression(index)));
    const std::optional<Json> answer = co_await std::move(asking);
    co_return answer && answer->is_boolean() && answer->get<bool>();
}

QCoro::Task<QString> PageDriver::type(int index, QString text, bool submit) {
    // Replaces the whole content rather than adding to it. The value goes through the prototype's
    // own setter because frameworks such as React put theirs on the element and would miss the
    // change; input and change are then sent by hand, as a script's assignment fires neither.
    // Submitting prefers requestSubmit(), which runs validation and submit handlers, and an
    // element without a form gets an Enter key press instead.
    const QString body = QStringLiteral(
        "window.__qhMark = 1; el.focus(); const v = %1;"
        "if (el.isContentEditable) { el.innerText = v; } else {"
        "  const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
        "  const set = Object.getOwnPropertyDescriptor(proto, 'value');"
        "  if (!set || !('value' in el)) return 'Element %2 does not take text.';"
        "  set.set.call(el, v); }"
        "el.dispatchEvent(new Event('input', {bubbles: true})); el.dispatchEvent(new Event('change', {bubbles: true}));"
        "if (%3) { const f = el.form; if (f) { f.requestSubmit ? f.requestSubmit() : f.submit(); } else {"
        "  el.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); } }"
        "return '';")
                             .arg(jsString(text))
                             .arg(index)
                             .arg(submit ? QStringLiteral("true") : QStringLiteral("false"));
    auto typing = _value(onElement(index, body));
    const std::optional<Json> answer = co_await std::move(typing);
    if (!answer) co_return QStringLiteral("Typing into element %1 failed.").arg(index);
    // Only a submit is expected to load a page; plain typing returns without waiting.
    if (submit) {
        auto settling = _settle(true);
        co_await std::move(settling);
    }
    co_return answer->is_string() ? QString::fromStdString(answer->get<std::string>()) : QString();
}

QCoro::Task<QString> PageDriver::select(int index, QString option) {
    // Matches an option by value or by visible text, ignoring case, and the first match wins: "
    // france " finds the option shown as France. As in type(), the events are sent by hand,
    // because setting value from a script fires none.
    const QString body = QStringLiteral(
        "if (el.tagName !== 'SELECT') return 'Element %2 is not a list to choose from.';"
        "const want = %1.trim().toLowerCase();"
        "const o = Array.from(el.options).find(o => o.value.toLowerCase() === want || o.text.trim().toLowerCase() === want);"
        "if (!o) return 'Element %2 has no option \"' + %1 + '\".';"
        "el.value = o.value; el.dispatchEvent(new Event('input', {bubbles: true}));"
        "el.dispatchEvent(new Event('change', {bubbles: true})); return '';")
                             .arg(jsString(option))
                             .arg(index);
    auto choosing = _value(onElement(index, body));
    const std::optional<Json> answer = co_await std::move(choosing);
    if (!answer) co_return QStringLiteral("Choosing in element %1 failed.").arg(index);
    co_return answer->is_string() ? QString::fromStdString(answer->get<std::string>()) : QString();
}

QCoro::Task<QString> PageDriver::scroll(bool down) {
    // Moves by 0.8 of the window, so in a window 1000 pixels high 200 of them stay in view. The
    // closing '' gives the script a plain value to return.
    auto scrolling = _value(QStringLiteral("window.scrollBy(0, %1 * window.innerHeight * 0.8); ''").arg(down ? 1 : -1));
    const std::optional<Json> answer = co_await std::move(scrolling);
    // Already being at the end of the page is no error; only a script or connection failure gives
    // the text.
    co_return answer ? QString() : QStringLiteral("The page would not scroll.");
}

QCoro::Task<QString> PageDriver::extract() {
    // Folds white space as the snapshot does but keeps up to 8000 characters instead of 3000. The
    // backslashes are doubled because this is an ordinary literal, unlike the raw one in
    // snapshotScript().
    auto reading = _value(QStringLiteral("(document.body ? document.body.innerText : '').replace(/[ \\t]+/g, ' ')"
                                         ".replace(/\\n\\s*\\n+/g, '\\n').trim().slice(0, %1)")
                              .arg(kExtractChars));
    const std::optional<Json> answer = co_await std::move(reading);
    // A failure looks the same as a page without text: both give an empty string.
    co_return answer && answer->is_string() ? QString::fromStdString(answer->get<std::string>()) : QString();
}

} // namespace qh::browserworker
