// The secret guard's patterns against Node's own RegExp: the same subjects through both, and
// they must agree on whether each matches and on every group's span.
#include <gtest/gtest.h>

#include "node_script.h"
#include "platform/json.h"
#include "platform/text/ecma_regex.h"
#include "regex_oracle.h"
#include "services/device/browser/browser_secret_guard.h"

using qh::BrowserSecretGuard;
using qh::Json;
using qh::platform::text::EcmaRegex;

namespace {

// The list is built on the first call and handed out by reference afterwards. It is shared by all
// the guard's patterns, so a subject written to match one of them also serves as a likely
// non-match for the others.
const QStringList &guardSubjects() {
    // Near misses matter as much as hits here: "spinner" has "pin" inside a longer word, "typed"
    // runs on past "type", and "x4242-4242-4242-4242y" has letters against both ends of the
    // digits. The subject with U+00A0 and U+2028 covers characters that ECMAScript counts as white
    // space, the second also as a line end, where regex engines tend to differ.
    static const QStringList s = {
        QStringLiteral("4242 4242 4242 4242"), QStringLiteral("x4242-4242-4242-4242y"), QStringLiteral("4111111111111111"),
        QStringLiteral("3782 822463 10005"), QStringLiteral("12345678901234567890"), QStringLiteral("order 9 4242424242424242"),
        QStringLiteral("508 1234"), QStringLiteral("2221000000000009"), QStringLiteral("81 22"),
        QStringLiteral("textbox \"Password\""), QStringLiteral("Pass word"), QStringLiteral("PIN"), QStringLiteral("spinner"),
        QStringLiteral("UPI_pin"), QStringLiteral("cvv2"), QStringLiteral("CVC"), QStringLiteral("Card Number"),
        QStringLiteral("card no."), QStringLiteral("cc-exp"), QStringLiteral("Name on the card"), QStringLiteral("Expiration"),
        QStringLiteral("Valid thru"), QStringLiteral("MM / YY"), QStringLiteral("otp"), QStringLiteral("One-time code"),
        QStringLiteral("Authentication code"), QStringLiteral("2FA"), QStringLiteral("two factor"), QStringLiteral("6-digit"),
        QStringLiteral("Enter your code"), QStringLiteral("Search"), QStringLiteral("input[type=password]"),
        QStringLiteral("autocomplete=\"cc-number\""), QStringLiteral("name='cvv'"), QStringLiteral("#card-number"),
        QStringLiteral("getByLabel('Card holder')"), QStringLiteral("security_code"), QStringLiteral("'upi pin'"),
        QStringLiteral("await page.getByLabel('Password').fill(x)"), QStringLiteral("el.value = 'x'"),
        QStringLiteral("el.value == 'x'"), QStringLiteral("page.keyboard.press('Enter')"),
        QStringLiteral("{kind: 'type_at'}"), QStringLiteral("Input.dispatchKeyEvent"), QStringLiteral("sendKeys(x)"),
        QStringLiteral("await browser.paymentCards ()"), QStringLiteral("payment_cards"), QStringLiteral("navigator.credentials.get"),
        QStringLiteral("credentials("), QStringLiteral("autoFill"), QStringLiteral("the password is hunter2"),
        QStringLiteral("OTP: 123"), QStringLiteral("pin=42"), QStringLiteral("reset my password"),
        QStringLiteral("type"), QStringLiteral("_fill_form"), QStringLiteral("press_sequentially"), QStringLiteral("typed"),
        QStringLiteral("input_text"), QStringLiteral("a\u00a0b\u2028c"), QString(),
    };
    return s;
}


} // namespace

// No expected results are written down, because Node supplies them. A new subject therefore needs
// just its text, but a pattern that is wrong in the same way on both sides still passes; what the
// patterns should catch is settled by the guard's own tests.
TEST(BrowserSecretGuardPatterns, MatchAsNodeDoes) {
    qh::test::expectMatchesAsNode(BrowserSecretGuard::_patterns(), guardSubjects());
}
