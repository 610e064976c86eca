/*
 * Tests the notification history in two layers. The first tests call the rules directly: which
 * buttons a notification offers, whether it has been answered, and how ages, countdowns and daily
 * limits are worded. The screen tests run the controller against a fake server and cloud whose
 * replies the fixture sets before a controller is made, and they move a manual clock to drive
 * status polling and the countdown. Messages to the user are read from the navigator's snackbar,
 * so the fixture installs its own navigator as the shared instance. The last test draws the whole
 * screen.
 */
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/notifications/notification_history_controller.h"
#include "features/notifications/notification_history_rules.h"
#include "gallery.h"
#include "services/location/location_service.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using test::waitUntil;
using namespace std::chrono_literals;
using HistoryRules = NotificationHistoryRules;

namespace {

QStringList labelsOf(const QList<NotificationActionModel> &actions) {
    QStringList out;
    for (const auto &a : actions) out << a.label;
    return out;
}

TEST(NotificationHistoryRulesTest, ActionsComeFromTheFirstSourceThatHasSome) {
    // The entry with a numeric id and no label and the bare string x are skipped without spoiling
    // the rest, so A and B remain.
    EXPECT_EQ(labelsOf(HistoryRules::extractActions({{"actions", {{{"id", "a"}, {"label", "A"}}, {{"id", 3}}, "x", {{"id", "b"}, {"label", "B"}}}}})),
              (QStringList{"A", "B"}));
    // Here the envelope is a JSON string that has to be parsed first; the broken string at the end
    // of this test yields no actions instead of an exception.
    EXPECT_EQ(labelsOf(HistoryRules::extractActions({{"interactive", R"({"actions":[{"id":"i","label":"From envelope"}]})"}})),
              QStringList{"From envelope"});
    EXPECT_EQ(labelsOf(HistoryRules::extractActions({{"additional_data", {{"interactive", {{"actions", {{{"label", "Extra"}}}}}}}}})),
              QStringList{"Extra"});
    // Bare ids get a label made from the id: send_now is split at the underscore and capitalised
    // to Send Now, and the blank id is dropped.
    EXPECT_EQ(labelsOf(HistoryRules::extractActions({{"actions_offered", {"approve", "send_now", " "}}})),
              (QStringList{"Approve", "Send Now"}));
    EXPECT_TRUE(HistoryRules::extractActions({{"interactive", "{broken"}}).isEmpty());
}

TEST(NotificationHistoryRulesTest, AnswersHideTheButtonsExceptOpensAndLinks) {
    const auto actions = HistoryRules::extractActions({{"actions_offered", {"approve", "open_chat"}}});
    // An empty id, opened and the identifier Apple's notification framework uses for a plain tap
    // mean the notification was opened, not answered. open_chat is offered here but leaves the
    // buttons up; something_else counts as an answer although it was not offered.
    const struct {
        QString actionId;
        bool answered;
    } cases[] = {{"", false}, {"opened", false}, {"com.apple.UNNotificationDefaultActionIdentifier", false},
                 {"approve", true}, {"open_chat", false}, {"something_else", true}};
    for (const auto &c : cases) EXPECT_EQ(HistoryRules::isAnswered(c.actionId, actions), c.answered) << c.actionId.toStdString();
}

TEST(NotificationHistoryRulesTest, BadgesAgesAndCountdowns) {
    // With action_taken the action id picks the wording: approve gives Approved, and the unknown
    // zap falls back to Action Taken. An unknown status reads as Sent.
    EXPECT_EQ(HistoryRules::statusMeta("action_taken", "approve").label, "Approved");
    EXPECT_EQ(HistoryRules::statusMeta("action_taken", "zap").label, "Action Taken");
    EXPECT_EQ(HistoryRules::statusMeta("clicked", "").label, "Opened");
    EXPECT_EQ(HistoryRules::statusMeta("whatever", "").label, "Sent");

    // Noon keeps the date stable: eight days of seconds back is 12 March even if a clock change
    // shifts the result by an hour. The timestamps go out in UTC, so formatTime has to bring them
    // back to local time.
    const QDateTime now = QDateTime::fromString("2026-03-20T12:00:00", Qt::ISODate);  // local time
    auto ago = [&](qint64 secs) { return now.addSecs(-secs).toUTC().toString(Qt::ISODateWithMs); };
    EXPECT_EQ(HistoryRules::formatTime(ago(0), now), "just now");
    EXPECT_EQ(HistoryRules::formatTime(ago(59), now), "just now");
    EXPECT_EQ(HistoryRules::formatTime(ago(-30), now), "just now");
    EXPECT_EQ(HistoryRules::formatTime(ago(60), now), "1m ago");
    EXPECT_EQ(HistoryRules::formatTime(ago(5 * 60), now), "5m ago");
    // Ages round down: 90 minutes is one hour.
    EXPECT_EQ(HistoryRules::formatTime(ago(90 * 60), now), "1h ago");
    EXPECT_EQ(HistoryRules::formatTime(ago(3 * 86400), now), "3d ago");
    EXPECT_EQ(HistoryRules::formatTime(ago(8 * 86400), now), "3/12");
    EXPECT_EQ(HistoryRules::formatTime("yesterday", now), "");

    // Minutes round to the nearest: 95 s is 1.58 and reads as 2, 3569 s is 59.48 and reads as 59,
    // while 3570 s is 59.5 and moves on to hours. One hour holds up to 7199 s; from 7200 s hours
    // round too, so 9000 s, or 2.5, reads as 3.
    const struct {
        qint64 seconds;
        QString text;
    } countdowns[] = {{0, "any moment now"}, {29, "under a minute"}, {55, "~1 min"}, {125, "~2 min"}, {95, "~2 min"},
                      {3569, "~59 min"}, {3570, "~1 hour"}, {7199, "~1 hour"}, {7200, "~2 hours"}, {9000, "~3 hours"}};
    for (const auto &c : countdowns) EXPECT_EQ(HistoryRules::humanCountdown(c.seconds), c.text) << c.seconds;
    // Takes the seconds already passed off the server's figure and drops the fraction: 125.9 less
    // 30 gives 95. An overdue check stops at 0, and having no status gives no value, which differs
    // from 0.
    EXPECT_EQ(HistoryRules::liveNextCheckSeconds(Json{{"next_check_seconds", 125.9}}, 30), 95);
    EXPECT_EQ(HistoryRules::liveNextCheckSeconds(Json{{"next_check_seconds", 20}}, 30), 0);
    EXPECT_EQ(HistoryRules::liveNextCheckSeconds(std::nullopt, 0), std::nullopt);

    // Three scales meet here. A stored 0 means unlimited and becomes -1, which the slider shows as
    // position 11, one past the cap of 10. So a stored 15 is cut to 10, and a slider at 10.6
    // rounds to 11 and comes back as -1.
    EXPECT_EQ(HistoryRules::limitFromStored(15), 10);
    EXPECT_EQ(HistoryRules::limitFromStored(0), -1);
    EXPECT_EQ(HistoryRules::sliderFromLimit(-1), 11);
    EXPECT_EQ(HistoryRules::limitFromSlider(10.6), -1);
    EXPECT_EQ(HistoryRules::limitPill(-1), "∞ unlimited");
    EXPECT_EQ(HistoryRules::limitPill(3), "3 / day");

    // Title and body are compared without case or outer spaces, and the date counts too: the first
    // two are the same notification, the third has another date and stays.
    EXPECT_EQ(HistoryRules::withoutDuplicates({{{"title", " Hi "}, {"body", "Yo"}, {"date", "d1"}},
                                        {{"title", "hi"}, {"body", " YO"}, {"date", "d1"}},
                                        {{"title", "hi"}, {"body", "yo"}, {"date", "d2"}}})
                  .size(),
              2);
}

// The screen against the fake product server, signed in as u1.
class NotificationHistoryScreenTest : public test::SignedInCloudTest {
protected:
    platform::Navigator navigator{platform::Registry::instance()};
    NotificationHistoryScreenTest() {
        // Set before a controller exists, since the controller's messages are shown through the
        // shared navigator.
        platform::Navigator::setInstance(&navigator);
        signIn("u1");
        // Taken from the test's clock, so the age reads just now whatever the real time is.
        const QString now = clock->now().toDateTime().toString(Qt::ISODateWithMs);
        server.on("GET", "/api/v1/notifications/history-feed/u1")
            .replyJson(200, {{"notifications",
                              {{{"notification_id", "n1"}, {"title", "Report ready"}, {"body", "All three invoices are paid. Want me to file them?"},
                                {"status", "sent"}, {"sent_at", toStd(now)}, {"actions_offered", {"approve", "reject", "snooze", "dismiss"}}},
                               {{"notification_id", "n2"}, {"title", "Drink some water"}, {"body", "It's been three hours."},
                                {"status", "action_taken"}, {"action_id", "reply_input"}, {"sent_at", toStd(now)}}}}});
        server.on("GET", "/api/v1/notifications/preferences/u1")
            .replyJson(200, {{"success", true}, {"preferences", {{"daily_limit", 0}, {"check_in_preference", "often"}, {"custom_prompt", "Hydration"}}}});
        server.on("GET", "/api/v1/notifications/agent-status/u1")
            .replyJson(200, {{"state", "resting"}, {"headline", "Taking a breather"}, {"next_check_seconds", 125}, {"reason", "You were focused."}});
    }
    // Clears the shared pointer before the navigator member is destroyed.
    ~NotificationHistoryScreenTest() override { platform::Navigator::setInstance(nullptr); }
};

TEST_F(NotificationHistoryScreenTest, LoadsTheListPreferencesAndStatus) {
    NotificationHistoryController controller;
    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.loading() && !controller.preferencesLoading() && controller.hasStatus(); }));
    ASSERT_EQ(controller.entries()->rowCount(), 2);
    const QVariantMap first = static_cast<platform::KeyedListModelBase *>(controller.entries())->get(0);
    EXPECT_EQ(first["statusLabel"], "Sent");
    EXPECT_EQ(first["age"], "just now");
    EXPECT_EQ(first["actions"].toList().size(), 3) << "at most three buttons";
    EXPECT_TRUE(static_cast<platform::KeyedListModelBase *>(controller.entries())->get(1)["actions"].toList().isEmpty());
    EXPECT_EQ(controller.limitPill(), "∞ unlimited");
    EXPECT_EQ(controller.sliderValue(), 11);
    EXPECT_EQ(controller.checkInPreference(), "often");
    EXPECT_EQ(controller.statusPill(), "~2 min");
    EXPECT_EQ(controller.statusDetail(), "I'll check in again in ~2 min.");
    // A failed status request keeps the last card, which counts down.
    server.on("GET", "/api/v1/notifications/agent-status/u1").reply(404, R"({"detail":"none"})");
    // 95 of the 125 seconds remain, 1.58 minutes, so the pill still says 2. After 40 more, 55
    // remain and it says 1. The count runs from the last good reply; the 404 neither clears nor
    // restarts it.
    advance(30s);
    EXPECT_EQ(controller.statusPill(), "~2 min");
    advance(40s);
    settle();
    EXPECT_EQ(controller.statusPill(), "~1 min");

    // Saving sends the screen's values; the server's answer picks the snackbar.
    server.on("POST", "/api/v1/notifications/preferences").replyJson(200, {{"success", true}});
    controller.moveSlider(4);
    controller.chooseCheckIn("rarely");
    controller.setFocusArea("  Water  ");
    runTask(controller.savePreferences());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/preferences").last().json(),
              (Json{{"user_id", "u1"}, {"daily_limit", 4}, {"custom_prompt", "Water"}, {"check_in_preference", "rarely"}}));
    EXPECT_EQ(navigator.snackbar().title(), "Saved");
    EXPECT_EQ(navigator.snackbar().text(), "Preferences updated");
    server.on("POST", "/api/v1/notifications/preferences").reply(500, "{}");
    runTask(controller.savePreferences());
    EXPECT_EQ(navigator.snackbar().text(), "Failed to save");
}

