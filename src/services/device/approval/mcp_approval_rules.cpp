/*
 * Decides from words alone whether an MCP call needs a card, and what the card says. The facts
 * method tries three judgements in turn and the first hit wins: a consequential call, a tool that
 * runs code, then a change to a file. When it finds none, the guard may still ask carefulFacts for
 * a milder card. Names and phrases are split into lower-case tokens before they are compared, so
 * camelCase, snake_case and plain text meet the same lists. Payment hosts and the code patterns
 * work on the raw or lower-cased text instead. The lists are built once, on first use, and then
 * only read.
 */
#include "services/device/approval/mcp_approval_rules.h"
#include <QRegularExpression>
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

QStringList listOf(std::initializer_list<const char *> words) {
    QStringList list;
    for (const char *w : words) list << QString::fromUtf8(w);
    return list;
}

// Facebook, Meta and Instagram pages whose path reaches billing or a payment step.
const EcmaRegex &paymentPathPattern() {
    // There is no ignore-case flag, so callers pass lower-cased text. Excluding blanks and quotes
    // keeps a match within one URL of a JSON dump. A bare "pay" must end its path segment:
    // instagram.com/pay?id=1 matches, instagram.com/payton does not.
    static const EcmaRegex re(QStringLiteral(
        R"((?:facebook|meta|instagram)\.com/(?:[^\s"]*?(?:billing|payment|meta_pay|facebook_pay|add_?funds|prepay)|(?:[^\s"]*?/)?pay(?:/|\?|$)))"));
    return re;
}

const EcmaRegex &codeNamePattern() {
    // Expects the name as runsCode normalises it, lower-case with underscores. The underscore
    // borders stop hits inside a word: my_exec_tool matches, retrieval does not. "run" counts only
    // before a word for code, so run_script matches and run_report does not.
    static const EcmaRegex re(QStringLiteral(
        R"((^|_)(exec|execute|eval|evaluate|shell|terminal)(_|$)|(^|_)run_(script|code|python|command|cmd|js|javascript|shell)(_|$))"));
    return re;
}

const EcmaRegex &codeDescriptionPattern() {
    // A verb must be followed by a word for code, with only the listed filler words between. "Runs
    // arbitrary Python code" matches; "Run a report" does not.
    static const EcmaRegex re(
        QStringLiteral(R"(\b(execute|executes|run|runs|eval|evaluate|evaluates)\s+(arbitrary\s+|any\s+|a\s+|an\s+|the\s+|your\s+|custom\s+|raw\s+)*(python|javascript|js|code|script|scripts|command|commands|shell)\b|\bshell\s+command)"),
        EcmaRegex::IgnoreCase);
    return re;
}

QString argumentsText(const Json &arguments) { return QString::fromUtf8(dumpJson(arguments)); }

// A plain substring test, so a host also counts inside a longer host name or a query string. The
// list is lower-case and the text must be too.
bool hasPaymentHost(const QString &lower) {
    for (const QString &host : McpApprovalRules::paymentHosts())
        if (lower.contains(host)) return true;
    return false;
}

// The ellipsis comes on top of the limit: a text of exactly 60 stays whole at limit 60, one of 61
// becomes 60 plus the ellipsis.
QString cutWithEllipsis(const QString &text, qsizetype limit) {
    return text.size() > limit ? text.left(limit) + QStringLiteral("…") : text;
}

// Tokens are compared whole, so "order" in the list does not catch "reorder".
bool anyIn(const QStringList &tokens, const QStringList &words) {
    for (const QString &t : tokens)
        if (words.contains(t)) return true;
    return false;
}

} // namespace

const QStringList &McpApprovalRules::paymentHosts() {
    static const QStringList list = listOf({
        "checkout.stripe.com", "buy.stripe.com", "paypal.com", "razorpay.com", "checkout.razorpay.com",
        "pay.google.com", "payments.amazon", "squareup.com", "checkout.shopify.com", "braintreegateway.com",
        "adyen.com", "secure.facebook.com", "pay.facebook.com", "pay.meta.com", "payments.meta.com",
        "paytm.com", "paytm.in", "phonepe.com", "payu.in", "ccavenue.com",
        "billdesk.com", "cashfree.com", "juspay.in", "instamojo.com", "easebuzz.in",
    });
    return list;
}

