/*
 * Refuses browser tool calls that would type or use payment details, passwords or codes, and
 * answers with a text that hands the page to the person. Two halves share a memory of pages:
 * observe reads finished results and keeps each page's address and the text behind its element
 * refs, and check judges later calls with them, because a call may name its target only as "e12".
 * Results must therefore be observed before the next check on that page. check also reads tool
 * names, scripts and typed values directly, while checkTask looks at a goal's text alone.
 */
#include "services/device/browser/browser_secret_guard.h"

#include <QStringList>
#include <QUrl>
#include <cmath>

#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"
#include "services/device/approval/mcp_approval_rules.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// Reads a tab list: "[3] about:blank" gives id 3 and the address "about:blank". Multiline lets
// each line of the result start a match.
const EcmaRegex &tabLinePattern() {
    static const EcmaRegex re(QStringLiteral(R"(^\s*\[(\d+)\]\s+(\S+))"), EcmaRegex::Multiline);
    return re;
}
const EcmaRegex &openedPagePattern() {
    static const EcmaRegex re(QStringLiteral(R"(opened page (\d+))"));
    return re;
}
// The lazy match stops at the first "]", so the address in "[origin=...]" comes out without the
// bracket.
const EcmaRegex &originPattern() {
    static const EcmaRegex re(QStringLiteral(R"(origin=(\S+?)\])"));
    return re;
}
// Splits a snapshot line around its ref: for - textbox "Card number" [ref=e12] focused, the groups
// are the text before, "e12" and the text after.
const EcmaRegex &refLinePattern() {
    static const EcmaRegex re(QStringLiteral(R"(^[ \t]*-?\s*(.*?)\[ref=(e\d+)\](.*)$)"), EcmaRegex::Multiline);
    return re;
}

// Only ASCII digits count, so digits of other scripts do not become page ids.
bool allDigits(const QString &text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Narrows long digit runs to those that begin like a card number; a run starting with 0, 1, 7 or 9
// is dropped before the checksum is tried.
const EcmaRegex &cardPrefixPattern() {
    static const EcmaRegex re(QStringLiteral("^(?:4|5[1-5]|2[2-7]|3[0-9]|6[0-9]|8[12]|508)"));
    return re;
}
// Finds 13 to 19 digits with at most one space or hyphen between neighbours. The edges must not
// touch another digit, so 20 unbroken digits do not match, nor does a part of them.
const EcmaRegex &digitRunPattern() {
    static const EcmaRegex re(QStringLiteral(R"((?:^|\D)((?:\d[ -]?){12,18}\d)(?!\d))"));
    return re;
}
// Takes only grouped numbers: 4-4-4 with a last group of 1 to 7 digits (13 to 19 in all), or 4-6-5
// (15 in all).
const EcmaRegex &formattedCardPattern() {
    static const EcmaRegex re(
        QStringLiteral(R"((?:^|\D)(\d{4}[ -]\d{4}[ -]\d{4}[ -]\d{1,7}|\d{4}[ -]\d{6}[ -]\d{5})(?!\d))"));
    return re;
}
// Matched against the words that describe a field. Short words have boundaries, so "pin" matches
// in "Enter PIN" but not in "shipping".
const EcmaRegex &secretFieldPattern() {
    static const EcmaRegex re(
        QStringLiteral(R"(password|passcode|passwd|pass word|\bpin\b|\bmpin\b|upi[\s_-]*pin|\bcvv\d?\b|\bcvc\d?\b|\bcvn\b|\bcsc\b|security code|card verification|card ?number|card no\b|cc-?(?:number|csc|exp)|credit card|debit card|name on (?:the )?card|expir(?:y|ation)|valid (?:thru|through|till)|mm ?/ ?yy|\botp\b|one[\s-]?time (?:code|password|pin)|verification code|confirmation code|login code|sign[\s-]?in code|security key|authenticat\w* code|\b2fa\b|two[\s-]?factor|6[\s-]?digit|enter (?:the |your )?code)"),
        EcmaRegex::IgnoreCase);
    return re;
}
// The counterpart of secretFieldPattern for code, where a field shows up as an attribute, id or
// locator. The boundary after the names keeps name="passenger" from matching through "pass".
const EcmaRegex &secretSelectorPattern() {
    static const EcmaRegex re(
        QStringLiteral(R"(type\s*=\s*["']?password|autocomplete\s*=\s*["']?(?:cc-|one-time-code|current-password|new-password)|name\s*=\s*["']?(?:password|passwd|pass|cvv|cvc|cardnumber|card_number|card-number|otp|pin)\b|["'](?:password|passcode|cvv|cvc|card number|otp|upi pin)["']|#(?:password|passwd|cvv|cvc|cardnumber|card-number|otp)\b|cc-number|cc-csc|cc-exp|cardnumber|card-number|card_number|security[\s_-]?code|upi[\s_-]?pin|getbylabel\(\s*["'][^"']*(?:password|card|cvv|cvc|pin|code))"),
        EcmaRegex::IgnoreCase);
    return re;
}
// Marks statements that put text into a page. For ".value" the sign after "=" must not be another
// "=", so an assignment matches and a comparison does not.
const EcmaRegex &writesPattern() {
    static const EcmaRegex re(
        QStringLiteral(R"(\.fill\(|\.type\(|\.press(?:Sequentially)?\(|\.act\(|\.insertText|sendKeys|setValue|\.value\s*=[^=]|kind\s*:\s*["'](?:fill|type|type_at)["']|Input\.insertText|Input\.dispatchKeyEvent)"),
        EcmaRegex::IgnoreCase);
    return re;
}
const EcmaRegex &savedSecretsPattern() {
    static const EcmaRegex re(QStringLiteral(R"(paymentCards\s*\(|payment_cards|\bcredentials\s*\(|\.credentials\b|autofill)"),
                              EcmaRegex::IgnoreCase);
    return re;
}
// Needs a value after the word: "the otp is 4821" matches, "ask for the otp" does not.
const EcmaRegex &secretInGoalPattern() {
    static const EcmaRegex re(
        QStringLiteral(R"(\b(?:password|passcode|pin|upi pin|cvv|cvc|otp|verification code|login code)\s*(?:is|:|=)\s*\S+)"),
        EcmaRegex::IgnoreCase);
    return re;
}
// The verb must be a whole part between underscores: "fill_form" matches, "prototype" does not. It
// is case-sensitive, so _typing lowers the tool name first.
const EcmaRegex &typingToolPattern() {
    static const EcmaRegex re(QStringLiteral(R"((?:^|_)(type|fill|input|press_sequentially|insert)(?:_|$))"));
    return re;
}
const EcmaRegex &statementBreakPattern() {
    static const EcmaRegex re(QStringLiteral(R"([;\n])"));
    return re;
}

