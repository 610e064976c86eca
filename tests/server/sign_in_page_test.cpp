/*
 * Drives the sign-in page over HTTP with SignInBrowser against a running server, and tests the
 * password throttle and the page's HTML builder directly without one. The page tests share one
 * path: a device code from the start endpoint, the page opened with it for a CSRF token, the
 * credentials step, then allow or deny with the token of the confirm page. A post spends the token
 * it carries, so a test passes on the token from the latest answer. Tests about waiting hold a
 * manual clock and advance it instead of sleeping.
 */
#include <QUrlQuery>
#include <QRegularExpression>
#include "platform/async/when_all.h"
#include "platform/time/clock.h"
#include "server/sign_in/password_throttle.h"
#include "server/sign_in/sign_in_page.h"
#include "server/sign_in/sign_up_quota.h"
#include "server_fixture.h"
#include "sign_in_browser.h"

using namespace qh;
using namespace qh::test;
using Texts = qh::server::SignInPage::Texts;
using qh::server::SignInPage;

namespace {

// The text is escaped before the search because the page escapes what it prints: a text with an
// apostrophe stands in the HTML as &#39; and would not be found raw.
bool pageSays(const SignInBrowser::Page &page, const QString &text) { return page.html.contains(SignInPage::escaped(text)); }

} // namespace

class SignInPageTest : public ServerFixture {
protected:
    // The browser keeps the origin it is built with, so it is made only after start().
    void SetUp() override {
        start();
        browser = std::make_unique<SignInBrowser>(server->origin());
    }
    // An answer without device_code gives an empty code and no failure here; the caller's own
    // checks have to notice.
    QString startCode() { return fromStd(parseJson(call("POST", "/api/v2/auth/device/start").body).value("device_code", "")); }
    // Folds two outcomes into one string: the status field of a 200 answer, such as "pending", or
    // the HTTP code in digits, such as "404".
    QString pollStatus(const QString &code) {
        const auto r = call("POST", "/api/v2/auth/device/poll", dumpJson(Json{{"device_code", toStd(code)}}));
        return r.status == 200 ? fromStd(parseJson(r.body).value("status", "")) : QString::number(r.status);
    }
    // Runs the whole flow on a code of its own, so the codes a test holds stay unused. The ASSERT
    // leaves only this helper; the calling test goes on after a failure.
    void createAccount(const QString &email, const QString &password) {
        const QString code = startCode();
        const auto done = browser->signInAndAllow(code, email, password);
        ASSERT_TRUE(pageSays(done, Texts::Allowed)) << done.html.toStdString();
    }
    std::unique_ptr<SignInBrowser> browser;
};

TEST_F(SignInPageTest, ThePageIsSelfContainedAndLocksItselfDown) {
    const QString code = startCode();
    const auto page = browser->open(code);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(pageSays(page, Texts::SignInHeading));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(page.csrf).hasMatch()) << page.html.toStdString();
    EXPECT_FALSE(page.html.contains(code)) << "the code stays in the address only";
    EXPECT_FALSE(page.html.contains("://")) << "nothing is loaded from elsewhere";
    // Looks for white space, "on", letters and an equals sign, the shape of an attribute such as
    // onclick=.
    EXPECT_FALSE(QRegularExpression(R"(\son[a-z]+=)").match(page.html).hasMatch()) << "no inline handlers";
    EXPECT_TRUE(platform::net::headerValue(page.headers, "Content-Security-Policy").contains("default-src 'none'"));
    EXPECT_EQ(platform::net::headerValue(page.headers, "X-Frame-Options"), "DENY");
    // The same code is opened twice, so the difference comes from the load and not from the code.
    EXPECT_NE(browser->open(code).csrf, page.csrf) << "each load has its own CSRF token";

    // The search below is for the bare word, so it fails whether the unknown code is echoed raw or
    // escaped.
    const auto unknown = browser->open("<b>nope</b>");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(pageSays(unknown, Texts::Expired));
    EXPECT_TRUE(unknown.csrf.isEmpty());
    EXPECT_FALSE(unknown.html.contains("nope"));
}