// Minimised (or hidden in the tray), the screen neither asks for the status nor counts it down.
TEST_F(NotificationHistoryScreenTest, TheStatusIsAskedForAndCountsDownOnlyInTheForeground) {
    // Emits the signal by hand; QGuiApplication's own applicationState() does not change, so a
    // listener has to use the state passed with the signal.
    const auto report = [](Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); };
    report(Qt::ApplicationActive);
    NotificationHistoryController controller;
    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.hasStatus(); }));
    const qsizetype asked = server.requestsTo("GET", "/api/v1/notifications/agent-status/u1").size();
    int redraws = 0;
    QObject::connect(&controller, &NotificationHistoryController::statusChanged, [&] { ++redraws; });

    const auto statusRequests = [&] { return server.requestsTo("GET", "/api/v1/notifications/agent-status/u1").size(); };
    report(Qt::ApplicationHidden);
    // Long enough for a status tick to come due while hidden. A request made here would push the
    // total below to asked + 2.
    advance(46s);
    settle();
    EXPECT_EQ(redraws, 0);

    // Another window in front still counts as shown. One request in all: the hidden tick made none.
    report(Qt::ApplicationInactive);
    advance(45s);
    ASSERT_TRUE(test::waitUntil([&] { return statusRequests() > asked; }));
    settle();
    EXPECT_EQ(statusRequests(), asked + 1);
    EXPECT_GT(redraws, 0);
    // The application object is shared by the whole test program, so the last state reported is
    // put back to active.
    report(Qt::ApplicationActive);
}