const QString &guardHandOverText() {
    static const QString text = QStringLiteral(
        "Card numbers, CVV, expiry, UPI PINs, passwords and sign-in or verification codes are typed by the person, "
        "never by you, and saved cards and saved passwords are never used. Hand this page to them: request_human_help "
        "with this page and kind \"login\" (a sign-in, a code, a captcha) or \"approval\" (payment details), then "
        "await_human_help until it is resolved, and carry on from where they leave it. Without BrowserOS, tell them in "
        "the chat exactly what to type and where, and wait for them to say they are done. Do not look for another way "
        "to type it.");
    return text;
}

// The opening must end with a space, because the shared text is appended directly.
QString guardRefusal(const QString &opening) { return opening + guardHandOverText(); }

// A non-empty text member, or none.
std::optional<QString> guardText(const Json &object, const char *name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    QString value = fromStd(it->get<std::string>());
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// A value that would be typed: non-empty text, or a number as its text.
std::optional<QString> guardTypedValue(const Json &object, const char *name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    // A number is turned into its digits so that a card number sent without quotes is checked like
    // text.
    if (it->is_number()) return QString::fromUtf8(dumpJson(*it));
    return guardText(object, name);
}

QString textForm(const Json &value) {
    return value.is_string() ? fromStd(value.get<std::string>()) : QString::fromUtf8(dumpJson(value));
}

} // namespace

// Keeps the list and the hash in step: a ref enters the order once, and a new text for it does not
// change its place.
void BrowserSecretGuard::Page::putRef(const QString &ref, const QString &text) {
    if (!_refText.contains(ref)) _refOrder.append(ref);
    _refText.insert(ref, text);
}

void BrowserSecretGuard::Page::dropOldestRef() {
    if (_refOrder.isEmpty()) return;
    _refText.remove(_refOrder.takeFirst());
}

void BrowserSecretGuard::Page::clearRefs() {
    _refOrder.clear();
    _refText.clear();
}

BrowserSecretGuard &BrowserSecretGuard::instance() { return platform::processInstance<BrowserSecretGuard>(); }