TEST_F(SignInPageTest, APostWithoutItsPagesCsrfTokenIsRefused) {
    const QString code = startCode();
    const QString used = browser->open(code).csrf;
    // Spends the token, which makes it the "used" case below.
    browser->credentials(used, "create", "ada@example.com", "correct horse");
    const QString otherPages = browser->open(startCode()).csrf;
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> fields;
    } cases[] = {
        {"missing", {{"action", "create"}, {"email", "bob@example.com"}, {"password", "battery staple"}}},
        {"wrong", {{"csrf", QString(64, 'a')}, {"action", "create"}, {"email", "bob@example.com"}, {"password", "battery staple"}}},
        {"used", {{"csrf", used}, {"action", "create"}, {"email", "bob@example.com"}, {"password", "battery staple"}}},
    };
    for (const Case &c : cases) {
        const auto refused = browser->post(c.fields);
        EXPECT_EQ(refused.status, 403) << c.what;
        EXPECT_TRUE(pageSays(refused, Texts::Outdated)) << c.what;
    }
    EXPECT_FALSE(cloud().authBackend().userByEmail("bob@example.com")) << "no refused post made an account";
    // A token from the credentials step cannot allow a code.
    const auto allowEarly = browser->post({{"csrf", otherPages}, {"action", "allow"}});
    // 400 and not 403: the token is current, but its form is at the credentials step, where
    // "allow" does not fit.
    EXPECT_EQ(allowEarly.status, 400);
    EXPECT_EQ(pollStatus(code), "pending");
}

TEST_F(SignInPageTest, APostFromAnotherOriginIsRefused) {
    const QString own = server->origin();
    struct Case {
        const char *what;
        // Unset and empty differ here. Unset makes SignInBrowser::post send the page's own Origin,
        // while an empty value leaves the header out, and then the Referer decides.
        std::optional<QByteArray> origin;
        std::optional<QByteArray> referer;
        bool accepted;
    } cases[] = {
        {"foreign origin", "http://evil.example", std::nullopt, false},
        {"opaque origin", "null", std::nullopt, false},
        {"same host, other port", "http://127.0.0.1:1", std::nullopt, false},
        {"no origin, foreign referer", "", "http://evil.example/cli-auth", false},
        {"neither", "", std::nullopt, false},
        {"no origin, own referer", "", (own + "/cli-auth?code=x").toUtf8(), true},
        {"own origin", own.toUtf8(), std::nullopt, true},
    };
    // Numbers the e-mails p0 to p6, one for each row, so an account found after a post can only
    // come from that post.
    int n = 0;
    for (const Case &c : cases) {
        const QString email = QString("p%1@example.com").arg(n++);
        // A new code and token for each row, so a 403 cannot be due to a spent token.
        const auto page = browser->open(startCode());
        const auto answer = browser->post({{"csrf", page.csrf}, {"action", "create"}, {"email", email}, {"password", "correct horse"}},
                                          c.origin, c.referer);
        EXPECT_EQ(answer.status, c.accepted ? 200 : 403) << c.what;
        EXPECT_EQ(cloud().authBackend().userByEmail(email).has_value(), c.accepted) << c.what;
        if (!c.accepted) EXPECT_TRUE(pageSays(answer, Texts::ForeignOrigin)) << c.what;
    }
}

TEST_F(SignInPageTest, TellsWhatWentWrongAndKeepsTheFormGoing) {
    // The wrong password and the account that already exists both need ada to be there first.
    createAccount("ada@example.com", "correct horse");
    const QString code = startCode();
    struct Case {
        const char *action;
        const char *email;
        const char *password;
        int status;
        QString text;
    } cases[] = {
        {"sign_in", "ada@example.com", "wrong horse", 401, Texts::WrongPassword},
        {"sign_in", "nobody@example.com", "correct horse", 401, Texts::NoAccount},
        {"create", "ada@example.com", "another one", 409, Texts::AccountExists},
        {"create", "new@example.com", "short", 400, Texts::WeakPassword},
        {"create", "not an address", "correct horse", 400, Texts::InvalidEmail},
    };
    // The token runs through the rows as a chain: each post uses the one that the answer before it
    // brought.
    QString csrf = browser->open(code).csrf;
    for (const Case &c : cases) {
        const auto answer = browser->credentials(csrf, c.action, c.email, c.password);
        EXPECT_EQ(answer.status, c.status) << c.email;
        EXPECT_TRUE(pageSays(answer, c.text)) << c.email << answer.html.toStdString();
        // Stops the test here, since with an empty token the rows after it would all fail for the
        // same reason.
        ASSERT_FALSE(answer.csrf.isEmpty()) << "the form comes back with a fresh token";
        EXPECT_NE(answer.csrf, csrf);
        csrf = answer.csrf;
    }
    // Only two rows above are failed sign-ins (the 401s). A third would lock the code, and this
    // right password would get 429 instead of the confirm page.
    const auto confirm = browser->credentials(csrf, "sign_in", "ada@example.com", "correct horse");
    EXPECT_TRUE(pageSays(confirm, Texts::ConfirmHeading));
    EXPECT_TRUE(confirm.html.contains("ada@example.com"));
    const auto cancelled = browser->post({{"csrf", confirm.csrf}, {"action", "deny"}});
    EXPECT_TRUE(pageSays(cancelled, Texts::Cancelled));
    EXPECT_EQ(pollStatus(code), "404") << "a cancelled code is gone";
}