// Matched as whole words through _hasWords, which drops the trailing blank of "pay ". "checkout"
// and "check out" are both needed because they split into one token and two.
const QStringList &McpApprovalRules::moneyOrDestructivePhrases() {
    static const QStringList list = listOf({
        "buy", "purchase", "checkout", "check out", "place order", "place your order", "pay ", "payment",
        "pay now", "complete order", "confirm order", "subscribe", "start subscription", "upgrade plan",
        "add payment", "billing", "donate", "bid", "book now", "reserve", "rent", "top up", "recharge", "sell",
        "activate", "boost", "add funds", "add money", "payment method", "delete", "destroy", "remove account",
        "close account", "deactivate", "cancel subscription", "uninstall", "drop table", "truncate", "wipe",
        "format drive", "revoke", "erase", "send", "publish", "submit order", "transfer", "withdraw",
        "sign contract", "accept offer", "deploy", "force push",
    });
    return list;
}

// Derived from the full list, so a phrase added there also counts here without a second edit.
// removeAll drops entries equal to the word, not phrases that contain it.
const QStringList &McpApprovalRules::moneyOrDestructiveWithoutOutbound() {
    static const QStringList list = [] {
        QStringList l = moneyOrDestructivePhrases();
        l.removeAll(QStringLiteral("send"));
        l.removeAll(QStringLiteral("publish"));
        return l;
    }();
    return list;
}

// Decides which card a consequential call gets, not whether it gets one. "boost" is missing here,
// so a tool called boost_post away from a payment page, with no money phrase elsewhere, becomes an
// app action and not a purchase.
const QStringList &McpApprovalRules::moneyPhrases() {
    static const QStringList list = listOf({
        "buy", "purchase", "checkout", "check out", "place order", "place your order", "pay ", "payment",
        "pay now", "complete order", "confirm order", "subscribe", "start subscription", "upgrade plan",
        "add payment", "donate", "bid", "book now", "reserve", "rent", "top up", "recharge", "add funds",
        "add money", "payment method", "submit order", "transfer", "withdraw",
    });
    return list;
}

const QStringList &McpApprovalRules::purchaseNameWords() {
    static const QStringList list = listOf({"purchase", "checkout", "pay", "order", "transfer", "withdraw"});
    return list;
}

// Wider than pureReadFirstWords: search, find, query and fetch count as reads on ordinary pages,
// but do not exempt a call on a payment page.
const QStringList &McpApprovalRules::readVerbs() {
    static const QStringList list = listOf({"list", "get", "read", "search", "find", "query", "describe", "inspect",
                                            "snapshot", "screenshot", "status", "info", "show", "view", "fetch"});
    return list;
}

const QStringList &McpApprovalRules::consequentialVerbs() {
    static const QStringList list =
        listOf({"delete", "destroy", "remove", "purchase", "checkout", "pay", "order", "send", "publish", "deploy",
                "transfer", "withdraw", "uninstall", "revoke", "terminate", "drop"});
    return list;
}

// A joining word means that a name which starts as a read may go on to do something else, as in
// get_and_delete.
const QStringList &McpApprovalRules::joiningWords() {
    static const QStringList list = listOf({"and", "then", "or"});
    return list;
}

const QStringList &McpApprovalRules::pureReadFirstWords() {
    static const QStringList list = listOf({"go", "back", "scroll", "extract", "screenshot", "wait", "read", "get",
                                            "list", "snapshot", "inspect", "describe"});
    return list;
}

// Compared with the whole normalised name. This is what catches a tool called just "run", which
// the name pattern leaves alone.
const QStringList &McpApprovalRules::codeToolNames() {
    static const QStringList list = listOf({
        "run", "run_code", "run_script", "run_python", "evaluate", "evaluate_in_page", "evaluate_script",
        "browser_evaluate", "browser_run_code", "execute_code", "execute_python", "execute_blender_code",
        "execute_unreal_python", "execute_script", "exec", "shell", "terminal", "cdp",
    });
    return list;
}