// A pull reloads all three and holds its indicator until the last of them has answered.
TEST_F(NotificationHistoryScreenTest, APullRefreshesAllThreeAndThenReleasesItsIndicator) {
    NotificationHistoryController controller;
    ASSERT_FALSE(controller.refreshing());
    // start() is not called: refresh() alone begins the loads, and the flag is up as soon as it
    // returns.
    controller.refresh();
    EXPECT_TRUE(controller.refreshing());
    ASSERT_TRUE(test::waitUntil([&] { return !controller.refreshing(); }));
    EXPECT_FALSE(controller.loading());
    EXPECT_FALSE(controller.preferencesLoading());
    EXPECT_TRUE(controller.hasStatus()) << "released only after the status came back";
    EXPECT_EQ(controller.entries()->rowCount(), 2);
}

TEST_F(NotificationHistoryScreenTest, AFeedThatIsNotAListIsAnError) {
    // A text where the list belongs is an error, but an answer without the key counts as an empty
    // feed and also clears the earlier error text.
    server.on("GET", "/api/v1/notifications/history-feed/u1").replyJson(200, {{"notifications", "nope"}});
    NotificationHistoryController controller;
    runTask(controller.loadHistory());
    EXPECT_EQ(controller.errorText(), "Unable to fetch notification history");
    server.on("GET", "/api/v1/notifications/history-feed/u1").replyJson(200, Json::object());
    runTask(controller.loadHistory());
    EXPECT_EQ(controller.errorText(), "");
    EXPECT_EQ(controller.entries()->rowCount(), 0);
}