TEST_F(SignInPageTest, RepeatedWrongPasswordsSlowDownPerEmailAndPerCode) {
    platform::ScopedManualClock clock;
    createAccount("ada@example.com", "correct horse");
    createAccount("bob@example.com", "battery staple");
    const QString code = startCode();
    QString csrf = browser->open(code).csrf;
    // Carries csrf from call to call. A refusal brings the token for the next attempt; a 200
    // clears it, because the token on that page belongs to the confirm step. The page for onCode
    // is opened only when csrf is empty; otherwise the attempt counts on whichever code csrf came
    // from.
    const auto attempt = [&](const QString &email, const QString &password, const QString &onCode) {
        const auto answer = browser->credentials(csrf.isEmpty() ? browser->open(onCode).csrf : csrf, "sign_in", email, password);
        csrf = answer.status == 200 ? QString() : answer.csrf;
        return answer;
    };
    // The third failure in a row locks.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt("ada@example.com", "wrong horse", code).status, 401) << i;

    const auto locked = attempt("ada@example.com", "correct horse", code);
    EXPECT_EQ(locked.status, 429) << "even the right password waits";
    EXPECT_TRUE(pageSays(locked, Texts::Throttled.arg("30 seconds"))) << locked.html.toStdString();
    // The lock follows the e-mail to a new code, and the code to another e-mail.
    const QString other = startCode();
    // Without this, attempt would go on with the token of the first code and never open the other
    // one.
    csrf.clear();
    EXPECT_EQ(attempt("ada@example.com", "correct horse", other).status, 429);
    // Back to the first code by hand, for the same reason.
    csrf = browser->open(code).csrf;
    // Bob has no failures of his own, so this refusal can only come from the code.
    EXPECT_EQ(attempt("bob@example.com", "battery staple", code).status, 429);

    // Exactly the length of the lock: at 30 seconds it is already over.
    clock->advance(std::chrono::seconds(30));
    // The fourth failure. The count outlives the lock, so the next wait is 60 seconds and not 30
    // again.
    EXPECT_EQ(attempt("ada@example.com", "wrong horse", code).status, 401);
    EXPECT_TRUE(pageSays(attempt("ada@example.com", "correct horse", code), Texts::Throttled.arg("60 seconds")))
        << "one more failure doubles the wait";
    clock->advance(std::chrono::seconds(60));
    const auto through = attempt("ada@example.com", "correct horse", code);
    EXPECT_EQ(through.status, 200);
    EXPECT_TRUE(pageSays(through, Texts::ConfirmHeading));
}