// The order is a priority: _codeOf shows the first of these keys that holds text.
const QStringList &McpApprovalRules::codeArgumentKeys() {
    static const QStringList list = listOf({"code", "script", "command", "source", "expression", "function"});
    return list;
}

// The camel split must come before lower-casing, which would erase the borders. "sendInvoice-v2"
// becomes "send_Invoice-v2" and then send, invoice, v2. Neighbouring capitals stay together, so
// getURL gives get and url. Text without ASCII letters or digits gives an empty list.
QStringList McpApprovalRules::_tokens(const QString &text) {
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    QString t = text;
    t.replace(camel, QStringLiteral("\\1_\\2"));
    return t.toLower().split(separators, Qt::SkipEmptyParts);
}

bool McpApprovalRules::_hasWords(const QString &text, const QStringList &phrases) {
    // JSON escapes would otherwise glue words together ("hi\nbuy" must still see "buy").
    static const QRegularExpression escapes(QStringLiteral(R"(\\(?:[nrtbf]|u[0-9a-fA-F]{4}))"));
    QString cleaned = text;
    cleaned.replace(escapes, QStringLiteral(" "));
    // The blanks at both ends let a plain substring search match whole words only: " pay " is not
    // found in " payload size ". Words of a phrase must stand next to each other in the same
    // order.
    const QString haystack = u' ' + _tokens(cleaned).join(u' ') + u' ';
    for (const QString &phrase : phrases) {
        const QString needle = u' ' + _tokens(phrase).join(u' ') + u' ';
        if (haystack.contains(needle)) return true;
    }
    return false;
}

bool McpApprovalRules::isPaymentUrl(const QString &text) {
    const QString lower = text.toLower();
    if (lower.isEmpty()) return false;
    return hasPaymentHost(lower) || paymentPathPattern().hasMatch(lower);
}

// The whole JSON dump is searched, so a payment address counts at any depth, in a key as well as
// in a value.
bool McpApprovalRules::_onPaymentSurface(const Json &arguments) {
    const QString lower = argumentsText(arguments).toLower();
    return hasPaymentHost(lower) || paymentPathPattern().hasMatch(lower);
}

// Only the first token makes a name a read, and a joining word anywhere undoes it: get_page
// passes, get_and_delete does not. A name without tokens is not taken for a read.
bool McpApprovalRules::_isPureRead(const QString &tool) {
    const QStringList tokens = _tokens(tool);
    if (tokens.isEmpty()) return false;
    if (!pureReadFirstWords().contains(tokens.first())) return false;
    return !anyIn(tokens, joiningWords());
}

// The order of the checks is the rule: payment surface, the app's hints, a read verb at the start,
// a consequential verb, and last a phrase search over everything. Each step returns before a
// weaker sign can overrule it.
bool McpApprovalRules::isConsequential(const QString &app, const QString &tool, const Json &arguments,
                                       const std::optional<Json> &annotations, const QString &pageUrl,
                                       const QString &targetText) {
    // A payment page outranks everything the app says about its own tool.
    if (isPaymentUrl(pageUrl) || _onPaymentSurface(arguments)) return !_isPureRead(tool);
    const QStringList tokens = _tokens(tool);
    if (annotations) {
        // Tested before the read-only hint, so a tool that claims both counts as destructive.
        if (json::isTrue(*annotations, "destructiveHint")) return true;
        // The hint is the app's own claim: it is believed for a tool whose name says nothing
        // else, never for one called delete_all or send_invoice.
        if (json::isTrue(*annotations, "readOnlyHint") && !anyIn(tokens, consequentialVerbs())) return false;
    }
    // A name that starts with a read verb is settled here and never reaches the phrase search.
    // That keeps search_products with the argument "buy shoes" from raising a card.
    if (!tokens.isEmpty() && readVerbs().contains(tokens.first())) {
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            // Only verbs after the first joining word count: get_and_delete_file is consequential,
            // list_and_show is not.
            if (!joiningWords().contains(tokens[i])) continue;
            for (qsizetype j = i + 1; j < tokens.size(); ++j)
                if (consequentialVerbs().contains(tokens[j])) return true;
            return false;
        }
        return false;
    }
    if (anyIn(tokens, consequentialVerbs())) return true;
    // The element's text matters for tools with neutral names: "click" on "Place order" is caught
    // by the phrase "place order". The app's name and the argument keys are searched as well.
    const QString all = app + u' ' + tokens.join(u' ') + u' ' + argumentsText(arguments) + u' ' + targetText;
    return _hasWords(all, moneyOrDestructivePhrases());
}

