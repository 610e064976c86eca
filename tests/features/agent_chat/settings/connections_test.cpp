/*
 * Checks the cards through which a person connects outside accounts, email forwarding and the
 * browsers used for posting and by the agent. The state objects reach the outside through
 * replaceable callbacks, such as a request, a page to open or a profile list, and the tests put
 * recorded answers there. Most tests run one action to its end and then compare the sentence
 * shown, the messages sent and the marks for work in progress. Some of them hold an action open,
 * to look at the card while it runs.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/settings/agent_browser_card_state.h"
#include "features/agent_chat/settings/connections_screen_state.h"
#include "features/agent_chat/settings/email_forwarding_card_state.h"
#include "features/agent_chat/settings/posting_browser_card_state.h"
#include "run_task.h"
#include <QTimer>
#include <qcorosignal.h>
#include "services/device/browser/agent_chrome.h"

using namespace qh;

namespace {

// The server's answers by method and path, and what the screen asked and opened.
struct FakeConnections {
    // Keyed by method and path with a space between, as in "GET /api/v1/connectors". A request
    // with no entry gets a 404 and an empty body.
    QMap<QString, std::pair<int, QByteArray>> answers;
    QStringList asked;
    QList<QUrl> opened;
    // Both callbacks point back at this object, so the screen must not ask or open anything after
    // it is gone.
    void attach(ConnectionsScreenState &s) {
        s.request = [this](QByteArray method, QString path) -> QCoro::Task<std::pair<int, QByteArray>> {
            // The path is kept as the screen sent it, still percent-encoded, which lets a test
            // check the encoding.
            const QString key = QString::fromLatin1(method) + u' ' + path;
            asked << key;
            co_return answers.value(key, {404, QByteArray()});
        };
        s.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
    }
};

TEST(ConnectionsScreen, ConnectorFieldsAreReadStrictly) {
    // Four cases in two inputs: connected is the text "true" and not a boolean, where is absent
    // and becomes "cloud", a null account counts as none, and an account that is a number is
    // refused with an exception.
    const Connector c = Connector::fromJson(Json::parse(R"({"id":"mail","label":"Mail","connected":"true","account":null})"));
    EXPECT_FALSE(c.connected) << "only the literal true connects";
    EXPECT_EQ(c.where, "cloud");
    EXPECT_FALSE(c.account);
    EXPECT_THROW(Connector::fromJson(Json::parse(R"({"id":"mail","account":5})")), std::invalid_argument);
}

TEST(ConnectionsScreen, AFailedReloadKeepsTheCardsUnderTheError) {
    ConnectionsScreenState screen;
    FakeConnections server;
    server.attach(screen);
    // A connector that lives on a device sets needsDesktop on its card.
    server.answers["GET /api/v1/connectors"] = {200, R"({"connectors":[{"id":"calendar","label":"Calendar","where":"device","summary":"Your days","connected":true,"account":""}]})"};
    test::runTask(screen._load());
    ASSERT_EQ(screen.connectors().size(), 1);
    const QVariantMap card = screen.connectors()[0].toMap();
    EXPECT_TRUE(card.value("needsDesktop").toBool());
    EXPECT_EQ(card.value("line").toString(), "Your days") << "an empty account shows the summary";

    // The answer is a 200 with valid JSON, but the account is an array. One unreadable connector
    // fails the whole reload, and the calendar card from before must stay.
    server.answers["GET /api/v1/connectors"] = {200, R"({"connectors":[{"id":"x","account":["not text"]}]})"};
    test::runTask(screen._load());
    EXPECT_EQ(screen.error(), "Could not load your connections.");
    EXPECT_EQ(screen.connectors().size(), 1);
}

TEST(ConnectionsScreen, ConnectEncodesTheIdAndOpensOnlyWebPages) {
    ConnectionsScreenState screen;
    FakeConnections server;
    server.attach(screen);
    // The first id contains slashes, dots and a space, which would change the request path if they
    // were put into it as they are.
    server.answers["GET /api/v1/connectors"] = {200, R"({"connectors":[{"id":"a/../b c","label":"Odd"},{"id":"cal","label":"Calendar"}]})"};
    test::runTask(screen._load());
    QStringList said;
    QObject::connect(&screen, &ConnectionsScreenState::message, [&](const QString &m) { said << m; });

    // The fake finds this answer only under the encoded path; any other spelling gets a 404 and
    // fails the check on what was asked. The raw string needs its x delimiter because the body
    // itself contains a closing bracket followed by a quote.
    server.answers["GET /api/v1/connectors/a%2F..%2Fb%20c/connect"] = {200, R"x({"url":"javascript:alert(1)"})x"};
    test::runTask(screen._connect("a/../b c"));
    EXPECT_TRUE(server.asked.contains("GET /api/v1/connectors/a%2F..%2Fb%20c/connect")) << server.asked.join(", ").toStdString();
    EXPECT_TRUE(server.opened.isEmpty());
    EXPECT_EQ(said.last(), "Couldn't start that connection.");

    // A 503 has a message of its own, which uses the connector's label "Calendar" and not its id
    // "cal".
    server.answers["GET /api/v1/connectors/cal/connect"] = {503, R"({"detail":"no"})"};
    test::runTask(screen._connect("cal"));
    EXPECT_EQ(said.last(), "Calendar isn't available yet.");
    // The mark must be cleared after a failure too, or the card would stay busy.
    EXPECT_TRUE(screen.busyId().isEmpty());

    server.answers["GET /api/v1/connectors/cal/connect"] = {200, R"({"url":"https://accounts.example/consent"})"};
    test::runTask(screen._connect("cal"));
    ASSERT_EQ(server.opened.size(), 1);
    EXPECT_EQ(server.opened[0], QUrl("https://accounts.example/consent"));
    // The list has been loaded before, so the reload is counted from here. The two returns below
    // come back to back and may add just one request.
    const int loads = server.asked.count("GET /api/v1/connectors");
    screen.resumed();
    screen.resumed();
    test::drainEvents();
    EXPECT_EQ(server.asked.count("GET /api/v1/connectors"), loads + 1) << "coming back reloads once";
}

TEST(ConnectionsScreen, OnlyHttpPagesWithAHostOpen) {
    const struct {
        const char *url;
        bool open;
    } cases[] = {{"https://a.example/x", true}, {"http://a.example", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}, {"https://", false}, {"mailto:a@b.c", false}};
    for (const auto &c : cases) EXPECT_EQ(ConnectionsScreenState::isOpenable(QUrl(c.url)), c.open) << c.url;
}

// The server's detail comes first, and an empty statusMessage is passed over in favour of message.
// With no words to use, a 401 asks the person to sign in, and a body that is not JSON gives the
// general sentence.
TEST(EmailForwardingCard, ErrorsReadTheServersWords) {
    const struct {
        int status;
        QByteArray body;
        QString error;
    } cases[] = {
        {501, R"({"detail":"Email forwarding needs a mail service, which this computer does not run."})",
         "Email forwarding needs a mail service, which this computer does not run."},
        {401, "{}", "Sign in to set up email forwarding."},
        {500, R"({"statusMessage":"","message":"Broken"})", "Broken"},
        {500, "not json", "Something went wrong. Please try again."},
    };
    for (const auto &c : cases) EXPECT_EQ(EmailForwardingCardState::answerOf(c.status, c.body).error, c.error) << c.status;
    EXPECT_TRUE(EmailForwardingCardState::answerOf(200, R"({"address":"x"})").result);
}

TEST(PostingBrowserCard, SentenceNamesTheFallbackWindow) {
    using B = PostingBrowserCardState::Browser;
    // With the first argument false the card says it is still checking, whatever the others hold.
    EXPECT_EQ(PostingBrowserCardState::sentenceOf(false, std::nullopt, false), "Checking...");
    // The sentence shortens the label "Google Chrome" to "Chrome", while "Chromium" stays as it
    // is.
    EXPECT_EQ(PostingBrowserCardState::sentenceOf(true, B{"chrome", "Google Chrome"}, false),
              "Posting and the agent use BrowserOS. Get it and install it, and Quarnhold connects it by itself. Until then, "
              "posting uses Quarnhold's own Chrome window.");
    EXPECT_TRUE(PostingBrowserCardState::sentenceOf(true, B{"chrome", "Chromium"}, true).endsWith("own Chromium window."));
    // Without a second browser there is no window to name, so the sentence about the time until
    // then is left out.
    EXPECT_EQ(PostingBrowserCardState::sentenceOf(true, std::nullopt, false),
              "Posting and the agent use BrowserOS. Get it and install it, and Quarnhold connects it by itself.");
    // The label comes from the program's file name, so the path is enough and the program is not
    // run.
    EXPECT_EQ(PostingBrowserCardState::labelOfProgram("/usr/bin/chromium"), "Chromium");
    // Installed but off: the card offers to turn it on, as its messages tell the person to.
    EXPECT_TRUE(PostingBrowserCardState::offersTurnOn(B{"browseros-off", "BrowserOS"}));
    EXPECT_FALSE(PostingBrowserCardState::offersTurnOn(B{"browseros", "BrowserOS"}));
    EXPECT_FALSE(PostingBrowserCardState::offersTurnOn(std::nullopt));
}

TEST(PostingBrowserCard, GettingBrowserOsWaitsForItsInstall) {
    PostingBrowserCardState card;
    bool installed = false;
    QList<QUrl> opened;
    // The page does not open at first, which makes the card name the address in a message so that
    // the person can go there.
    bool opens = false;
    card.isInstalled = [&] { return installed; };
    card.openPage = [&](const QUrl &url) {
        opened << url;
        return opens;
    };
    test::runTask(card._load());
    EXPECT_TRUE(card.offerGet());
    QStringList said;
    QObject::connect(&card, &PostingBrowserCardState::message, [&](const QString &m) { said << m; });
    card.getBrowserOs();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "https");
    // The card starts waiting for the install even though the page did not open, since the person
    // may get the program another way.
    EXPECT_TRUE(card.sentence().startsWith("Install BrowserOS, then come back here: Quarnhold connects it by itself."));
    EXPECT_EQ(said, QStringList{"Open " + PostingBrowserCardState::downloadPage() + " to get BrowserOS."})
        << "a page that did not open is named";

    // The test calls the check itself and does not wait for a timer. The first call finds nothing
    // and the second, after the flag changes, ends the waiting.
    card._watchTick();
    EXPECT_TRUE(card.waitingForInstall()) << "still missing: keep waiting";
    installed = true;
    card._watchTick();
    EXPECT_FALSE(card.waitingForInstall());
    test::runTask(card._load());
    EXPECT_TRUE(card.installed());
    EXPECT_FALSE(card.offerGet());
}

// The card shows what the posting side itself answers: forced to the Chromium-family browser, it
// names that browser's window and offers its sign-in.
TEST(PostingBrowserCard, TheCardShowsThePostingSidesOwnAnswer) {
    const QString name = AgentChrome::browserName();
    // Skips before the environment variable is set, so there is nothing to undo.
    if (name.isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
    qputenv("QUARNHOLD_POSTING_BROWSER", "chrome");
    PostingBrowserCardState card;
    card.isInstalled = [] { return true; };  // an installed BrowserOS does not outweigh the forced choice
    test::runTask(card._load());
    // The load has read the choice by now. Clearing it straight away keeps it from reaching later
    // tests.
    qunsetenv("QUARNHOLD_POSTING_BROWSER");
    // Repeats the card's shortening of the name, so the check holds with whichever browser is
    // found on the computer.
    const QString shown = name == QLatin1String("Google Chrome") ? QStringLiteral("Chrome") : name;
    EXPECT_TRUE(card.sentence().endsWith("posting uses Quarnhold's own " + shown + " window.")) << card.sentence().toStdString();
    EXPECT_TRUE(card.offerSignIn());
    EXPECT_FALSE(card.offerTurnOn());
}

TEST(PostingBrowserCard, SigningInSaysWhenTheBrowserDidNotOpen) {
    PostingBrowserCardState card;
    QStringList avatars;
    // The callback reads this by reference, so changing it between calls changes how the next
    // sign-in ends.
    Json answer{{"ok", false}};
    card.openSignInPages = [&](QString avatar) -> QCoro::Task<Json> {
        avatars << avatar;
        // Checked from inside the call, because the mark exists only while a sign-in runs. The key
        // is "signin" without an avatar and "signin:Mia" for Mia.
        EXPECT_TRUE(card.isBusy(avatar.isEmpty() ? "signin" : "signin:" + avatar));
        co_return answer;
    };
    QStringList said;
    QObject::connect(&card, &PostingBrowserCardState::message, [&](const QString &m) { said << m; });
    test::runTask(card._signIn({}));
    // The failure carried no reason, so the card uses its general sentence. The next answer has
    // one, and that is shown word for word.
    EXPECT_EQ(said, QStringList{"Could not open the browser."});
    EXPECT_TRUE(card.busyKeys().isEmpty());
    answer = Json{{"ok", false}, {"error", "Chromium is not installed."}};
    test::runTask(card._signIn("Mia"));
    EXPECT_EQ(said.last(), "Chromium is not installed.");
    answer = Json{{"ok", true}};
    test::runTask(card._signIn({}));
    EXPECT_EQ(said.size(), 2) << "pages that opened say nothing";
    EXPECT_EQ(avatars, (QStringList{"", "Mia", ""}));
}

// Two avatars' sign-ins at once: the one that finishes first leaves the other reading "Opening...".
TEST(PostingBrowserCard, EachRunningSignInKeepsItsOwnOpeningMark) {
    PostingBrowserCardState card;
    // Neither timer runs until the test starts it, so the test decides which sign-in finishes
    // first.
    QTimer ava, bob;
    ava.setSingleShot(true);
    bob.setSingleShot(true);
    card.openSignInPages = [&](QString avatar) -> QCoro::Task<Json> {
        QTimer *done = avatar == "Ava" ? &ava : &bob;
        // The sign-in stays suspended here until its own timer fires.
        co_await qCoro(done, &QTimer::timeout);
        co_return Json{{"ok", true}};
    };
    // These calls return while the sign-ins are still open, so both can be under way at once.
    card.signInAvatar("Ava");
    card.signInAvatar("Bob");
    EXPECT_TRUE(card.isBusy("signin:Ava"));
    EXPECT_TRUE(card.isBusy("signin:Bob"));
    // Bob began second and finishes first, the order in which a single shared mark would be
    // cleared too early.
    bob.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return !card.isBusy("signin:Bob"); }));
    EXPECT_TRUE(card.isBusy("signin:Ava")) << "Bob's answer must not take Ava's mark";
    ava.start(0);
    EXPECT_TRUE(test::waitUntil([&] { return card.busyKeys().isEmpty(); }));
}

TEST(PostingBrowserCard, AvatarRowsSayWhichProfileEachAvatarPostsFrom) {
    // A clash offers nothing to press.
    const QVariantList rows = PostingBrowserCardState::avatarRowsOf({"Ava", "bob", "Cleo"}, {"ava", "cleo", "CLEO"}, QSet<QString>{"signin:Ava"});
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i, const char *key) { return rows[i].toMap().value(key); };
    EXPECT_EQ(row(0, "line").toString(), "Its own profile");
    EXPECT_EQ(row(0, "button").toString(), "signin");
    EXPECT_TRUE(row(0, "busy").toBool());
    EXPECT_EQ(row(1, "line").toString(), "Uses your default profile");
    EXPECT_EQ(row(1, "button").toString(), "add");
    EXPECT_FALSE(row(1, "busy").toBool()) << "another avatar's busy action leaves this one free";
    EXPECT_EQ(row(2, "line").toString(), "Two profiles look like its own: rename one in BrowserOS");
    EXPECT_EQ(row(2, "button").toString(), "");

    PostingBrowserCardState card;
    // Out of order, with a blank entry and a leading space: the card drops the blank, trims the
    // rest and sorts them, giving Ava and bob.
    card.readAvatarNames = []() -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{"bob", "  ", " Ava"}; };
    std::optional<QSet<QString>> profiles = QSet<QString>{"ava"};
    card.listProfiles = [&]() -> QCoro::Task<std::optional<QSet<QString>>> { co_return profiles; };
    test::runTask(card._loadAvatars());
    EXPECT_EQ(card.avatarNames(), (QStringList{"Ava", "bob"}));
    EXPECT_TRUE(card.avatarRows().isEmpty()) << "rows only while BrowserOS posts";

    // "Add profile": a new profile is named by the person; one already under the avatar's name
    // goes straight on to its sign-in pages.
    QStringList said, signedIn;
    QObject::connect(&card, &PostingBrowserCardState::message, [&](const QString &m) { said << m; });
    card.openSignInPages = [&](QString avatar) -> QCoro::Task<Json> {
        signedIn << avatar;
        co_return Json{{"ok", true}};
    };
    // Read by reference like the sign-in answer above, so the three calls below each get a
    // different result from the same callback.
    Json made{{"ok", true}};
    card.createProfile = [&](QString name) -> QCoro::Task<Json> {
        EXPECT_TRUE(card.isBusy("add:" + name));
        co_return made;
    };
    test::runTask(card._addProfile("bob"));
    EXPECT_EQ(said, QStringList{"BrowserOS opened a new profile. Name it \"bob\" in BrowserOS."});
    // The renamed field is what tells this case from the one before: the card opens the sign-in
    // pages for bob and sends no message, so the count stays at 1.
    made = Json{{"ok", true}, {"renamed", true}};
    test::runTask(card._addProfile("bob"));
    EXPECT_EQ(signedIn, QStringList{"bob"});
    EXPECT_EQ(said.size(), 1);
    made = Json{{"ok", false}};
    test::runTask(card._addProfile("bob"));
    EXPECT_EQ(said.last(), "Could not add the profile.");
    EXPECT_TRUE(card.busyKeys().isEmpty());
}

} // namespace

TEST(AgentBrowserCard, AStartThatFailsSaysWhyUntilTheNextStart) {
    AgentBrowserCardState card;
    // Shared ownership lets the test keep its own handle and compare the card's text with the
    // reason the browser object gives.
    auto chrome = std::make_shared<AgentChrome>();
    // A path that does not exist makes the start fail in the same way whether or not a browser is
    // installed.
    chrome->program = "/nonexistent/chromium";
    card.chrome = chrome;
    // Starting a program can take longer than other tasks here, so this one gets a limit of 30
    // seconds.
    test::runTask(card._open(), std::chrono::seconds(30));
    EXPECT_FALSE(card.starting());
    // The card passes the reason on unchanged, and the button goes back to "Start" so that the
    // person can try again.
    EXPECT_EQ(card.status(), chrome->startProblem());
    EXPECT_TRUE(card.status().startsWith("The browser /nonexistent/chromium could not be run.")) << card.status().toStdString();
    EXPECT_EQ(card.buttonLabel(), "Start");
}
