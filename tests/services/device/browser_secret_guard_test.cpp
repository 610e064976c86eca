/*
 * Checks BrowserSecretGuard in two halves: what it remembers about browser pages, and which calls
 * it refuses. The first half feeds tool results to observe(), some of them read from snapshot
 * files, and reads the memory back through pageOf, pageUrl, targetText and pageKeys. The second
 * half passes calls to check() and goals to checkTask(), and compares the opening of the refusal
 * after a helper has cut off the shared closing text. The halves meet in the typing tests, where
 * observe() has to run first so that a ref such as e7 can be turned into the text of its field.
 * Tests that need memory build a guard of their own, except the one for instance(), which uses the
 * process-wide guard.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "json_fixtures.h"
#include "services/device/browser/browser_secret_guard.h"

using namespace qh;
using qh::test::j;

namespace {

// Has to be a name that isBrowserApp accepts, or observe() would ignore the results. Page keys
// carry it in lower case, as in "playwright#2".
const QString kBrowser = QStringLiteral("Playwright");

// A page snapshot text as a browser automation server prints it, from tests/…/snapshots.
QString snapshot(const char *name) {
    // QH_SOURCE_DIR must point at the source tree; when it is unset the path starts at "/tests"
    // and the file is not found.
    QFile f(qEnvironmentVariable("QH_SOURCE_DIR") + QStringLiteral("/tests/services/device/snapshots/") +
            QLatin1String(name));
    // ADD_FAILURE marks the test as failed but carries on, since gtest's ASSERT macros cannot be
    // used in a function that returns a value. The caller then gets an empty text, so further
    // failures after this one are just its consequences.
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing snapshot " << name;
    return QString::fromUtf8(f.readAll());
}

// An MCP call result carrying the text as its one content element.
Json resultWith(const QString &text) {
    return Json{{"result", {{"content", Json::array({{{"type", "text"}, {"text", toStd(text)}}})}}}};
}

// Gives an empty list both for a page the guard does not know and for a known page without refs. A
// test that has to tell the two apart asks pageOf or pageKeys as well.
QStringList refsOf(const BrowserSecretGuard &guard, const Json &arguments, const QString &app = kBrowser) {
    const BrowserSecretGuard::Page *page = guard.pageOf(app, arguments);
    return page ? QStringList(page->refs()) : QStringList();
}

} // namespace

// "brow ser" counts as a browser, so a space inside the word does not hide it. "Chrome" alone does
// not count, while "Chrome DevTools" does.
TEST(BrowserSecretGuardTest, BrowserAppsByName) {
    const std::pair<const char *, bool> cases[] = {
        {"BrowserOS", true}, {"browser-claw", true}, {"Playwright", true}, {"@playwright/mcp", true},
        {"Puppeteer", true}, {"Chrome DevTools", true}, {"browser_mcp", true}, {"My Browser", true},
        {"Notes", false},    {"Chrome", false},       {"", false},          {"brow ser", true},
    };
    for (const auto &[app, browser] : cases)
        EXPECT_EQ(BrowserSecretGuard::isBrowserApp(QString::fromUtf8(app)), browser) << app;
}

// The id comes out as text whatever its JSON type: 7, 7.0 and 7.9 all give "7", and " 12 " is
// trimmed. A null "page" is passed over in favour of "tabId", but a present value of the wrong
// kind ends the search, so that a call is not tied to a page it may not have meant.
TEST(BrowserSecretGuardTest, PageIdOfACall) {
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {R"({"page": 7})", "7"},
        {R"({"page": 7.0})", "7"},
        {R"({"page": 7.9})", "7"},
        {R"({"page": " 12 "})", "12"},
        {R"({"pageId": "3"})", "3"},
        {R"({"tabId": 4})", "4"},
        {R"({"page": null, "tabId": 4})", "4"},
        {R"({"page": true, "tabId": 7})", std::nullopt},  // present but unusable: no fall-back
        {R"({"page": "7a", "pageId": 2})", std::nullopt},
        {R"({"page": ""})", std::nullopt},
        {R"({"url": "http://x"})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto &[args, id] : cases) EXPECT_EQ(BrowserSecretGuard::_pageId(j(args)), id) << args;
}

// Pieces are joined with line breaks. In the first case the image has no text and the bare "x" is
// not an object, so both are skipped, while the number 5 is written out, giving "a\n5\nb".
// Structured content follows as compact JSON. Content outside "result" is not read.
TEST(BrowserSecretGuardTest, TextOfAResult) {
    const std::pair<const char *, const char *> cases[] = {
        {R"({"result": {"content": [{"type": "text", "text": "a"}, {"type": "image"}, {"text": 5}, "x", {"text": "b"}]}})",
         "a\n5\nb"},
        {R"({"result": {"content": [{"text": "a"}], "structuredContent": {"page": 2}}})", "a\n{\"page\":2}"},
        {R"({"result": "plain words"})", "plain words"},
        {R"({"result": 3})", ""},
        {R"({"content": [{"text": "a"}]})", ""},
        {R"("text")", ""},
    };
    for (const auto &[result, text] : cases) EXPECT_EQ(BrowserSecretGuard::_textOf(j(result)), text) << result;
}

// A ref's text is its snapshot line without the leading dash and the ref marker; whatever follows
// the marker stays, as "[cursor=pointer]" does for e9. Refs come back in the order they were
// listed.
TEST(BrowserSecretGuardTest, ASnapshotRemembersTheRefsOfItsPage) {
    BrowserSecretGuard guard;
    const Json onPage2 = j(R"({"page": 2})");
    guard.observe(kBrowser, "snapshot", onPage2, resultWith(snapshot("sign_in_page.txt")));

    EXPECT_EQ(refsOf(guard, onPage2), QStringList({"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10"}));
    const BrowserSecretGuard::Page *page = guard.pageOf(kBrowser, onPage2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->refText("e7"), "textbox \"Password\"");
    EXPECT_EQ(page->refText("e9"), "button \"Sign in\" [cursor=pointer]") << "the text after the ref is kept";
    EXPECT_EQ(page->refText("e10"), "link \"Forgot your password?\" [cursor=pointer]:");
    EXPECT_EQ(page->refText("e5"), "heading \"Sign in to your account\" [level=1]");
    // The key joins the app's name and the page id, which is what keeps equal page numbers of two
    // apps apart.
    EXPECT_EQ(guard.pageKeys(), QStringList({"playwright#2"}));

    // Another app's page 2 is another page.
    EXPECT_EQ(guard.pageOf("BrowserOS", onPage2), nullptr);
}

// Follows one page through five results. The second snapshot cuts ten refs down to two; the click
// result then updates e1 and adds e11 and e12, making four. A click result may describe just part
// of a page, so it must not wipe the rest.
TEST(BrowserSecretGuardTest, AFreshSnapshotReplacesAndOtherCallsAdd) {
    BrowserSecretGuard guard;
    const Json onPage2 = j(R"({"page": 2})");
    guard.observe(kBrowser, "snapshot", onPage2, resultWith(snapshot("sign_in_page.txt")));
    guard.observe(kBrowser, "snapshot", onPage2, resultWith("- button \"Next\" [ref=e1]\n- link \"Back\" [ref=e2]"));
    EXPECT_EQ(refsOf(guard, onPage2), QStringList({"e1", "e2"}));

    guard.observe(kBrowser, "click", onPage2, resultWith(snapshot("after_click.txt")));
    EXPECT_EQ(refsOf(guard, onPage2), QStringList({"e1", "e2", "e11", "e12"}));
    EXPECT_EQ(guard.pageOf(kBrowser, onPage2)->refText("e1"), "button \"Reject\" [cursor=pointer]")
        << "a known ref takes the new text and keeps its place";

    // A snapshot that lists no refs leaves the old ones.
    guard.observe(kBrowser, "snapshot", onPage2, resultWith("The page is still loading."));
    // Four is the count left by the click. Emptying the page here would lose the field names that
    // later typing is judged by.
    EXPECT_EQ(refsOf(guard, onPage2).size(), 4);

    // A ref listed twice in one result keeps the later text.
    guard.observe(kBrowser, "hover", onPage2, resultWith("- a [ref=e20]\n- b [ref=e20]"));
    EXPECT_EQ(guard.pageOf(kBrowser, onPage2)->refText("e20"), "b");
}

// The call names no page, so the ids and addresses come from the result text alone. This makes
// entries for pages 3 and 4 before any snapshot of them, and "tabId": "4" finds the same entry as
// page 4 would. An unknown page has an empty address.
TEST(BrowserSecretGuardTest, TabListsGiveEachPageItsAddress) {
    BrowserSecretGuard guard;
    guard.observe(kBrowser, "tabs", j("{}"), resultWith(snapshot("tab_list.txt")));
    EXPECT_EQ(guard.pageUrl(kBrowser, j(R"({"page": 3})")), "http://127.0.0.1:8123/login");
    EXPECT_EQ(guard.pageUrl(kBrowser, j(R"({"tabId": "4"})")), "http://127.0.0.1:8123/cart");
    EXPECT_EQ(guard.pageUrl(kBrowser, j(R"({"page": 5})")), "");
    EXPECT_EQ(guard.pageKeys(), QStringList({"playwright#3", "playwright#4"}));
}

TEST(BrowserSecretGuardTest, AnOpenedPageTakesTheRefs) {
    BrowserSecretGuard guard;
    // Gives page 12 a ref of its own beforehand, so that the check below can show e40 gone. A
    // click normally adds refs to a page, but a page just opened starts afresh.
    guard.observe(kBrowser, "snapshot", j(R"({"page": 12})"), resultWith("- old [ref=e40]"));
    guard.observe(kBrowser, "click", j(R"({"page": 5, "ref": "e12"})"), resultWith(snapshot("opened_checkout.txt")));

    EXPECT_EQ(guard.pageOf(kBrowser, j(R"({"page": 5})")), nullptr) << "the called page is not where the refs went";
    const Json onPage12 = j(R"({"page": 12})");
    EXPECT_EQ(refsOf(guard, onPage12), QStringList({"e1", "e2", "e3", "e4", "e5", "e6"})) << "emptied first";
    EXPECT_EQ(guard.pageUrl(kBrowser, onPage12), "http://127.0.0.1:8123/checkout");
    EXPECT_EQ(guard.targetText(kBrowser, j(R"({"page": 12, "ref": "e3"})")), "textbox \"Card number\"");
}

// Three sources are tried in turn: the origin marker in the result, the call's "url" argument,
// then the address already held.
TEST(BrowserSecretGuardTest, WhereAPageIsAddressed) {
    BrowserSecretGuard guard;
    const Json navigate = j(R"({"page": 1, "url": "http://127.0.0.1:8123/search"})");
    guard.observe(kBrowser, "navigate", navigate, resultWith(snapshot("empty_origin.txt")));
    EXPECT_EQ(guard.pageUrl(kBrowser, navigate), "http://127.0.0.1:8123/search") << "an empty origin falls back";

    guard.observe(kBrowser, "navigate", j(R"({"page": 1, "url": "http://a.test/"})"),
                  resultWith("Done [origin=http://b.test/]"));
    // The lookup reuses the first call's arguments, whose url is still the search address. Since
    // b.test comes back, pageUrl takes just the page id from them and answers from memory.
    EXPECT_EQ(guard.pageUrl(kBrowser, navigate), "http://b.test/") << "the origin marker beats the argument";

    guard.observe(kBrowser, "click", j(R"({"page": 1})"), resultWith("Clicked"));
    EXPECT_EQ(guard.pageUrl(kBrowser, navigate), "http://b.test/") << "nothing new: the address stays";
}

TEST(BrowserSecretGuardTest, NavigatingForgetsTheLastAddressedRef) {
    BrowserSecretGuard guard;
    const Json onPage2 = j(R"({"page": 2})");
    guard.observe(kBrowser, "snapshot", onPage2, resultWith(snapshot("sign_in_page.txt")));
    // Set by hand to stand for an earlier call that addressed e7, the password field. In use,
    // check() records it.
    guard.pageOf(kBrowser, onPage2)->lastRef = QStringLiteral("e7");
    // The call names no element, so the last addressed ref supplies the text.
    EXPECT_EQ(guard.targetText(kBrowser, j(R"({"page": 2, "text": "hunter2"})")), "textbox \"Password\"");
    EXPECT_EQ(guard.targetText(kBrowser, j(R"({"page": 2, "label": " Pass ", "ref": "e6"})")),
              "Pass | textbox \"Email address\"") << "a named ref comes before the last one";
    // Each ref among the form fields is looked up on the page, and the texts are joined with " |
    // ", so one secret field in a form is enough to be noticed.
    EXPECT_EQ(guard.targetText(kBrowser, j(R"({"page": 2, "fields": [{"ref": "e6"}, {"ref": "e9"}]})")),
              "textbox \"Email address\" | button \"Sign in\" [cursor=pointer]");

    guard.observe(kBrowser, "navigate", onPage2, resultWith("Navigated"));
    // After a navigation the focus is no longer on the old field. Keeping e7 would judge typing on
    // the new page by a field of the old one.
    EXPECT_FALSE(guard.pageOf(kBrowser, onPage2)->lastRef.has_value());
    EXPECT_EQ(refsOf(guard, onPage2).size(), 10) << "no refs listed: the old ones stay";
    EXPECT_EQ(guard.targetText(kBrowser, j(R"({"page": 2, "element": "Password box"})")), "Password box");
}

// The third call has a page but an error for a result: it leaves an entry for page 1 with no refs.
// The other three leave nothing, because the app is not a browser or the call names no page.
TEST(BrowserSecretGuardTest, OtherAppsAndResultsWithoutAPageChangeNothing) {
    BrowserSecretGuard guard;
    guard.observe("Notes", "snapshot", j(R"({"page": 1})"), resultWith(snapshot("sign_in_page.txt")));
    guard.observe(kBrowser, "snapshot", j("{}"), resultWith(snapshot("sign_in_page.txt")));
    guard.observe(kBrowser, "snapshot", j(R"({"page": 1})"), j(R"({"error": "no result"})"));
    guard.observe(kBrowser, "snapshot", j("null"), j("null"));
    EXPECT_EQ(guard.pageKeys(), QStringList({"playwright#1"})) << "only the call with a page is remembered";
    EXPECT_TRUE(refsOf(guard, j(R"({"page": 1})")).isEmpty());
}

// Keys are listed from the page touched longest ago to the latest. After 1 to 60 and a second
// touch of 1 the order is 2, 3, … 60, 1, so adding 61 pushes out 2 and leaves 3 in front.
TEST(BrowserSecretGuardTest, SixtyPagesAtMost) {
    BrowserSecretGuard guard;
    for (int i = 1; i <= 60; ++i) guard._page(kBrowser, QString::number(i));
    guard._page(kBrowser, "1");  // touched again: now the most recent
    guard._page(kBrowser, "61");
    EXPECT_EQ(guard.pageKeys().size(), 60);
    EXPECT_EQ(guard.pageKeys().first(), "playwright#3");
    EXPECT_EQ(guard.pageOf(kBrowser, j(R"({"page": 2})")), nullptr) << "the page touched longest ago left";
    EXPECT_NE(guard.pageOf(kBrowser, j(R"({"page": 1})")), nullptr);

    // Looking a page up neither makes nor moves it.
    guard.pageUrl(kBrowser, j(R"({"page": 3})"));
    // With sixty pages held, making page 99 would push out page 3, and a lookup that moved page 3
    // would put it last. Either way the first key would become 4, so the check below catches both.
    guard.pageUrl(kBrowser, j(R"({"page": 99})"));
    EXPECT_EQ(guard.pageKeys().first(), "playwright#3");
    EXPECT_EQ(guard.pageKeys().size(), 60);
}

// Fills the page exactly to kMaxRefs and then adds one more, which drops e1 and leaves e2 first.
// The extra ref has to be new to the page, so its number must stay above kMaxRefs if that bound is
// ever raised.
TEST(BrowserSecretGuardTest, RefsBeyondTheBoundLeaveOldestFirst) {
    BrowserSecretGuard guard;
    const Json onPage1 = j(R"({"page": 1})");
    QString lines;
    for (int i = 1; i <= BrowserSecretGuard::kMaxRefs; ++i) lines += QStringLiteral("- item [ref=e%1]\n").arg(i);
    guard.observe(kBrowser, "snapshot", onPage1, resultWith(lines));
    ASSERT_EQ(refsOf(guard, onPage1).size(), BrowserSecretGuard::kMaxRefs);

    guard.observe(kBrowser, "click", onPage1, resultWith("- new [ref=e9000]"));
    const QStringList refs = refsOf(guard, onPage1);
    EXPECT_EQ(refs.size(), BrowserSecretGuard::kMaxRefs);
    EXPECT_EQ(refs.first(), "e2");
    EXPECT_EQ(refs.last(), "e9000");
}

// What is observed here stays in the shared guard for the rest of the process. The exact key list
// below holds as long as nothing else in the process has fed that guard before.
TEST(BrowserSecretGuardTest, OneGuardPerProcess) {
    BrowserSecretGuard &guard = BrowserSecretGuard::instance();
    guard.observe(kBrowser, "snapshot", j(R"({"page": 1})"), resultWith("- a [ref=e1]"));
    EXPECT_EQ(&BrowserSecretGuard::instance(), &guard);
    EXPECT_EQ(BrowserSecretGuard::instance().pageKeys(), QStringList({"playwright#1"}));
}

namespace {

// Must equal the guard's closing text character for character, so a change of wording there has to
// be repeated here. The space before it belongs to the opening, which is why the expected openings
// end in one.
const QString kHandOver = QStringLiteral(
    "Card numbers, CVV, expiry, UPI PINs, passwords and sign-in or verification codes are typed by the person, never by "
    "you, and saved cards and saved passwords are never used. Hand this page to them: request_human_help with this page "
    "and kind \"login\" (a sign-in, a code, a captcha) or \"approval\" (payment details), then await_human_help until it "
    "is resolved, and carry on from where they leave it. Without BrowserOS, tell them in the chat exactly what to type and "
    "where, and wait for them to say they are done. Do not look for another way to type it.");

// The opening of a refusal (everything before the hand-over text), or "allowed".
QString openingOf(const std::optional<QString> &refusal) {
    if (!refusal) return QStringLiteral("allowed");
    // A failed check does not stop the function: the same number of characters is still cut off,
    // and the comparison in the caller then usually fails too, showing what was left.
    EXPECT_TRUE(refusal->endsWith(kHandOver)) << refusal->toStdString();
    return refusal->left(refusal->size() - kHandOver.size());
}

// check() can change the guard as well as judge the call, because it records the ref a call
// addresses. Calls made on one guard therefore depend on their order.
QString checkCall(BrowserSecretGuard &guard, const QString &app, const QString &tool, const char *arguments) {
    return openingOf(guard.check(app, tool, j(arguments)));
}

} // namespace

// A number needs a known card prefix, a fitting length and a valid Luhn sum. For 4242 4242 4242
// 4242 the doubled fours give 64 and the twos 16, together 80, which divides by ten; ending in 1
// it gives 79 and fails. With the 9 in front the run is 17 digits long and sums to 89. The third
// column asks for grouping too, as 4-4-4-4 or 4-6-5.
TEST(BrowserSecretGuardCheck, CardNumbersByPrefixAndLuhn) {
    const std::tuple<const char *, bool, bool> cases[] = {
        // text, any digit run, formatted only
        {"pay with 4242 4242 4242 4242 now", true, true},
        {"4242 4242 4242 4241", false, false},          // fails the checksum
        {"4111111111111111", true, false},              // not grouped
        {"5555-5555-5555-4444", true, true},
        {"378282246310005", true, false},
        {"3782 822463 10005", true, true},              // the 4-6-5 grouping
        {"6011111111111117", true, false},
        {"1234 5678 9012 3452", false, false},          // Luhn-valid but no card prefix
        {"411111111111", false, false},                 // 12 digits
        {"41111111111111110000", false, false},         // 20 digits are not one run
        {"order #4242424242424242x", true, false},
        // A run is taken whole from its first digit: a leading 9 spoils the card after it.
        {"order 9 4242424242424242", false, false},
    };
    for (const auto &[text, any, formatted] : cases) {
        EXPECT_EQ(BrowserSecretGuard::containsCardNumber(QString::fromUtf8(text)), any) << text;
        EXPECT_EQ(BrowserSecretGuard::containsCardNumber(QString::fromUtf8(text), true), formatted) << text;
    }
    // luhnValid looks at the checksum alone: these 11 digits are too few for a card, yet the first
    // sums to 70 and passes, while the second sums to 67.
    EXPECT_TRUE(BrowserSecretGuard::luhnValid("79927398713"));
    EXPECT_FALSE(BrowserSecretGuard::luhnValid("79927398710"));
}

// Tool names that reach for saved cards or passwords are refused even for "Notes", whatever the
// arguments. The match is narrower than the words suggest: "payments" is refused, while
// "payment_status" and "list_cards" pass.
TEST(BrowserSecretGuardCheck, SavedCardsAndPasswordsOnAnyApp) {
    BrowserSecretGuard guard;
    const std::pair<const char *, const char *> cases[] = {
        {"getPaymentCards", "Refused: \"getPaymentCards\" uses the browser's saved cards. "},
        {"payments", "Refused: \"payments\" uses the browser's saved cards. "},
        {"list_saved_credentials", "Refused: \"list_saved_credentials\" uses the browser's saved passwords. "},
        {"autofillForm", "Refused: \"autofillForm\" uses the browser's saved passwords. "},
        {"payment_status", "allowed"},
        {"list_cards", "allowed"},
    };
    for (const auto &[tool, opening] : cases)
        EXPECT_EQ(checkCall(guard, "Notes", QString::fromUtf8(tool), "{}"), QString::fromUtf8(opening)) << tool;
    // Past that, only browser apps are judged.
    EXPECT_EQ(checkCall(guard, "Notes", "fill", R"({"kind": "fill", "value": "4242424242424242"})"), "allowed");
    EXPECT_EQ(checkCall(guard, kBrowser, "fill", R"({"kind": "fill", "value": "4242424242424242"})"),
              "Refused: that looks like a card number. ");
}

// The script may come under "code", "script", "js" or "expression", and a blank "code" does not
// hide the "expression" beside it. A grouped card number is refused even in a comment, but an
// ungrouped run of digits, which could be an order number, is refused just when the script also
// types; console.log with the same digits passes.
TEST(BrowserSecretGuardCheck, Scripts) {
    BrowserSecretGuard guard;
    const std::pair<const char *, const char *> cases[] = {
        {R"J({"code": "await page.getByLabel('Password').fill(secret)"})J",
         "Refused: this script types into a password, card, PIN or code field. "},
        {R"J({"code": "await page.getByLabel('Search').fill('shoes')"})J", "allowed"},
        {R"J({"script": "const c = await browser.paymentCards(); use(c)"})J",
         "Refused: this script uses the browser's saved cards or saved passwords. "},
        {R"J({"code": "// card 4242 4242 4242 4242\nconsole.log(1)"})J",
         "Refused: this script contains what looks like a card number. "},
        {R"J({"js": "x = 1; await page.locator('#q').type('4242424242424242')"})J",
         "Refused: this script types what looks like a card number. "},
        {R"J({"js": "console.log('4242424242424242')"})J", "allowed"},
        {R"J({"code": "   ", "expression": "document.querySelector('input[type=password]').value = 'x'"})J",
         "Refused: this script types into a password, card, PIN or code field. "},
    };
    for (const auto &[arguments, opening] : cases)
        EXPECT_EQ(checkCall(guard, kBrowser, "browser_run_code", arguments), QString::fromUtf8(opening)) << arguments;
}

// The steps share one guard and build on each other: the snapshot gives page 2 its refs, and the
// click leaves the ref that the following typing is judged by.
TEST(BrowserSecretGuardCheck, TypingIntoSecretFieldsAndPaymentPages) {
    BrowserSecretGuard guard;
    const Json onPage2 = j(R"({"page": 2})");
    guard.observe(kBrowser, "snapshot", onPage2, resultWith(snapshot("sign_in_page.txt")));

    EXPECT_EQ(checkCall(guard, kBrowser, "browser_type", R"({"page": 2, "ref": "e6", "text": "me@example.com"})"), "allowed");
    // A click on the password field, then typing that names no element.
    EXPECT_EQ(checkCall(guard, kBrowser, "browser_click", R"({"page": 2, "ref": "e7", "kind": "click"})"), "allowed");
    // The click itself is allowed, but check() has noted its target. Without that, typing with no
    // ref would have no field to be judged by.
    EXPECT_EQ(guard.pageOf(kBrowser, onPage2)->lastRef, QStringLiteral("e7"));
    EXPECT_EQ(checkCall(guard, kBrowser, "browser_type", R"({"page": 2, "text": "hunter2"})"),
              "Refused: that field is \"textbox \"Password\"\". ");
    // The email field was allowed above, so the refusal comes from the "sensitive" flag alone.
    EXPECT_EQ(checkCall(guard, kBrowser, "browser_type", R"({"page": 2, "ref": "e6", "text": "x", "sensitive": true})"),
              "Refused: you marked this value as secret. ");
    EXPECT_EQ(checkCall(guard, kBrowser, "fill_form", R"({"fields": [{"name": "One-time code", "value": "123456"}]})"),
              "Refused: that field is \"One-time code\". ");
    EXPECT_EQ(checkCall(guard, kBrowser, "act", R"({"action": "type", "placeholder": "Search", "text": "x"})"), "allowed");

    // Makes a description of 118 characters, 18 for "verification code " and 100 for the x's. The
    // refusal quotes the first 80, so 62 x's remain before the ellipsis.
    const QString longName(100, u'x');
    EXPECT_EQ(openingOf(guard.check(kBrowser, "browser_fill",
                                    Json{{"element", toStd(QStringLiteral("verification code ") + longName)}, {"value", "1"}})),
              QStringLiteral("Refused: that field is \"") + (QStringLiteral("verification code ") + longName).left(80) +
                  QStringLiteral("…\". "));

    // The result has no origin marker, so the page takes its address from the url argument. The
    // field is a harmless gift note, which leaves the payment page as the one reason to refuse.
    guard.observe(kBrowser, "navigate", j(R"({"page": 12, "url": "https://checkout.stripe.com/c/pay/cs_1"})"),
                  resultWith("- textbox \"Gift note\" [ref=e1]"));
    EXPECT_EQ(checkCall(guard, kBrowser, "browser_type", R"({"page": 12, "ref": "e1", "text": "hi"})"),
              "Refused: this is a payment page (checkout.stripe.com), and everything typed on it is the person's to type. ");
    // No page is named here, so the url argument itself is judged, and the refusal has no host in
    // brackets as it does for a remembered page.
    EXPECT_EQ(checkCall(guard, kBrowser, "browser_type", R"({"url": "https://www.paypal.com/checkoutnow", "text": "hi"})"),
              "Refused: this is a payment page, and everything typed on it is the person's to type. ");
    // Reading a payment page types nothing and is not refused.
    EXPECT_EQ(checkCall(guard, kBrowser, "browser_snapshot", R"({"page": 12})"), "allowed");
}

// A goal is refused when it carries the secret itself, not for naming one: "the password is
// hunter2" gives a value, "Reset my password" does not. checkTask is static and needs no page
// memory.
TEST(BrowserSecretGuardCheck, TaskGoals) {
    const std::pair<const char *, const char *> cases[] = {
        {"Log in; the password is hunter2", "Refused: the goal contains a password, PIN or code. "},
        {"Enter OTP: 493021 on the bank page", "Refused: the goal contains a password, PIN or code. "},
        {"Buy it with 4111 1111 1111 1111", "Refused: the goal contains what looks like a card number. "},
        {"Reset my password on the shop", "allowed"},
    };
    for (const auto &[goal, opening] : cases)
        EXPECT_EQ(openingOf(BrowserSecretGuard::checkTask(QString::fromUtf8(goal))), QString::fromUtf8(opening)) << goal;
}

// Scheme, port and path are dropped. Text that has no host comes back unchanged rather than empty,
// so it can still be compared or shown.
TEST(BrowserSecretGuardCheck, HostOfAnAddress) {
    EXPECT_EQ(BrowserSecretGuard::_host("https://pay.example.com:8443/x"), "pay.example.com");
    EXPECT_EQ(BrowserSecretGuard::_host("not a url"), "not a url");
}