bool McpApprovalRules::runsCode(const QString &tool, const QString &description) {
    static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9]+"));
    // Brings spellings to one form before the lookups: "Run-Code" becomes run_code. The
    // description is matched as it is, because its pattern ignores case.
    QString n = tool.trimmed().toLower();
    n.replace(nonWord, QStringLiteral("_"));
    return codeToolNames().contains(n) || codeNamePattern().hasMatch(n) || codeDescriptionPattern().hasMatch(description);
}

// Returns the first class that fits, so a consequential call never gets the code or file card.
std::optional<ApprovalFacts> McpApprovalRules::facts(const QString &app, const QString &tool, const Json &arguments,
                                                     const std::optional<Json> &annotations,
                                                     const QString &description, const QString &pageUrl,
                                                     const QString &targetText) {
    if (isConsequential(app, tool, arguments, annotations, pageUrl, targetText)) {
        const QStringList tokens = _tokens(tool);
        // Any one sign of money makes it a purchase: the page, an address in the arguments, the
        // tool's name or a phrase. "click" on "Buy now" qualifies through "buy". The app's name is
        // left out here, unlike in isConsequential.
        const bool purchase =
            isPaymentUrl(pageUrl) || _onPaymentSurface(arguments) || anyIn(tokens, purchaseNameWords()) ||
            _hasWords(tokens.join(u' ') + u' ' + argumentsText(arguments) + u' ' + targetText, moneyPhrases());
        QStringList lines{describe(app, tool, arguments)};
        if (!targetText.isEmpty()) lines << QStringLiteral("On: ") + cutWithEllipsis(targetText, 160);
        if (!pageUrl.isEmpty()) lines << QStringLiteral("Page: ") + pageUrl;
        const QString target = lines.join(u'\n');
        if (purchase)
            return ApprovalFacts::of(ApprovalClass::purchase, QStringLiteral("Pay or buy on a page"), target,
                                     QStringLiteral("it spends real money"));
        return ApprovalFacts::of(ApprovalClass::appAction,
                                 QStringLiteral("Run \"") + tool + QStringLiteral("\" in ") + app, target,
                                 QStringLiteral("it sends, publishes or removes something in ") + app);
    }
    if (runsCode(tool, description))
        return ApprovalFacts::of(ApprovalClass::system, QStringLiteral("Run code in ") + app, _codeOf(app, tool, arguments),
                                 QStringLiteral("it runs code or commands in ") + app +
                                     QStringLiteral(", and the rules cannot see what they will do"));
    return _fileFacts(app, tool, arguments);
}

std::optional<ApprovalFacts> McpApprovalRules::_fileFacts(const QString &app, const QString &tool, const Json &arguments) {
    // An app that writes the person's files meets the same rows as the file tool: overwriting
    // an existing file outside the Quarnhold folder asks, a consent file always asks.
    if (!arguments.is_object() || _isPureRead(tool)) return std::nullopt;
    static const char *const kPathKeys[] = {"path", "file_path", "filePath", "file", "filename", "source"};
    static const char *const kToKeys[] = {"destination", "to", "target_path", "targetPath", "new_path", "newPath"};
    // Tries the keys in their listed order. A blank value counts as absent and the next key is
    // tried; an empty result means that none held text.
    const auto first = [&](const auto &keys) {
        for (const char *key : keys)
            if (const std::optional<QString> v = json::optString(arguments, key); v && !v->trimmed().isEmpty())
                return v->trimmed();
        return QString();
    };
    const QString path = first(kPathKeys);
    if (path.isEmpty()) return std::nullopt;
    const QString to = first(kToKeys);
    const QStringList tokens = _tokens(tool);
    // A move needs both a destination and a name that says so. rename_file with path /a and to /b
    // is judged as a move from /a to /b; without a destination it is judged as a write to /a.
    const bool moves = !to.isEmpty() && (tokens.contains(QStringLiteral("move")) || tokens.contains(QStringLiteral("rename")));
    Json local{{"action", moves ? "move" : "write"}, {"path", path.toStdString()}};
    if (moves) local["to"] = to.toStdString();
    ApprovalFacts f = LocalFilesTool::facts(moves ? QStringLiteral("move") : QStringLiteral("write"), local,
                                            PathProbe::machine());
    // These four classes raise no card for an app's file call. Every other class the file tool
    // gives back goes on to the person.
    switch (f.approvalClass) {
    case ApprovalClass::ordinary:
    case ApprovalClass::read:
    case ApprovalClass::createNew:
    case ApprovalClass::changeInside: return std::nullopt;
    default: break;
    }
    // The card should show the app's own call, not the local action made up above to get a
    // judgement.
    f.target = describe(app, tool, arguments);
    return f;
}

