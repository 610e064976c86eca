/*
 * Checks how notification data becomes desktop notices, first through static functions that need
 * no server, then through a running dunst. In the fixture tests, frame() drives the service, which
 * reaches the fixture's notifier through the NotificationService singleton. Results come back
 * along separate paths: the posted counter, the taps list, and what dunst itself reports as
 * displayed or in its history. Posting is asynchronous, so tests wait on one of these before
 * asserting. SetUp must register the notifier before a frame is handled, and TearDown must
 * unregister it while it still exists.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "clock_support.h"
#include "kit/notifications/desktop_notification_service.h"
#include "dunst_session.h"
#include "fake_server.h"
#include "platform/os/desktop_notifier.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/notification/notification_service.h"
#include "temp_home.h"

using namespace qh;
using test::runTask;
using test::waitUntil;
using QuickAction = DesktopNotificationService::QuickAction;

namespace {

// The action list is serialised to text and stored as a string, so "interactive" holds JSON inside
// JSON. The code under test has to parse it a second time, which is what lets a malformed string
// be tested below.
Json envelopeWith(Json actions) { return Json{{"interactive", Json{{"actions", actions}}.dump()}}; }

TEST(DesktopQuickActions, TwoButtonsThenTheReplyField) {
    // The reply entry sits between two buttons so that the expected result also proves reordering.
    // "c" is a third button with a good label, and "d" has a label that is blank once trimmed.
    const Json data = envelopeWith({{{"id", "a"}, {"label", "Alpha"}},
                                    {{"id", "reply_input"}, {"label", "Reply"}},
                                    {{"id", "b"}, {"label", "A label of thirty characters!!"}},
                                    {{"id", "c"}, {"label", "Gamma"}},
                                    {{"id", "d"}, {"label", "  "}}});
    // The 30-character label is cut to 24, giving "A label of thirty charac". "Gamma" falls to the
    // limit of two buttons. The reply moves last and its label becomes "Send". Each identifier is
    // the action id joined to the notification id, as in "a" and "f1" giving "a:f1".
    EXPECT_EQ(DesktopNotificationService::quickReplyActions("f1", data),
              (QList<QuickAction>{{"Alpha", "a:f1", std::nullopt},
                                  {"A label of thirty charac", "b:f1", std::nullopt},
                                  {"Send", "reply_input:f1", QString("reply_input")}}));
    // Without a notification id there is nothing to join the action ids to, so no buttons are
    // offered.
    EXPECT_TRUE(DesktopNotificationService::quickReplyActions("", data).isEmpty());
    // Unparsable text yields an empty list instead of an exception.
    EXPECT_TRUE(DesktopNotificationService::quickReplyActions("f1", {{"interactive", "{not json"}}).isEmpty());
}

TEST(DesktopQuickActions, CategoryIdsDigestTheActions) {
    const QList<QuickAction> actions{{"Approve", "approve:n1", std::nullopt}, {"Send", "reply_input:n1", QString("reply_input")}};
    // The literal pins the digest: a change to its input, its order or its prefix fails here even
    // if ids still differ from each other.
    EXPECT_EQ(DesktopNotificationService::macCategoryIdFor(actions), "zqn_c7379879b4d5f41e");
    // Labels and order match the first list; the n1 and n2 suffixes alone differ, so the digest
    // has to cover the action identifiers too.
    const QList<QuickAction> other{{"Approve", "approve:n2", std::nullopt}, {"Send", "reply_input:n2", QString("reply_input")}};
    EXPECT_NE(DesktopNotificationService::macCategoryIdFor(other), DesktopNotificationService::macCategoryIdFor(actions));
}

// A server without a reply field gets the reply as a plain button, which opens the thread.
TEST(DesktopQuickActions, AReplyFieldOnlyWhereTheServerHasOne) {
    const QList<platform::DesktopNotifier::Action> actions{{"approve:n1", "Approve", false, {}, {}},
                                                            {"reply_input:n1", "Reply", true, "Send", "Reply…"}};
    // The expanded list is flat, alternating identifier and label as the desktop notification
    // protocol expects, so two actions give four strings. The reply keeps its own id here and is
    // also recorded in fieldlessReplies.
    const auto plain = platform::DesktopNotifier::expand(actions, false);
    EXPECT_EQ(plain.actions, (QStringList{"approve:n1", "Approve", "reply_input:n1", "Reply"}));
    EXPECT_EQ(plain.fieldlessReplies, QSet<QString>{"reply_input:n1"});
    // With a reply field, the id sent is the reserved "inline-reply". The real id is kept in
    // replyActionId, since the server's answer would no longer name it.
    const auto field = platform::DesktopNotifier::expand(actions, true);
    EXPECT_EQ(field.actions, (QStringList{"approve:n1", "Approve", "inline-reply", "Reply"}));
    EXPECT_EQ(field.replyActionId, "reply_input:n1");
    EXPECT_TRUE(field.fieldlessReplies.isEmpty());
}

// The companion's status replaces itself every few seconds: it must never ring.
TEST(DesktopQuickActions, ThinkingIsAnAlertWithoutSound) {
    const auto thinking = DesktopNotificationService::thinkingNotification(QString(200, 'x'), QString(" Ava "), QString("/tmp/face.png"));
    EXPECT_EQ(thinking.key, DesktopNotificationService::ThinkingId);
    EXPECT_EQ(thinking.title, "Ava");
    // 200 characters are cut to 117 plus one ellipsis, 118 in all.
    EXPECT_EQ(thinking.body, QString(117, 'x') + QStringLiteral("…"));
    EXPECT_EQ(thinking.payload, (Json{{"type", "companion_thinking"}, {"route", "chat"}}));
    EXPECT_TRUE(thinking.actions.isEmpty());
    const QVariantMap hints = platform::DesktopNotifier::hintsFor(thinking, {});
    EXPECT_EQ(hints.value("suppress-sound"), QVariant(true));
    EXPECT_EQ(hints.value("image-path"), "file:///tmp/face.png");
    // Without a name the title falls back to a fixed word, so it is not left empty.
    EXPECT_EQ(DesktopNotificationService::thinkingNotification("hi", std::nullopt, std::nullopt).title, "Companion");

    platform::DesktopNotifier::Notification pushed;
    pushed.title = "Done";
    EXPECT_FALSE(platform::DesktopNotifier::hintsFor(pushed, {}).contains("suppress-sound")) << "other notifications keep their sound";
}

// The server shows the app's icon and name only with its desktop entry; urgency must travel as a byte.
TEST(DesktopQuickActions, EveryNotificationNamesTheAppAndItsUrgency) {
    platform::DesktopNotifier::Notification n;
    QVariantMap hints = platform::DesktopNotifier::hintsFor(n, {});
    EXPECT_EQ(hints.value("desktop-entry"), "quarnhold");
    // The type is checked apart from the value because value<uchar>() would also convert an int
    // holding 1, hiding a hint that goes over D-Bus with the wrong type.
    EXPECT_EQ(hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(hints.value("urgency").value<uchar>(), 1);
    n.urgency = platform::DesktopNotifier::Urgency::critical;
    EXPECT_EQ(platform::DesktopNotifier::hintsFor(n, {}).value("urgency").value<uchar>(), 2);
}

// Frames through a real notification server (dunst on a private bus and display).
class DesktopFrames : public ::testing::Test {
protected:
    // Order matters here: service takes its icon folder from home, so home has to be constructed
    // first. Members are destroyed in reverse, so the notifier goes before the dunst session it
    // talks to.
    test::TempHome home;
    test::DunstSession dunst;
    std::unique_ptr<platform::DesktopNotifier> notifier;
    DesktopNotificationService service{home.path() + QStringLiteral("/cache/icons")};
    QList<platform::DesktopNotifier::Response> taps;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a dunst that did not start
        // is reported once with its own error.
        ASSERT_TRUE(dunst.isUp()) << dunst.error().toStdString();
        notifier = std::make_unique<platform::DesktopNotifier>(QStringLiteral("org.freedesktop.Notifications"), nullptr,
                                                               dunst.busName());
        // The singleton gets a raw pointer while the fixture keeps ownership.
        NotificationService::instance().setLocalNotifier(notifier.get());
        notifier->setTapHandler([this](const platform::DesktopNotifier::Response &r) { taps << r; });
        QObject::connect(notifier.get(), &platform::DesktopNotifier::posted, notifier.get(), [this] { ++posted; });
    }
    // Runs before the fixture's members are destroyed, so the singleton, which outlives each test,
    // is not left pointing at a deleted notifier.
    void TearDown() override {
        NotificationService::instance().setLocalNotifier(nullptr);
        platform::Registry::instance().clear();
    }
    int posted = 0;
    void frame(const Json &f) { runTask(service.handleChannelFrame(f)); }
};

TEST_F(DesktopFrames, AContextProbeIsAnsweredNotShown) {
    frame({{"id", "p1"}, {"title", "Where are you?"}, {"body", "probe"}, {"data", {{"type", "context_probe"}}}});
    frame({{"id", "p2"}, {"title", "Hello"}, {"body", "shown"}, {"data", {{"type", "agent_ping"}}}});
    ASSERT_TRUE(test::waitUntil([&] { return posted == 1; }));
    // The condition can't become true, so this simply lets 100 ms pass. A wrongly shown second
    // notice gets time to raise the count; without the pause the next check could pass too early.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(posted, 1) << "only the second frame is a notification";
    EXPECT_FALSE(service.dataForToast("p1")) << "nothing kept for a click that cannot come";
}

// A settled approval is never shown, whatever it carries; a frame whose texts travel only in its
// data shows them.
TEST_F(DesktopFrames, SilenceAndTheDataTextsFollowOneRule) {
    // Title and body are both filled in, so the type alone has to silence this frame.
    frame({{"id", "c1"}, {"title", "Approval settled"}, {"body", "on your phone"}, {"data", {{"type", "approval_closed"}}}});
    frame({{"id", "d1"}, {"data", {{"type", "reminder"}, {"title", "Stretch"}, {"body", "Ten minutes, then back"}}}});
    // Blank text in both places leaves nothing to show, so this frame must not add to the count.
    frame({{"id", "d2"}, {"title", " "}, {"data", {{"type", "reminder"}, {"title", " "}, {"body", " "}}}});
    // Waiting for at least one, not exactly one, leaves an excess to the equality check below,
    // which reports the actual number.
    ASSERT_TRUE(test::waitUntil([&] { return posted >= 1; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(posted, 1);
    const Json shown = dunst.closeAllAndReadHistory();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], "Stretch");
    EXPECT_EQ(shown[0]["body"], "Ten minutes, then back");
}

TEST_F(DesktopFrames, EachFrameShowsOnceAndItsClickCarriesItsData) {
    const Json data{{"type", "agent_ping"}, {"conversationId", "c1"}, {"senderName", "Ava"}};
    frame({{"id", "f1"}, {"title", " Done "}, {"body", "The report is ready."}, {"data", data}});
    frame({{"id", "f1"}, {"title", "Done"}, {"body", "again"}, {"data", data}});
    frame({{"id", "f2"}, {"title", "  "}, {"body", " "}});
    // The blank f2 showed nothing but still used up its id, so this later frame counts as a
    // duplicate despite having text.
    frame({{"id", "f2"}, {"title", "late"}, {"body", "same id as the blank one"}});
    ASSERT_TRUE(test::waitUntil([&] { return posted == 1; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(service.dataForToast("f1"), data);

    dunst.clickNewest();
    ASSERT_TRUE(test::waitUntil([&] { return !taps.isEmpty(); }));
    // Clicking the notice itself, not a button, arrives as an empty action id, with the frame's
    // data returned unchanged as payload.
    EXPECT_EQ(taps[0].actionId, "");
    EXPECT_EQ(taps[0].payload, data);

    const Json shown = dunst.closeAllAndReadHistory();
    ASSERT_EQ(shown.size(), 1u);
    // The title is trimmed and the sender's name from the data is appended. The body below is the
    // first frame's, not "again".
    EXPECT_EQ(shown[0]["summary"], "Done — Ava");
    EXPECT_EQ(shown[0]["body"], "The report is ready.");
}

TEST_F(DesktopFrames, ThinkingReplacesItselfAndPicturesComeOnlyOverHttps) {
    test::FakeServer site;
    runTask(service.showThinking(site.url("/face.png").toString(), QString(200, 'x'), std::nullopt));
    // A server id of 0 means none is known for the key yet, so a nonzero one shows dunst has
    // accepted the first notice.
    ASSERT_TRUE(test::waitUntil([&] { return notifier->serverIdOf(DesktopNotificationService::ThinkingId) != 0; }));
    const quint32 first = notifier->serverIdOf(DesktopNotificationService::ThinkingId);
    runTask(service.showThinking(std::nullopt, "second", QString("Ava")));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // The same server id after the second call means dunst replaced the notice in place; the
    // single history entry below confirms it.
    EXPECT_EQ(notifier->serverIdOf(DesktopNotificationService::ThinkingId), first);
    EXPECT_TRUE(site.requests().isEmpty()) << "plain http is never fetched";
    const Json shown = dunst.closeAllAndReadHistory();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], "Ava");
    EXPECT_EQ(shown[0]["body"], "second");
}

TEST(DesktopIcons, PicturesAreKeptInAPrivateFolderAndNeverThroughALink) {
    test::TempHome home;
    const QString folder = home.path() + QStringLiteral("/icons");
    // Someone else's link where the folder should be: nothing is written through it.
    QDir().mkpath(home.path() + QStringLiteral("/elsewhere"));
    QFile::link(home.path() + QStringLiteral("/elsewhere"), folder);
    DesktopNotificationService linked(folder);
    // The refusal comes back as an empty result, and the link's target must stay empty as well.
    EXPECT_EQ(runTask(linked.assistantIconFile(QString("https://example.invalid/a.png"))), std::nullopt);
    EXPECT_TRUE(QDir(home.path() + QStringLiteral("/elsewhere")).isEmpty());

    // Removing the path deletes the link itself, not the folder it points to, so the second
    // service starts with nothing there.
    QFile::remove(folder);
    DesktopNotificationService service(folder);
    (void)runTask(service.assistantIconFile(QString("https://example.invalid/a.png")));
    const QFileInfo info(folder);
    ASSERT_TRUE(info.isDir());
    // Names under .invalid never resolve, so the download cannot succeed, yet the folder has to
    // exist already with its restricted permissions. The mask picks out group read, other read and
    // other write, and each must be off.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
}

} // namespace

// A device ask's notice stays on screen while the ask waits, and goes once it is settled,
// whichever computer answered it.
TEST_F(DesktopFrames, ADeviceAsksNoticeStaysUntilTheAskIsSettled) {
    // Asks dunst for its own count, trimmed of the trailing newline and compared as text.
    const auto displayed = [&] { return dunst.dunstctl({"count", "displayed"}).trimmed(); };
    // The device_approval_id ties this notice to the ask; f10 has none and serves as the control
    // that must stay.
    frame({{"id", "f9"}, {"title", "Delete files?"}, {"body", "Nova"}, {"data", {{"type", "agent_ping"}, {"device_approval_id", "ask1"}}}});
    frame({{"id", "f10"}, {"title", "Done"}, {"body", "The report is ready."}, {"data", {{"type", "agent_ping"}}}});
    ASSERT_TRUE(test::waitUntil([&] { return posted == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return displayed() == "2"; })) << displayed().toStdString();

    service.asksPending({});
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(displayed(), "2") << "an ask not yet seen pending may still be on its way";
    // Listing ask1 once marks it as seen pending. Its absence from the next list then reads as
    // settled, and that closes the notice, so both calls are needed in this order.
    service.asksPending({"ask1"});
    service.asksPending({});
    EXPECT_TRUE(test::waitUntil([&] { return displayed() == "1"; })) << "answered: its notice goes, the other stays";

    // Only the ask is urgent: a notification server keeps it until it is closed, not a few seconds.
    EXPECT_EQ(DesktopNotificationService::urgencyFor(Json{{"device_approval_id", "ask1"}}), platform::DesktopNotifier::Urgency::critical);
    EXPECT_EQ(DesktopNotificationService::urgencyFor(Json{{"type", "agent_ping"}}), platform::DesktopNotifier::Urgency::normal);
}

// A button picked from the server's menu reaches the app and takes its notice off the screen,
// even one the server keeps until it is closed: it is not left showing until it expires.
TEST_F(DesktopFrames, ANoticeAnsweredByItsButtonIsClosed) {
    const auto displayed = [&] { return dunst.dunstctl({"count", "displayed"}).trimmed(); };
    platform::DesktopNotifier::Notification n;
    // The key is the caller's own number for the notice; serverIdOf maps it to the id dunst
    // assigned.
    n.key = 4242;
    n.title = "Send the draft?";
    n.body = "To Ava";
    n.actions = {{"send_now", "Send it now"}, {"tomorrow", "Tomorrow"}};
    n.urgency = platform::DesktopNotifier::Urgency::critical;
    notifier->show(n);
    ASSERT_TRUE(test::waitUntil([&] { return displayed() == "1"; })) << displayed().toStdString();

    // The menu is picked by label, while the tap below must carry the matching id: "Send it now"
    // comes back as "send_now".
    const QStringList offered = dunst.pickFromMenu("Send it now");
    ASSERT_FALSE(offered.isEmpty()) << "dunst offered no menu";
    ASSERT_TRUE(test::waitUntil([&] { return !taps.isEmpty(); }));
    EXPECT_EQ(taps[0].actionId, "send_now");
    EXPECT_TRUE(test::waitUntil([&] { return displayed() == "0"; })) << "still showing: " << displayed().toStdString();
    // Closing must also drop the key's mapping, so the lookup returns 0 again.
    EXPECT_EQ(notifier->serverIdOf(4242), 0u);
}