// A wipe that fails part way says so, instead of counting what it got to as a success.
TEST_F(NotificationHistoryScreenTest, AFailedWipeReadsAsAFailure) {
    NotificationHistoryController controller;
    runTask(controller.wipeTrail());
    EXPECT_EQ(navigator.snackbar().title(), "Deleted");
    EXPECT_EQ(navigator.snackbar().text(), "There was nothing stored.");

    admin.set("users/u1/location_trail/2026-03-01", platform::cloud::CloudMap::fromJson({{"n", 1}}));
    admin.set("users/u1/location_trail/2026-03-02", platform::cloud::CloudMap::fromJson({{"n", 2}}));
    // Fails the deletion of the second day, so the first day is already gone when the wipe stops.
    admin.failNext(test::CloudOp::Delete, "users/u1/location_trail/2026-03-02", "unavailable");
    runTask(controller.wipeTrail());
    EXPECT_EQ(navigator.snackbar().title(), "Error");
    EXPECT_EQ(navigator.snackbar().text(), "Removed 1 days, then the rest could not be deleted.");
    EXPECT_FALSE(controller.wiping());

    // The failure was set for one call, so this run removes the day left over. The count covers
    // this run, not the two together.
    runTask(controller.wipeTrail());
    EXPECT_EQ(navigator.snackbar().text(), "Removed 1 days.");

    controller.chooseLocation("off");
    settle();
    EXPECT_EQ(LocationService::getConsent(), LocationConsent::off);
    EXPECT_EQ(controller.locationDescription(), "I won't ask where you are, and I won't guess.");
}

TEST_F(NotificationHistoryScreenTest, Gallery) {
    test::renderGalleryBoth("features/notifications/NotificationHistoryScreen.qml", "notification-history", {},
                            [](test::QmlHarness &h) {
                                h.window()->resize(900, 900);
                                qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(900, 900));
                                // The screen makes its own controller, so it is looked up by
                                // object name and waited on until its three loads are done.
                                auto *controller = h.find<NotificationHistoryController>("notificationHistoryController");
                                ASSERT_TRUE(controller);
                                ASSERT_TRUE(test::waitUntil([&] {
                                    return !controller->loading() && !controller->preferencesLoading() && controller->hasStatus();
                                }));
                                controller->toggleSection();
                                h.waitForFrames(3);
                                // The card's object name ends in the row's value for the first
                                // custom role, Qt::UserRole + 1.
                                EXPECT_TRUE(h.find<QQuickItem>("notificationCard_" + controller->entries()->index(0).data(Qt::UserRole + 1).toString()));
                                EXPECT_TRUE(h.find<QQuickItem>("saveNotificationSettings"));
                                // The fixed quiet hours are said on the page, and nothing speaks of a phone.
                                auto *quiet = h.find<QQuickItem>("quietHours");
                                ASSERT_TRUE(quiet && quiet->isVisible());
                                EXPECT_TRUE(controller->quietHoursDescription().startsWith("From 22:00 to 07:00"));
                                for (const char *consent : {"precise", "approximate", "off"})
                                    EXPECT_FALSE(NotificationHistoryController::locationDescriptionFor(consent).contains("phone")) << consent;
                                auto *place = h.find<QQuickItem>("setPlace");
                                ASSERT_TRUE(place && place->isVisible()) << "a place to set where no location service answers";
                                // Invokes submitted directly instead of typing. The outer spaces
                                // are gone by the time the place is read back from the service and
                                // the controller.
                                QMetaObject::invokeMethod(place, "submitted", Q_ARG(QString, QStringLiteral(" Porto ")));
                                EXPECT_EQ(LocationService::setPlace(), "Porto");
                                EXPECT_EQ(controller->setPlace(), "Porto");
                            });
}

} // namespace