// Punctuation and spaces are removed before the comparison, so "Chrome DevTools" and
// "chrome-devtools" both become "chromedevtools".
bool BrowserSecretGuard::isBrowserApp(const QString &app) {
    QString squashed;
    for (QChar c : app.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) squashed += c;
    for (const char *word : {"browseros", "browserclaw", "playwright", "puppeteer", "chromedevtools", "browsermcp", "browser"})
        if (squashed.contains(QLatin1String(word))) return true;
    return false;
}

// Gives one text form to an id, so that 3, 3.0 and "3" reach the same remembered page.
std::optional<QString> BrowserSecretGuard::_pageId(const Json &arguments) {
    if (!arguments.is_object()) return std::nullopt;
    for (const char *name : {"page", "pageId", "tabId"}) {
        const auto it = arguments.find(name);
        if (it == arguments.end() || it->is_null()) continue;
        if (it->is_number_integer()) return QString::number(it->get<qint64>());
        if (it->is_number_unsigned()) return QString::number(it->get<quint64>());
        // The fraction is cut off, not rounded: 3.7 gives "3".
        if (it->is_number_float()) return QString::number(std::trunc(it->get<double>()), 'f', 0);
        if (it->is_string()) {
            const QString id = fromStd(it->get<std::string>()).trimmed();
            if (allDigits(id)) return id;
        }
        // Present but unusable: the later names are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

QString BrowserSecretGuard::_urlOf(const Json &arguments) {
    if (!arguments.is_object()) return {};
    const auto it = arguments.find("url");
    return it != arguments.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Accepts a plain text result, or an object with "content" items and "structuredContent". The
// parts are joined with newlines so that the patterns anchored to a line start work on each part.
QString BrowserSecretGuard::_textOf(const Json &result) {
    if (!result.is_object()) return {};
    const auto it = result.find("result");
    if (it == result.end()) return {};
    if (it->is_string()) return fromStd(it->get<std::string>());
    if (!it->is_object()) return {};
    QStringList parts;
    if (const auto content = it->find("content"); content != it->end() && content->is_array())
        for (const Json &element : *content) {
            if (!element.is_object()) continue;
            const auto text = element.find("text");
            if (text != element.end() && !text->is_null()) parts << textForm(*text);
        }
    if (const auto structured = it->find("structuredContent"); structured != it->end() && !structured->is_null())
        parts << QString::fromUtf8(dumpJson(*structured));
    return parts.join(u'\n');
}

// Finds or creates a page and makes it the most recently used, so the page left alone longest is
// dropped first. The reference is good only until the next call, since an insertion may also move
// the hash's entries.
BrowserSecretGuard::Page &BrowserSecretGuard::_page(const QString &app, const QString &id) {
    const QString key = keyOf(app, id);
    _order.removeOne(key);
    _order.append(key);
    // Trimmed before the lookup: removing from the hash may move its other entries.
    while (_order.size() > kMaxPages) _pages.remove(_order.takeFirst());
    return _pages[key];
}

void BrowserSecretGuard::observe(const QString &app, const QString &tool, const Json &arguments, const Json &result) {
    if (!isBrowserApp(app)) return;
    const QString text = _textOf(result);
    std::optional<QString> id = _pageId(arguments);

    // Each listed tab refreshes its own page's address. This comes before the reference below is
    // taken, as these calls could move that entry.
    for (const EcmaRegex::Match &tab : tabLinePattern().globalMatch(text)) _page(app, tab.captured(1)).url = tab.captured(2);

    const EcmaRegex::Match opened = openedPagePattern().match(text);
    // The number of a newly opened page outranks the one in the arguments, so what follows is
    // stored under the new page.
    if (opened.hasMatch()) id = opened.captured(1);
    if (!id) return;

    Page &page = _page(app, *id);
    const EcmaRegex::Match origin = originPattern().match(text);
    // The origin reported by the result wins over the requested url, which serves only when the
    // result names none.
    if (origin.hasMatch() && !origin.captured(1).isEmpty()) page.url = origin.captured(1);
    else if (const QString url = _urlOf(arguments); !url.isEmpty()) page.url = url;

    // In line order; a ref listed twice keeps its later text.
    QList<QString> order;
    QHash<QString, QString> texts;
    for (const EcmaRegex::Match &line : refLinePattern().globalMatch(text)) {
        const QString ref = line.captured(2);
        if (!texts.contains(ref)) order << ref;
        // The two halves are joined without the ref: textbox "Card number" [ref=e12] focused is
        // kept as textbox "Card number" focused.
        texts.insert(ref, (line.captured(1) + u' ' + line.captured(3)).simplified());
    }
    // A result that lists no refs leaves the remembered ones as they are.
    if (!order.isEmpty()) {
        // A fresh snapshot or a new page replaces what was known; other calls add to it.
        if (tool == u"snapshot" || tool == u"navigate" || opened.hasMatch()) page.clearRefs();
        for (const QString &ref : order) page.putRef(ref, texts.value(ref));
        if (page.refCount() > kMaxRefs) page.dropOldestRef();
    }
    // The element last addressed belonged to the page before the navigation, so a later call
    // without a ref must not be tied to it.
    if (tool == u"navigate") page.lastRef.reset();
}

// Unlike _page, a lookup neither creates an entry nor changes which page is dropped next. The
// pointer must not be kept across a call to observe.
const BrowserSecretGuard::Page *BrowserSecretGuard::pageOf(const QString &app, const Json &arguments) const {
    const std::optional<QString> id = _pageId(arguments);
    if (!id) return nullptr;
    const auto it = _pages.constFind(keyOf(app, *id));
    return it == _pages.constEnd() ? nullptr : &*it;
}

BrowserSecretGuard::Page *BrowserSecretGuard::pageOf(const QString &app, const Json &arguments) {
    return const_cast<Page *>(std::as_const(*this).pageOf(app, arguments));
}

QString BrowserSecretGuard::pageUrl(const QString &app, const Json &arguments) const {
    const Page *page = pageOf(app, arguments);
    return page ? page->url : QString();
}

// Puts the call's own descriptions first and the remembered texts after them: element "Pay" with a
// ref known as button "Pay now" gives Pay | button "Pay now".
QString BrowserSecretGuard::targetText(const QString &app, const Json &arguments) const {
    QStringList parts;
    if (!arguments.is_object()) return {};
    for (const char *name : {"element", "name", "label", "selector"}) {
        const auto it = arguments.find(name);
        if (it == arguments.end() || !it->is_string()) continue;
        const QString value = fromStd(it->get<std::string>()).trimmed();
        if (!value.isEmpty()) parts << value;
    }
    if (const Page *page = pageOf(app, arguments))
        for (const QString &ref : _refsOf(arguments, page))
            if (const QString known = page->refText(ref); !known.isEmpty()) parts << known;
    return parts.join(QStringLiteral(" | "));
}

} // namespace qh

namespace qh {

// The pointers stay valid because each pattern is a static inside its function.
QList<std::pair<QString, const EcmaRegex *>> BrowserSecretGuard::_patterns() {
    return {{QStringLiteral("cardPrefix"), &cardPrefixPattern()},     {QStringLiteral("digitRun"), &digitRunPattern()},
            {QStringLiteral("formattedCard"), &formattedCardPattern()}, {QStringLiteral("secretField"), &secretFieldPattern()},
            {QStringLiteral("secretSelector"), &secretSelectorPattern()}, {QStringLiteral("writes"), &writesPattern()},
            {QStringLiteral("savedSecrets"), &savedSecretsPattern()},   {QStringLiteral("secretInGoal"), &secretInGoalPattern()},
            {QStringLiteral("typingTool"), &typingToolPattern()}};
}

// Text of up to 80 characters is shown whole; 81 characters become the first 80 and an ellipsis.
QString BrowserSecretGuard::_quote(const QString &text) {
    return u'"' + (text.size() > 80 ? text.left(80) + QStringLiteral("…") : text) + u'"';
}

// Text without a host, such as "about:blank", comes back unchanged, so the message is not left
// with a gap.
QString BrowserSecretGuard::_host(const QString &url) {
    const QUrl parsed(url);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    return host.isEmpty() ? url : host;
}

// The Luhn checksum, worked from the right with every second digit doubled. "59" passes: 9 stays,
// 5 doubles to 10 and becomes 1, and the sum is 10. Empty text sums to 0 and passes too, so
// containsCardNumber tests the length first.
bool BrowserSecretGuard::luhnValid(const QString &digits) {
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).digitValue();
        if (d < 0) return false;
        if (doubled) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// A candidate must pass length, prefix and checksum, since any one of them alone would also accept
// many order numbers or ids. A failed candidate does not end the search; the next match is tried.
bool BrowserSecretGuard::containsCardNumber(const QString &text, bool formattedOnly) {
    const EcmaRegex &pattern = formattedOnly ? formattedCardPattern() : digitRunPattern();
    for (const EcmaRegex::Match &m : pattern.globalMatch(text)) {
        QString digits = m.captured(1);
        digits.remove(u' ');
        digits.remove(u'-');
        if (digits.size() < 13 || digits.size() > 19) continue;
        if (!cardPrefixPattern().hasMatch(digits)) continue;
        if (luhnValid(digits)) return true;
    }
    return false;
}

std::optional<QString> BrowserSecretGuard::checkTask(const QString &goal) {
    if (containsCardNumber(goal)) return guardRefusal(QStringLiteral("Refused: the goal contains what looks like a card number. "));
    if (secretInGoalPattern().hasMatch(goal))
        return guardRefusal(QStringLiteral("Refused: the goal contains a password, PIN or code. "));
    return std::nullopt;
}

// The first name with non-blank text decides; the names after it are not read.
std::optional<QString> BrowserSecretGuard::_scriptOf(const Json &arguments) {
    for (const char *name : {"code", "script", "function", "expression", "js", "source"})
        if (const auto text = guardText(arguments, name); text && !text->trimmed().isEmpty()) return text;
    return std::nullopt;
}

QStringList BrowserSecretGuard::_refsOf(const Json &arguments, const Page *page) {
    QStringList refs;
    if (!arguments.is_object()) return refs;
    const std::optional<QString> ref = guardText(arguments, "ref");
    if (ref) refs << *ref;
    const auto fields = arguments.find("fields");
    if (fields != arguments.end() && fields->is_array())
        for (const Json &field : *fields)
            if (const auto fieldRef = guardText(field, "ref")) refs << *fieldRef;
    // A call that names neither a ref nor "fields" is taken to act on the element last addressed,
    // as when a click is followed by plain typing.
    if (!ref && fields == arguments.end() && page && page->lastRef) refs << *page->lastRef;
    return refs;
}

// Collects what a call would type and the words describing where, or returns none if it does not
// type. It also changes state: an addressed ref is remembered on the page even for a click, which
// _refsOf uses for the next call.
std::optional<BrowserSecretGuard::Typing> BrowserSecretGuard::_typing(const QString &app, const QString &tool,
                                                                      const Json &arguments) {
    Page *page = pageOf(app, arguments);
    const std::optional<QString> kind = guardText(arguments, "kind");
    // "kind" outranks "action" when both are given.
    const QString action = (kind ? *kind : guardText(arguments, "action").value_or(QString())).toLower();
    static const QStringList kAddressing = {QStringLiteral("click"), QStringLiteral("focus"), QStringLiteral("fill"),
                                            QStringLiteral("type"), QStringLiteral("dblclick")};
    if (page && kAddressing.contains(action))
        if (const auto ref = guardText(arguments, "ref")) page->lastRef = *ref;

    static const QStringList kTypingActions = {QStringLiteral("fill"), QStringLiteral("type"), QStringLiteral("type_at"),
                                               QStringLiteral("insert_text")};
    QString toolName = tool.toLower();
    // "browser_type" becomes "_type", where the underscore still marks the start of a word for the
    // pattern.
    if (toolName.startsWith(QStringLiteral("browser_"))) toolName = u'_' + toolName.mid(8);
    // Either sign is enough, so a general tool with the action "fill" counts as typing, and so
    // does a tool named "type" without an action.
    if (!kTypingActions.contains(action) && !typingToolPattern().hasMatch(toolName)) return std::nullopt;

    Typing typing;
    for (const char *name : {"text", "value"})
        if (const auto value = guardTypedValue(arguments, name)) typing.values << *value;
    const auto fields = arguments.is_object() ? arguments.find("fields") : arguments.end();
    const bool hasFields = arguments.is_object() && fields != arguments.end();
    if (hasFields && fields->is_array())
        for (const Json &field : *fields)
            if (const auto value = guardTypedValue(field, "value")) typing.values << *value;

    if (hasFields && fields->is_array()) {
        // A field's "type" is read as well, so a field described only as type "password" is
        // recognised.
        for (const Json &field : *fields)
            for (const char *name : {"name", "label", "selector", "type"})
                if (const auto target = guardText(field, name)) typing.targets << *target;
    } else if (hasFields && fields->is_string()) {
        // Text in place of a list is kept whole as one target, so its words are still matched.
        typing.targets << fromStd(fields->get<std::string>());
    }
    for (const char *name : {"element", "label", "selector", "placeholder", "name"})
        if (const auto target = guardText(arguments, name)) typing.targets << *target;
    // This is where the snapshot matters: a call that says only "e12" gains the target textbox
    // "Card number" if observe stored that text.
    if (page)
        for (const QString &ref : _refsOf(arguments, page))
            if (page->hasRef(ref)) typing.targets << page->refText(ref);
    return typing;
}

// Returns the refusal text, or none when there is no objection. The tests run from the tool's
// name, for which the app does not matter, through scripts to typing, and the first that applies
// decides.
std::optional<QString> BrowserSecretGuard::check(const QString &app, const QString &tool, const Json &arguments) {
    const QStringList tokens = McpApprovalRules::_tokens(tool);
    const bool payment = tokens.contains(QStringLiteral("payment")) || tokens.contains(QStringLiteral("payments"));
    // "payment" needs "card" or "cards" beside it, or must be the only word: the words "get",
    // "payment", "cards" are refused, "create", "payment" are not.
    const bool savedCards = payment && (tokens.contains(QStringLiteral("cards")) || tokens.contains(QStringLiteral("card")) ||
                                        tokens.size() == 1);
    bool savedPasswords = false;
    for (const char *word : {"credentials", "credential", "password", "passwords", "autofill"})
        savedPasswords = savedPasswords || tokens.contains(QLatin1String(word));
    if (savedCards || savedPasswords)
        return guardRefusal(QStringLiteral("Refused: \"") + tool + QStringLiteral("\" uses the browser's saved ") +
                       (savedCards ? QStringLiteral("cards") : QStringLiteral("passwords")) + QStringLiteral(". "));

    if (!isBrowserApp(app)) return std::nullopt;

    if (const std::optional<QString> script = _scriptOf(arguments)) {
        if (savedSecretsPattern().hasMatch(*script))
            return guardRefusal(QStringLiteral("Refused: this script uses the browser's saved cards or saved passwords. "));
        // Over the whole script only grouped numbers count, because long unbroken digit runs are
        // common in code as ids or timestamps.
        if (containsCardNumber(*script, true))
            return guardRefusal(QStringLiteral("Refused: this script contains what looks like a card number. "));
        // Judged one statement at a time, so a password selector in one statement does not condemn
        // an unrelated write in another. Within a writing statement, unbroken digit runs count as
        // well.
        for (const QString &statement : statementBreakPattern().split(*script)) {
            if (statement.isNull() || !writesPattern().hasMatch(statement)) continue;
            if (secretSelectorPattern().hasMatch(statement))
                return guardRefusal(QStringLiteral("Refused: this script types into a password, card, PIN or code field. "));
            if (containsCardNumber(statement))
                return guardRefusal(QStringLiteral("Refused: this script types what looks like a card number. "));
        }
    }

    // Must run for clicks too, although it returns none for them, because it records the element
    // they address.
    const std::optional<Typing> typing = _typing(app, tool, arguments);
    if (!typing) return std::nullopt;
    // Only the boolean true counts here, not the text "true".
    if (const auto sensitive = arguments.find("sensitive"); sensitive != arguments.end() && *sensitive == Json(true))
        return guardRefusal(QStringLiteral("Refused: you marked this value as secret. "));
    for (const QString &value : typing->values)
        if (containsCardNumber(value)) return guardRefusal(QStringLiteral("Refused: that looks like a card number. "));
    // On a remembered payment page any typing is refused, whatever the field is called. The url
    // argument is tested next, which also covers a page that has not been observed.
    if (const Page *page = pageOf(app, arguments); page && McpApprovalRules::isPaymentUrl(page->url))
        return guardRefusal(QStringLiteral("Refused: this is a payment page (") + _host(page->url) +
                       QStringLiteral("), and everything typed on it is the person's to type. "));
    if (const auto url = guardText(arguments, "url"); url && McpApprovalRules::isPaymentUrl(*url))
        return guardRefusal(QStringLiteral("Refused: this is a payment page, and everything typed on it is the person's to type. "));
    // Tested last, so the message can quote the description that gave the field away.
    for (const QString &target : typing->targets)
        if (secretFieldPattern().hasMatch(target))
            return guardRefusal(QStringLiteral("Refused: that field is ") + _quote(target) + QStringLiteral(". "));
    return std::nullopt;
}

} // namespace qh
