/*
 * Checks the phone-call settings and the earnings page against a fake HTTP server. The rule tests
 * call parsing and formatting functions with tables of input and need no server. The others set a
 * reply for a route, run a controller task to its end, and then compare both the controller's
 * state and the exact request that was sent. A later reply for the same route replaces the earlier
 * one, which is how a test moves from success to refusal or back. The two features use different
 * origins, so each fixture points its own one at the fake server.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include "base/api/home_controller_port.h"
#include "base/config/env_config.h"
#include "fake_server.h"
#include "features/settings/phone_calls_controller.h"
#include "features/settings/referral_controller.h"
#include "platform/registry/registry.h"
#include "run_task.h"

using namespace qh;
using namespace qh::test;

namespace {

// ---- phone calls

TEST(PhoneCallsRules, NumbersNeedTheCountryCodeAndEightToFifteenDigits) {
    // The typed text is first normalised, then validated. The limits are tested from both sides: 7
    // digits fail and 8 pass, 15 pass and 16 fail. A country code cannot start with 0. The letter
    // in the last case must not be dropped like a space or bracket, since the remaining 11 digits
    // would then pass as a different number.
    struct Case {
        const char *typed;
        bool valid;
    };
    const Case cases[] = {{"+91 98765 43210", true}, {"+1 (415) 555-0100", true}, {"+0 98765 43210", false},
                          {"98765 43210", false},    {"+1234567", false},         {"+12345678", true},
                          {"+123456789012345", true}, {"+1234567890123456", false}, {"+91 98x65 43210", false}};
    for (const Case &c : cases)
        EXPECT_EQ(PhoneCallsController::validE164(PhoneCallsController::e164(c.typed)), c.valid) << c.typed;
}

TEST(PhoneCallsRules, TheDetailOfARefusal) {
    // The order of sources is data.detail, then statusMessage, then message. Once a data object is
    // present, the search ends there: without a detail it gives the generic text even if a message
    // exists. An empty message and a body that is not JSON also end in the generic text.
    EXPECT_EQ(PhoneCallsController::detail(R"({"data":{"detail":"Number taken"},"message":"no"})"), "Number taken");
    EXPECT_EQ(PhoneCallsController::detail(R"({"data":{},"message":"ignored when data is there"})"), PhoneCallsController::Generic);
    EXPECT_EQ(PhoneCallsController::detail(R"({"statusMessage":"Busy","message":"m"})"), "Busy");
    EXPECT_EQ(PhoneCallsController::detail(R"({"message":"Plain"})"), "Plain");
    EXPECT_EQ(PhoneCallsController::detail(R"({"message":""})"), PhoneCallsController::Generic);
    EXPECT_EQ(PhoneCallsController::detail("<html>502</html>"), PhoneCallsController::Generic);
}

class PhoneCallsTest : public ::testing::Test {
protected:
    // Must stay above the override, which asks it for its URL while the members are being built in
    // order of declaration.
    FakeServer server;
    // The calls routes live on the website.
    EnvConfig::ScopedOverride origins{QStringLiteral("http://127.0.0.1:1"), server.baseUrl().toString()};
    // The answer for a user with nothing saved: no number, no sign-in number and no consent. The
    // version and texts matter because a later consent must quote them.
    const char *state = R"({"has_number":false,"signin_phone_masked":"","service":false,"promo":false,
        "texts":{"service":"Check-ins","promo":"Offers","notice":"Calls are recorded.","version":"v3"}})";
};

TEST_F(PhoneCallsTest, AGrantCarriesTheWordsShownAndARefusalSaysWhy) {
    server.on("GET", "/api/calls/me").reply(200, R"({"has_number":true,"phone_masked":"+91 ••••• •3210","service":false,"promo":true,
        "texts":{"service":"Check-ins","promo":"Offers","notice":"Calls are recorded.","version":"v3"}})");
    PhoneCallsController calls;
    runTask(calls._load());
    ASSERT_TRUE(calls.hasNumber());
    EXPECT_FALSE(calls.service());

    server.on("POST", "/api/calls/me").reply(200, R"({"has_number":true,"service":true,"promo":true,"texts":{}})");
    // The answer to this POST becomes the new state directly, which is why service turns true
    // below without another load.
    runTask(calls._postMe(calls.grantAction("service")));
    const auto posted = server.requestsTo("POST", "/api/calls/me");
    ASSERT_EQ(posted.size(), 1);
    // Compared as a whole string, so key order counts too. The text shown is the scope's own text
    // and the notice joined by a space, "Check-ins" and "Calls are recorded.", and only the
    // granted scope is listed. The version comes from the loaded texts.
    EXPECT_EQ(posted[0].body.toStdString(),
              R"({"action":"grant","scope":"service","text_version":"v3","texts_shown":{"service":"Check-ins Calls are recorded."},"page":"app:settings/calls"})");
    EXPECT_TRUE(calls.service());
    EXPECT_FALSE(calls.saving());

    QStringList said;
    QObject::connect(&calls, &PhoneCallsController::toast, [&](const QString &m) { said << m; });
    // From here on the same route refuses. The detail goes out as a toast, and the last good state
    // must survive.
    server.on("POST", "/api/calls/me").reply(409, R"({"data":{"detail":"Try later"}})");
    runTask(calls._postMe(Json{{"action", "remove"}}));
    EXPECT_EQ(said, QStringList{"Try later"});
    EXPECT_TRUE(calls.hasNumber()) << "a refusal keeps the state";
    EXPECT_FALSE(calls.saving());
}

TEST_F(PhoneCallsTest, SendCodeThatFailsAtOnceFreesTheCardAndSaysSo) {
    server.on("GET", "/api/calls/me").reply(200, state);
    PhoneCallsController calls;
    runTask(calls._load());
    calls.setNumber("+91 98765 43210");

    // The number is valid but nothing is ticked, so the form stops before sending. The status is
    // there on return, with no wait needed.
    calls.submitNumberForm();
    EXPECT_EQ(calls.status(), PhoneCallsController::TickFirst);
    EXPECT_FALSE(calls.saving());

    // With a box ticked the next check is reached: the same digits without a plus and country code
    // are refused.
    calls.setTickService(true);
    calls.setNumber("98765 43210");
    runTask(calls._sendCode());
    EXPECT_EQ(calls.status(), PhoneCallsController::CountryCode);

    // No phone verification on this computer: the request fails before any callback.
    calls.setNumber("+91 98765 43210");
    // The failure path has to release the saving flag itself, as no callback will come to do it.
    // Otherwise the card would stay locked.
    runTask(calls._sendCode());
    EXPECT_FALSE(calls.saving()) << "the card is usable again";
    EXPECT_FALSE(calls.codeSent());
    EXPECT_EQ(calls.status(), "We could not send the code. Please try again.");
}

TEST_F(PhoneCallsTest, TheSignInNumberSavesWithoutACodeAndReloads) {
    server.on("GET", "/api/calls/me").reply(200, R"({"has_number":false,"signin_phone_masked":"+1 •••• 0100",
        "texts":{"service":"Check-ins","promo":"Offers","notice":"N.","version":"v3"}})");
    PhoneCallsController calls;
    runTask(calls._load());
    // A masked sign-in number in the answer makes the option available and also selects it by
    // default.
    EXPECT_TRUE(calls.signinOptionAvailable());
    EXPECT_TRUE(calls.useSigninNumber());

    server.on("POST", "/api/calls/consent").reply(500, R"({"message":"Down for a moment"})");
    calls.setTickPromo(true);
    // No code is passed, because the sign-in number needs no fresh verification.
    runTask(calls._saveConsent(std::nullopt));
    EXPECT_EQ(calls.status(), "Down for a moment");
    EXPECT_TRUE(calls.tickPromo()) << "the ticks stay for another try";

    server.on("POST", "/api/calls/consent").reply(200, "{}");
    // Nothing is ticked again before this second try, so the promo consent in its body proves that
    // the tick outlived the failure.
    runTask(calls._saveConsent(std::nullopt));
    const auto sent = server.requestsTo("POST", "/api/calls/consent");
    ASSERT_EQ(sent.size(), 2);
    // Only the ticked scope has its text quoted: "Offers" and the notice "N." joined by a space.
    // The page is given as a full website address here, unlike the short app form used when
    // posting a grant.
    EXPECT_EQ(sent[1].body.toStdString(),
              R"({"service":false,"promo":true,"text_version":"v3","texts_shown":{"promo":"Offers N."},"page":")" +
                  server.baseUrl().toString().toStdString() + R"(/settings/calls","source":"app_settings"})");
    // One request comes from the first load and one from the successful save. The failed save must
    // not reload, or there would be three.
    EXPECT_EQ(server.requestsTo("GET", "/api/calls/me").size(), 2) << "a saved consent reloads";
    EXPECT_TRUE(calls.status().isEmpty());
    EXPECT_FALSE(calls.saving());
}

// A server that does not serve calls says why, and asking again cannot help; one that failed
// for a moment keeps the retry.
TEST_F(PhoneCallsTest, AServerThatCannotCallSaysWhyAndOffersNoRetry) {
    // Status 501 means the server does not offer calls at all. Its detail is shown if it can be
    // read, with the general text as fallback. A 503 gets the general text even though it carries
    // a detail, and leaves the retry open.
    const struct {
        int status;
        const char *body, *error;
        bool notServed;
    } cases[] = {{501, R"({"detail":"Phone calls need the hosted calling service"})", "Phone calls need the hosted calling service", true},
                 {501, "not json", "Could not load your call settings.", true},
                 {503, R"({"detail":"busy"})", "Could not load your call settings.", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        server.on("GET", "/api/calls/me").reply(c.status, c.body);
        // A new controller for each case, so no error or flag is carried over from the one before.
        PhoneCallsController calls;
        runTask(calls._load());
        EXPECT_FALSE(calls.hasState());
        EXPECT_EQ(calls.loadError(), c.error);
        EXPECT_EQ(calls.notServed(), c.notServed);
        EXPECT_FALSE(calls.loading());
    }
}

// ---- earnings

TEST(EarningsRules, AmountTexts) {
    // Below 100000 the amount is written out, with two decimals only if it is not whole. From
    // 100000 on it is divided by 100000 and given one decimal: 1234567 becomes 12.34567 and prints
    // as 12.3L. The symbol plays no part in this, so dollars are shortened the same way, and a
    // minus sign follows the symbol.
    struct Case {
        const char *symbol;
        double x;
        const char *text;
    };
    const Case cases[] = {{"₹", 0, "₹0"},         {"₹", 12.5, "₹12.50"},     {"₹", 99999, "₹99999"},
                          {"₹", 99999.5, "₹99999.50"}, {"₹", 100000, "₹1.0L"}, {"₹", 1234567, "₹12.3L"},
                          {"$", 250000, "$2.5L"},   {"$", -5, "$-5"}};
    for (const Case &c : cases) EXPECT_EQ(ReferralController::formatAmount(QString::fromUtf8(c.symbol), c.x), QString::fromUtf8(c.text)) << c.x;
}

TEST(EarningsRules, ReadingNumbersAndTheCurrency) {
    // Numbers may arrive as strings. For an int, 12.9 is cut to 12 and "12" is read, but "12.5", a
    // boolean and a null pointer give 0. A double also accepts "3.25", and an object gives 0.
    const Json v = Json::parse(R"([12.9, "12", "12.5", true, null, 7, "3.25", {}])");
    EXPECT_EQ(ReferralController::safeInt(&v[0]), 12);
    EXPECT_EQ(ReferralController::safeInt(&v[1]), 12);
    EXPECT_EQ(ReferralController::safeInt(&v[2]), 0);
    EXPECT_EQ(ReferralController::safeInt(&v[3]), 0);
    EXPECT_EQ(ReferralController::safeInt(nullptr), 0);
    EXPECT_DOUBLE_EQ(ReferralController::safeDouble(&v[5]), 7.0);
    EXPECT_DOUBLE_EQ(ReferralController::safeDouble(&v[6]), 3.25);
    EXPECT_DOUBLE_EQ(ReferralController::safeDouble(&v[7]), 0);

    // The sources are asked in order: region, then locale, then the list. "US" therefore wins over
    // two Indian hints. The locale may use either separator and either case, and one "IN" anywhere
    // in the list is enough.
    EXPECT_TRUE(ReferralController::isIndian("IN", "en_US", {}));
    EXPECT_FALSE(ReferralController::isIndian("US", "hi_IN", {"IN"})) << "the region decides when there is one";
    EXPECT_TRUE(ReferralController::isIndian("", "hi-in", {}));
    EXPECT_FALSE(ReferralController::isIndian("", "C", {"US"}));
    EXPECT_TRUE(ReferralController::isIndian("", "C", {"US", "IN"}));

    ReferralController rupees, dollars;
    rupees.setIndian(true);
    dollars.setIndian(false);
    // No statistics have been loaded, so the built-in rate of 85 applies. In rupees that is 1000 +
    // 10 × 85 = 1850, and in dollars 1000 / 85 + 10 = 21.76.
    EXPECT_EQ(rupees.fmt(rupees.unify(1000, 10)), "₹1850");
    EXPECT_EQ(dollars.fmt(dollars.unify(1000, 10)), "$21.76");
}

TEST(EarningsRules, StatisticsBreakdownAndSales) {
    ReferralController page;
    page.setIndian(true);
    // The answer is untidy on purpose. A rate of 0 is ignored in favour of the built-in one, a
    // total sent as a string is still read, and a null earnings total falls back to the commission
    // total of 500.
    page.applyStats(Json::parse(R"({"fx_rate_usd_inr":0,"total_sales":"12","total_earnings_inr":null,"total_commission_inr":500,
        "earnings_by_role":{"reseller":{"count":1,"commission_inr":10},"x_y":{"count":2},"creator":{"count":0,"label":"Mine"}},
        "recent_sales":[{"role":" ","commission_inr":5,"commission_rate":0.2,"timestamp":"2025-03-05T23:30:00-08:00","source":"course_bundle_commission:1"},
                        {"role":"affiliate_partner","amount_usd":1,"timestamp":"garbage-but-long","source":"course:9"},
                        "not a sale"]})"));
    EXPECT_EQ(page.totalSales(), 12);
    EXPECT_EQ(page.totalText(), "₹500");
    QStringList labels, counts;
    for (const QVariant &row : page.roles()) {
        labels << row.toMap().value("label").toString();
        counts << row.toMap().value("countText").toString();
    }
    // A label sent by the server wins over the built-in one, and an unknown role shows its key
    // with the underscore as a space. The rows do not follow the order of the answer: "creator"
    // was sent last and comes first.
    EXPECT_EQ(labels, (QStringList{"Mine", "Reseller Earning", "x y"}));
    EXPECT_EQ(counts, (QStringList{"0 sales", "1 sale", "2 sales"}));

    // The third entry is a plain string and is skipped instead of failing the whole list.
    ASSERT_EQ(page.salesCount(), 2);
    // A blank role falls back to "Referral" and the rate 0.2 becomes 20%. In UTC this moment is
    // already 6 March, so a converted date would show the wrong day.
    const QVariantMap first = page.visibleSales()[0].toMap();
    EXPECT_EQ(first.value("label"), "Referral");
    EXPECT_EQ(first.value("badge"), "20%");
    EXPECT_EQ(first.value("detail"), "App subscription bundle · 5 Mar 2025") << "the date's own fields, not the local day";
    EXPECT_EQ(first.value("amountText"), "");
    // A timestamp that cannot be parsed is cut to its first ten characters. The 1 dollar sale is
    // converted at 85, which also shows that the zero rate above was not used.
    const QVariantMap second = page.visibleSales()[1].toMap();
    EXPECT_EQ(second.value("label"), "affiliate partner");
    EXPECT_EQ(second.value("color"), "#9CA3AF");
    EXPECT_EQ(second.value("detail"), "Course purchase · garbage-bu");
    EXPECT_EQ(second.value("amountText"), "of ₹85");

    // The flag and the chip are worked out separately: a name, an account number and a bank code
    // are enough for the flag, while the chip still says that nothing was submitted.
    page.applyPayoutProfile(Json::parse(R"({"account_holder_name":"A","masked_bank_account_number":"••12","ifsc_code":"X0","next_payout_date":"2026-01-01","days_to_next_payout":3})"));
    EXPECT_TRUE(page.profileCompleted());
    EXPECT_EQ(page.profileChip(), "Profile: not submitted");
    EXPECT_EQ(page.payoutChip(), "Payout in 3 days");
    EXPECT_EQ(page.beneficiaryLine(), "A · ••12 · X0");
}

// Stands in for the home controller and gives out whatever avatar the test has set. Left empty, it
// plays a user without one.
class FakeHome : public HomeControllerPort {
public:
    std::optional<Json> avatar;
    bool hasCurrentAvatar() const override { return avatar.has_value(); }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return avatar; }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return true; }
};

class EarningsTest : public ::testing::Test {
protected:
    // The members declared below are already built when this body runs, so home is valid here. The
    // registry is shared by the whole process, so the destructor has to take the fake out again.
    EarningsTest() { platform::Registry::instance().put<HomeControllerPort>(home); }
    ~EarningsTest() override { platform::Registry::instance().remove<HomeControllerPort>({}, true); }
    FakeServer server;
    // The referral routes use the first origin, so here that one is the fake server.
    EnvConfig::ScopedOverride origins{server.baseUrl().toString(), QStringLiteral("https://site.example")};
    std::shared_ptr<FakeHome> home = std::make_shared<FakeHome>();
};

TEST_F(EarningsTest, WithoutPaymentsHereTheLinkIsNotCopiedAsASuccess) {
    home->avatar = Json{{"id", " av 1 "}, {"name", "Ada"}};
    const char *none = R"({"detail":"Earnings and sales need the hosted payments service"})";
    server.on("POST", "/api/v2/referral/generate-link").reply(501, none);
    server.on("GET", "/api/v2/referral/stats/{id}").reply(501, none);
    server.on("GET", "/api/v2/referral/payout-profile").reply(501, none);
    ReferralController page;
    page.setIndian(false);
    runTask(page._loadData());
    EXPECT_FALSE(page.loading());
    // A 501 is treated as a service that is not offered, not as an error, so its detail goes to a
    // text of its own.
    EXPECT_TRUE(page.errorText().isEmpty()) << "the page shows its zeros";
    EXPECT_EQ(page.unavailableText(), "Earnings and sales need the hosted payments service")
        << "and why there is no link to share nor bank details to set";
    EXPECT_FALSE(page.served());
    // Nothing beside the reason promises a payout or asks for a bank.
    for (const QString &shown : {page.payoutChip(), page.payoutLine(), page.profileChip()}) EXPECT_EQ(shown, "");
    const auto stats = server.requestsTo("GET", "/api/v2/referral/stats/{id}");
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats[0].path, "/api/v2/referral/stats/av 1") << "the trimmed id, encoded";
    EXPECT_EQ(stats[0].query.queryItemValue("limit"), "50");

    // A known text is placed on the clipboard first, so that an unwanted copy would be noticed.
    QGuiApplication::clipboard()->setText("before");
    QStringList said;
    QObject::connect(&page, &ReferralController::snackbar, [&](const QString &m, bool) { said << m; });
    page.copyLink();
    page.shareLink();
    // One message for the copy and one for the share: neither may end silently or report success.
    EXPECT_EQ(said, (QStringList{ReferralController::LinkUnavailable, ReferralController::LinkUnavailable}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(EarningsTest, ARefusedPayoutSaveKeepsTheSheetAndSaysWhy) {
    home->avatar = Json{{"id", "av1"}};
    server.on("PUT", "/api/v2/referral/payout-profile").reply(422, R"({"detail":"Account numbers differ"})");
    ReferralController page;
    QStringList saved, failed;
    QObject::connect(&page, &ReferralController::payoutSaved, [&] { saved << "saved"; });
    QObject::connect(&page, &ReferralController::payoutFailed, [&](const QString &m) { failed << m; });
    // The two account numbers differ and the request is still sent, so comparing them is left to
    // the server. The name is trimmed, and fields the form did not give go out as empty strings.
    page.savePayout({{"account_holder_name", " Ada "}, {"bank_account_number", "1"}, {"confirm_bank_account_number", "2"}});
    // savePayout returns at once and reports through signals, so the test waits for one of them.
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(failed.first(), "Payout profile error: Account numbers differ");
    EXPECT_FALSE(page.savingPayout());
    const auto put = server.requestsTo("PUT", "/api/v2/referral/payout-profile");
    ASSERT_EQ(put.size(), 1);
    EXPECT_EQ(put[0].body.toStdString(),
              R"({"account_holder_name":"Ada","bank_account_number":"1","confirm_bank_account_number":"2","ifsc_code":"","bank_name":"","branch_name":"","pan_number":"","upi_id":""})");

    server.on("PUT", "/api/v2/referral/payout-profile").reply(500, "{}");
    // The awaited form returns the error text instead of signalling it. Without a detail in the
    // answer, a fixed sentence follows the same prefix.
    EXPECT_EQ(runTask(page._savePayoutProfile({})), "Payout profile error: Failed to save payout profile");

    server.on("PUT", "/api/v2/referral/payout-profile").reply(200, "{}");
    server.on("GET", "/api/v2/referral/payout-profile").reply(200, R"({"account_holder_name":"Ada","masked_bank_account_number":"••1","ifsc_code":"I"})");
    // The profile above has enough fields to count as completed by itself. The statistics say
    // otherwise, so the check at the end shows which of the two wins.
    server.on("GET", "/api/v2/referral/stats/{id}").reply(200, R"({"payout_profile_completed":false})");
    runTask(page._loadData());
    page.savePayout({});
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }));
    EXPECT_FALSE(page.profileCompleted()) << "after a save the statistics answer decides";
}

TEST_F(EarningsTest, NoAvatarNoRequests) {
    ReferralController page;
    // The fake home has no avatar, so the load must stop before its first request, as there is no
    // id to ask about.
    runTask(page._loadData());
    EXPECT_EQ(page.errorText(), ReferralController::NoAvatar);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