// Meant to be asked after facts returned none, as the guard does. The read-only hint can then be
// believed without looking at the name, since facts has already carded a delete_all that carries
// it.
std::optional<ApprovalFacts> McpApprovalRules::carefulFacts(const QString &app, const QString &tool,
                                                            const Json &arguments,
                                                            const std::optional<Json> &annotations) {
    if (annotations && json::isTrue(*annotations, "readOnlyHint")) return std::nullopt;
    const QStringList tokens = _tokens(tool);
    // The second test lets the wider read verbs through too, unless a joining word follows:
    // search_items needs no card, search_and_replace does.
    if (_isPureRead(tool) || (!tokens.isEmpty() && readVerbs().contains(tokens.first()) && !anyIn(tokens, joiningWords())))
        return std::nullopt;
    return ApprovalFacts::of(ApprovalClass::system, QStringLiteral("Run \"") + tool + QStringLiteral("\" in ") + app,
                             describe(app, tool, arguments),
                             QStringLiteral("it may change something in ") + app +
                                 QStringLiteral(", and the app does not say that it only reads"));
}

// True means that no phrase besides "send" and "publish" was found and no payment surface is
// involved. publish_post with the text "hello" passes; with "buy now" it does not. The guard uses
// this to skip a second card for a scheduled post.
bool McpApprovalRules::isOutboundOnly(const QString &tool, const Json &arguments, const QString &pageUrl,
                                      const QString &targetText) {
    if (_onPaymentSurface(arguments) || isPaymentUrl(pageUrl)) return false;
    return !_hasWords(tool + u' ' + argumentsText(arguments) + u' ' + targetText, moneyOrDestructiveWithoutOutbound());
}

// With the argument to set to ada, label Mail and tool send, this gives "Mail · send (to: ada)".
// Arguments that are empty or not an object leave out the brackets.
QString McpApprovalRules::describe(const QString &label, const QString &tool, const Json &arguments) {
    QString line = label + QStringLiteral(" · ") + tool;
    if (!arguments.is_object() || arguments.empty()) return line;
    QStringList shown;
    for (auto it = arguments.begin(); it != arguments.end() && shown.size() < 3; ++it) {
        // Strings are taken directly to avoid the quotes and escapes of a JSON dump; numbers,
        // lists and objects are dumped.
        const QString value = it->is_string() ? fromStd(it->get<std::string>()) : QString::fromUtf8(dumpJson(*it));
        shown << fromStd(it.key()) + QStringLiteral(": ") + cutWithEllipsis(value, 60);
    }
    return line + QStringLiteral(" (") + shown.join(QStringLiteral(", ")) + u')';
}

// Shows up to 600 characters of the code, so the person can read far more than the 60 per value
// that describe allows. Blank values are passed over, and a call without code under a known key
// falls back to describe.
QString McpApprovalRules::_codeOf(const QString &app, const QString &tool, const Json &arguments) {
    for (const QString &key : codeArgumentKeys()) {
        const std::optional<QString> code = json::optString(arguments, toStd(key));
        if (code && !code->trimmed().isEmpty())
            return app + QStringLiteral(" · ") + tool + u'\n' + cutWithEllipsis(code->trimmed(), 600);
    }
    return describe(app, tool, arguments);
}

} // namespace qh