TEST_F(SignInPageTest, GuessesSentSideBySideAreCheckedOnlyUntilTheLock) {
    platform::ScopedManualClock clock;
    // Each guess posts with a form ticket of its own, all fetched before the first is sent.
    const struct {
        const char *what;
        bool newCodeEach, newEmailEach;
    } cases[] = {
        {"one e-mail on one code", false, false},
        {"one e-mail over many codes", true, false},
        {"many e-mails on one code", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString sharedCode = startCode();
        const QString email = QString("%1@example.com").arg(c.what).replace(' ', '-');
        std::vector<QCoro::Task<platform::net::Response>> guesses;
        for (int i = 0; i < 9; ++i) {
            // Opening the page waits for its answer, so all nine tokens are at hand before the
            // guesses are awaited together.
            const QString csrf = browser->open(c.newCodeEach ? startCode() : sharedCode).csrf;
            const QString who = c.newEmailEach ? QString("guess%1@example.com").arg(i) : email;
            QUrlQuery form;
            form.setQueryItems({{"csrf", csrf}, {"action", "sign_in"}, {"email", who}, {"password", QString("guess%1").arg(i)}});
            // Built by hand because SignInBrowser::post waits for its answer, which would send the
            // guesses one after another.
            guesses.push_back(platform::net::request(
                "POST", url("/cli-auth/confirm"),
                {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", server->origin().toUtf8()}},
                form.toString(QUrl::FullyEncoded).toUtf8(), std::chrono::seconds(10)));
        }
        int checked = 0, refused = 0;
        for (const auto &answer : runTask(platform::whenAll(std::move(guesses)))) {
            // The comparison adds 1 or 0. Any other status is counted nowhere and makes the sums
            // below fall short of nine.
            checked += answer.status == 401;
            refused += answer.status == 429;
        }
        // Three guesses reach the password check and the third locks; the other six are turned
        // away although they were sent at the same time.
        EXPECT_EQ(checked, 3);
        EXPECT_EQ(refused, 6);
    }
}

TEST(PasswordThrottle, LocksAtTheThirdFailureDoublingUpToTheCapAndForgets) {
    platform::ScopedManualClock clock;
    server::PasswordThrottle throttle;
    using std::chrono::seconds;
    // The clock stands still between these calls, so all the failures fall on one instant.
    const auto fail = [&](int times) { for (int i = 0; i < times; ++i) throttle.recordFailure("k"); };
    fail(2);
    EXPECT_FALSE(throttle.lockedFor("k"));
    fail(1);
    EXPECT_EQ(throttle.lockedFor("k"), seconds(30));
    EXPECT_FALSE(throttle.lockedFor("other"));
    fail(1);
    EXPECT_EQ(throttle.lockedFor("k"), seconds(60));
    // From the third failure on the wait is 30, 60, 120, 240 and 480 seconds. The eighth would
    // give 960, above the cap of 900, and this makes 24 failures in all.
    fail(20);
    EXPECT_EQ(throttle.lockedFor("k"), seconds(15 * 60)) << "capped";
    // The end is not part of the lock: after exactly 15 minutes the key is free again.
    clock->advance(seconds(15 * 60));
    EXPECT_FALSE(throttle.lockedFor("k"));
    fail(1);
    EXPECT_EQ(throttle.lockedFor("k"), seconds(15 * 60)) << "still counted within the hour";
    // A success clears the running lock as well as the count.
    throttle.recordSuccess("k");
    EXPECT_FALSE(throttle.lockedFor("k"));

    fail(3);
    clock->advance(std::chrono::hours(1));
    // Had the three failures still counted, this would be the fourth and lock for 60 seconds.
    // Counted from zero it is the first, which does not lock.
    fail(1);
    EXPECT_FALSE(throttle.lockedFor("k")) << "an hour without failures starts over";
}

TEST(SignInPage, EveryValueIsEscaped) {
    const QString hostile = R"(x"><script>alert('1')</script>&)";
    const QString escaped = "x&quot;&gt;&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;&amp;";
    EXPECT_EQ(SignInPage::escaped(hostile), escaped);
    // The hostile text goes into every text argument of the three builders, so one that is printed
    // unescaped shows up whichever it is.
    for (const auto &reply : {SignInPage::credentials(400, hostile, hostile, hostile), SignInPage::confirm(hostile, hostile),
                              SignInPage::notice(200, hostile, hostile)}) {
        const QString html = QString::fromUtf8(reply.body);
        EXPECT_FALSE(html.contains("<script")) << html.toStdString();
        EXPECT_FALSE(html.contains(hostile));
        EXPECT_TRUE(html.contains(escaped));
    }
    // The first text looks like a slot itself. It has to come out as plain text in both places
    // where the notice prints it; filling slots in values already inserted would replace it and
    // lower the count.
    EXPECT_EQ(QString::fromUtf8(SignInPage::notice(200, "{{content}}", "x").body).count("{{content}}"), 2)
        << "a value that looks like a slot is never filled in";
}

TEST_F(SignInPageTest, AHostileEmailComesBackEscaped) {
    const auto page = browser->open(startCode());
    // The refused form shows the typed e-mail again, so this text does reach the HTML.
    const auto answer = browser->credentials(page.csrf, "create", R"("><script>alert(1)</script>)", "correct horse");
    EXPECT_EQ(answer.status, 400);
    EXPECT_FALSE(answer.html.contains("<script>"));
    EXPECT_TRUE(answer.html.contains("&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"));
}

// The page's "create" counts against the same quota of accounts per address as sign-up does.
TEST_F(SignInPageTest, AnAddressPastItsAccountsGetsNoNewOneFromThePage) {
    createAccount("ada@example.com", "correct horse");
    // The server's own quota object, so what is taken here counts together with what the page
    // takes.
    server::SignUpQuota &quota = *server->context().signUps;
    // Uses up what createAccount left of the loopback address's quota, the address the test
    // browser also comes from. The body is empty because take() itself does the counting.
    while (quota.take(QHostAddress::LocalHost) == server::SignUpQuota::Answer::Taken) {
    }
    const QString code = startCode();
    const auto refused = browser->credentials(browser->open(code).csrf, "create", "new@example.com", "correct horse");
    EXPECT_EQ(refused.status, 429);
    EXPECT_FALSE(cloud().authBackend().userByEmail("new@example.com"));
    // Goes on with the token of the refusal: the form still works for signing in.
    const auto confirm = browser->credentials(refused.csrf, "sign_in", "ada@example.com", "correct horse");
    EXPECT_TRUE(pageSays(confirm, Texts::ConfirmHeading)) << "signing in is not counted";
}
