/*
 * Renders the settings pages in QML for a signed-in account on fake servers, and checks what they
 * show and how they react to keys and screen readers. Gallery pages are drawn through
 * renderGalleryBoth with checks in a callback, while layout, focus and accessibility tests load
 * SettingsView.qml straight into a QmlHarness. Replies are registered before a page is drawn,
 * because it asks for its data as it loads. Content that arrives later is awaited through a named
 * item becoming visible.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <algorithm>
#include <QQuickItem>
#include <QQuickWindow>
#include "services/update/update_service.h"
#include "base/config/env_config.h"
#include "shell/shell_controller.h"
#include "gallery.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class SettingsGallery : public SignedInCloudTest {};

TEST_F(SettingsGallery, TheSettingsPageAndTheAccountPageWithItsStorage) {
    authAdmin.createEmailUser("ann@example.com", "secret-pass");
    // Signed in and settled before any page is drawn, so the account page finds a user to show.
    runTask(project.auth().signInWithEmailAndPassword("ann@example.com", "secret-pass"));
    settle();
    // The figures agree with each other: 500, 150, 40 and 10 MB of 1048576 bytes make the 700 MB
    // billed, and quota less billed is the available amount. The account page has to show this as
    // "700.0 MB".
    server.on("GET", "/api/v2/storage/usage")
        .reply(200, R"({"success":true,"usage":{"billed_bytes":734003200,"quota_bytes":5368709120,"available_bytes":4634705920,
            "trashed_bytes":0,"over_quota":false,"soft_limit_reached":false,"message":"",
            "by_category":{"video":524288000,"image":157286400,"audio":41943040,"document":10485760}}})");

    auto &shell = DesktopShellController::ensureRegistered();
    // The shell is sent to settings before the gallery is drawn, so the page is already the
    // current one in the first frame.
    shell.go(ZqDest::settings);
    renderGalleryBoth(testQmlPage("shell", "ShellGallery.qml"), "settings-page", {}, [&](QmlHarness &h) {
        h.waitForFrames(3);
        ASSERT_TRUE(h.find<QQuickItem>("settingsView"));
        for (const char *row : {"settingsMyAccount", "settingsConnections", "settingsAppearance", "settingsTheme", "settingsLogout"})
            EXPECT_TRUE(h.find<QQuickItem>(row)) << row;
        EXPECT_TRUE(h.find<QQuickItem>("brightnessChip_system"));
    });
    renderGalleryBoth(testQmlPage("features/settings", "AccountGallery.qml"), "account-page", {}, [&](QmlHarness &h) {
        // The storage figures come from a request, so their text is read only once the content is
        // visible.
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("storageContent")->isVisible(); }));
        h.waitForFrames(3);
        EXPECT_EQ(h.find<QQuickItem>("loginValue_1")->property("text").toString(), "ann@example.com");
        EXPECT_EQ(h.find<QQuickItem>("storageUsed")->property("text").toString(), "700.0 MB");
    });
}

// The update card heads the page, and takes no space without an update service.
TEST_F(SettingsGallery, TheUpdateCardHeadsThePageWhenThereIsAnUpdateService) {
    // Without the service first, then with it. The registry is shared by the whole process, so the
    // service has to be absent at the start of the first round.
    for (const bool withService : {false, true}) {
        // Put in before the view is loaded, so that the card finds it while being created.
        if (withService) platform::Registry::instance().put(std::make_shared<UpdateService>());
        QmlHarness h;
        ASSERT_TRUE(h.load("SettingsView.qml", {{"width", 900}, {"height", 700}})) << h.errors().join('\n').toStdString();
        h.waitForFrames(2);
        // The card item exists in both rounds; only its visibility depends on the service.
        auto *card = h.find<QQuickItem>("app_update_card");
        ASSERT_TRUE(card) << withService;
        EXPECT_EQ(card->isVisible(), withService);
        if (withService) {
            EXPECT_EQ(h.find<QQuickItem>("update_line")->property("text").toString(), QString("version ") + UpdateService::CurrentVersion);
            // A "Check" only where a feed is published for this computer.
            EXPECT_EQ(h.find<QQuickItem>("update_check")->isVisible(), UpdateService::to().hasFeed());
            // Taken out again, or the tests that follow would find an update service they did not
            // ask for.
            platform::Registry::instance().remove<UpdateService>();
        }
    }
}

// Appearance and Theme are radio groups: the arrows go round their choices and take each.
TEST_F(SettingsGallery, TheArrowsGoRoundAppearanceAndThemeTakingEachChoice) {
    QmlHarness h;
    ASSERT_TRUE(h.load("SettingsView.qml", {{"width", 900}, {"height", 700}})) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    // sendEvent delivers at once, so focus and choice can be checked on the next line without
    // waiting. The release is sent too, so that no key stays held between steps.
    const auto press = [&](Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier), up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window(), &down);
        QCoreApplication::sendEvent(h.window(), &up);
    };
    // Focus belongs to the item in the chip's press property, not to the chip itself, so the focus
    // checks go through this.
    const auto pressOf = [&](const char *chip) { return h.find<QQuickItem>(chip)->property("press").value<QQuickItem *>(); };
    const auto chosen = [&](const char *chip) { return h.find<QQuickItem>(chip)->property("chosen").toBool(); };
    struct Group { std::vector<const char *> chips; };
    for (const Group &group : {Group{{"brightnessChip_dark", "brightnessChip_light", "brightnessChip_system"}},
                               Group{{"themeSwatch_0", "themeSwatch_1", "themeSwatch_2"}}}) {
        // In the order they are drawn, whichever comes first.
        std::vector<const char *> order = group.chips;
        // Sorted by horizontal position in the scene, so the test follows what is on screen and
        // does not depend on the order of the names above.
        std::sort(order.begin(), order.end(), [&](const char *a, const char *b) {
            return h.find<QQuickItem>(a)->mapToScene({0, 0}).x() < h.find<QQuickItem>(b)->mapToScene({0, 0}).x();
        });
        // Remembers the choice in force before any key is pressed, or end() if none is. The loop
        // after the Left check presses Right until it is chosen again, at most once for each chip.
        const auto was = std::find_if(order.begin(), order.end(), [&](const char *chip) { return chosen(chip); });
        QQuickItem *first = pressOf(order.front());
        ASSERT_TRUE(first);
        first->forceActiveFocus(Qt::TabFocusReason);
        // With three chips, step 1 expects the second, step 2 the third, and step 3 the first
        // again, as 3 % 3 is 0. The last step is the one that proves the wrap.
        for (std::size_t step = 1; step <= order.size(); ++step) {
            press(Qt::Key_Right);
            const char *now = order[step % order.size()];
            EXPECT_TRUE(pressOf(now)->hasActiveFocus()) << "Right does not reach " << now;
            EXPECT_TRUE(chosen(now)) << "Right reaches " << now << " without taking it";
        }
        // The loop above ended on the first chip, so one press of Left has to land on the last.
        press(Qt::Key_Left);
        EXPECT_TRUE(chosen(order.back())) << "Left does not go back round";
        // The app's look as it was, for the tests after this one.
        for (std::size_t i = 0; was != order.end() && !chosen(*was) && i < order.size(); ++i) press(Qt::Key_Right);
    }
}

// The log-out confirmation is a dialog in the middle of a desktop-wide window, clear of its
// edges, and a bottom sheet only in a narrow one.
TEST_F(SettingsGallery, TheLogoutSheetIsADialogInAWideWindowAndASheetInANarrowOne) {
    // One width on each side of the point where the layout changes. The height is 700 in both,
    // which the limits below are counted from.
    for (const int width : {900, 520}) {
        QmlHarness h;
        ASSERT_TRUE(h.load("SettingsView.qml", {{"width", width}, {"height", 700}})) << h.errors().join('\n').toStdString();
        h.waitForFrames(2);
        QObject *sheet = h.findObject("logoutSheet");
        ASSERT_TRUE(sheet);
        QMetaObject::invokeMethod(sheet, "open");
        // Measured only once the sheet reports itself opened, so that y is its resting place and
        // not a point on the way in.
        ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
        h.waitForFrames(2);
        const qreal y = sheet->property("y").toReal(), height = sheet->property("height").toReal();
        const qreal sheetWidth = sheet->property("width").toReal();
        if (width == 900) {
            EXPECT_GE(y, 24) << "clear of the top edge";
            EXPECT_LE(y + height, 700 - 24) << "clear of the bottom edge";
            // The window's middle is 350. One pixel is allowed for rounding: a sheet 301 high
            // placed at 200 has its middle at 350.5.
            EXPECT_NEAR(y + height / 2, 350, 1) << "in the middle";
            EXPECT_LE(sheetWidth, 480);
        } else {
            // In the narrow window the sheet ends exactly at the bottom and fills the whole width,
            // with no cap at 480.
            EXPECT_EQ(y + height, 700) << "on the bottom edge";
            EXPECT_EQ(sheetWidth, 520);
        }
    }
}

// The log-out confirmation by the keyboard alone: Return on the row opens it with the keyboard
// inside, Tab and Shift+Tab go round its two buttons in the order drawn, Return presses the one
// it is on, and Escape or "Don't log out" gives the keyboard back to the row.
TEST_F(SettingsGallery, TheLogoutSheetIsAnsweredByTheKeyboard) {
    QmlHarness h;
    ASSERT_TRUE(h.load("SettingsView.qml", {{"width", 900}, {"height", 700}})) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    QQuickWindow *window = h.window();
    auto *row = h.find<QQuickItem>("settingsLogout");
    ASSERT_TRUE(row && window);
    QQuickItem *rowSurface = nullptr;
    // The row does not take the focus itself; a direct child of it does. That child is found by
    // name here, and it is also where the keyboard has to return.
    for (QQuickItem *child : row->childItems())
        if (child->objectName() == u"zqHoverable") rowSurface = child;
    ASSERT_TRUE(rowSurface);
    QObject *sheet = h.findObject("logoutSheet");
    // Used in the failure texts too, so it has to give a name even when nothing has the focus.
    const auto focusedName = [&] {
        QQuickItem *at = window->activeFocusItem();
        return at ? at->objectName() : QStringLiteral("(none)");
    };
    // The two rounds differ only in the last key. They share one window, so the second also shows
    // that the sheet opens properly a second time.
    for (const bool byEscape : {false, true}) {
        rowSurface->forceActiveFocus(Qt::TabFocusReason);
        keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
        // Focus may move in a little after the sheet has opened, so it is waited for before the
        // first Tab.
        ASSERT_TRUE(waitUntil([&] { return focusedName() == u"logoutConfirm"; })) << "on " << focusedName().toStdString();
        keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(focusedName(), "logoutCancel");
        keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(focusedName(), "logoutConfirm") << "Tab goes round the sheet's buttons";
        // From logoutConfirm, Shift+Tab goes round backwards to logoutCancel. The round has to end
        // there: the Return below presses the focused button, and on logoutConfirm it would log
        // out.
        keyClick(window, Qt::Key_Backtab);
        EXPECT_EQ(focusedName(), "logoutCancel");
        if (byEscape) keyClick(window, Qt::Key_Escape);
        else keyClick(window, Qt::Key_Return);
        // Waits for the sheet to be gone from view, not just closing, before looking at where the
        // keyboard went.
        ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << "still open on " << focusedName().toStdString();
        EXPECT_TRUE(waitUntil([&] { return window->activeFocusItem() == rowSurface; })) << "the keyboard is on " << focusedName().toStdString();
    }
}

// One signed-in account serves all the pages drawn here, one after another. The URL override is a
// local of the test, so it holds for each of them and ends with the test.
TEST_F(SettingsGallery, StandingEarningsPhoneCallsAndHealth) {
    // The calls page asks the website; here it is the same fake server.
    EnvConfig::ScopedOverride both{server.baseUrl().toString(), server.baseUrl().toString()};
    authAdmin.createEmailUser("bo@example.com", "secret-pass");
    runTask(project.auth().signInWithEmailAndPassword("bo@example.com", "secret-pass"));
    settle();
    // location_sharing is off, which is what makes standingLocationOff visible below. The second
    // avatar has no journal days and the second marker has an empty detail, so the page is also
    // drawn with gaps in its data.
    server.on("GET", "/api/v1/reach/me").reply(200, R"({"real_person":{"status":"building","location_sharing":"off"},
        "phones":[{"platform":"ios","status":"building","lived_days_30":9,"markers":{"lived_days":true}}],
        "avatars":[{"avatar_id":"av1","journal_days_30":9,"level":"verified"},{"avatar_id":"av2","level":"new","limited":true}],
        "markers":[{"id":"lived_days","label":"Lived-in days","detail":"Days in the last 30 with location from this phone"},
                   {"id":"moves","label":"Daily moves","detail":""}]})");
    // Supplies the used and limit figures for posts and comments behind the standingAllowance
    // item.
    server.on("GET", "/api/v1/moderation/me").reply(200, R"({"state":"ok","level":"verified","allowance":{"post":{"used":1,"limit":3},"comment":{"used":0,"limit":10}}})");
    // The gallery file is shared by several pages, and the page property picks the one to draw.
    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "standing-page", {{"page", "standing"}}, [&](QmlHarness &h) {
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("standingContent")->isVisible(); }));
        h.waitForFrames(3);
        EXPECT_TRUE(h.find<QQuickItem>("standingLocationOff")->isVisible());
        EXPECT_TRUE(h.find<QQuickItem>("standingAllowance")->isVisible());
    });

    // Without an avatar the earnings page says so.
    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "earnings-page", {{"page", "earnings"}}, [&](QmlHarness &h) {
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("referralError")->isVisible(); }));
        h.waitForFrames(3);
    });

    // Has to be set before the calls page is drawn. The same address is given a 501 further down,
    // for the second drawing of that page.
    server.on("GET", "/api/calls/me").reply(200, R"({"has_number":true,"phone_masked":"+91 ••••• •3210","service":true,"promo":false,
        "texts":{"service":"Check-in calls from your companion","promo":"Calls about new features","notice":"Calls last a few minutes and you can stop them anytime.","version":"v1"}})");
    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "phone-calls-page", {{"page", "calls"}}, [&](QmlHarness &h) {
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("phoneNumberCard")->isVisible(); }));
        h.waitForFrames(3);
    });

    // A server that cannot call: the page gives its reason alone, with no retry and no promise
    // of calls or of a yes to give here.
    server.on("GET", "/api/calls/me").reply(501, R"({"detail":"Phone calls need the hosted calling service, which this computer does not run."})");
    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "phone-calls-not-served", {{"page", "calls"}}, [&](QmlHarness &h) {
        // The error item is what shows that the refusal has arrived. Checking the hidden items
        // earlier could pass just because nothing had loaded yet.
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("phoneCallsLoadError")->isVisible(); }));
        h.waitForFrames(3);
        EXPECT_FALSE(h.find<QQuickItem>("phoneCallsRetry")->isVisible());
        // Both texts have to exist and be hidden. The ASSERT keeps a renamed item from being taken
        // for a hidden one.
        for (const char *promise : {"phoneCallsIntro", "phoneCallsFooter"}) {
            auto *text = h.find<QQuickItem>(promise);
            ASSERT_TRUE(text) << promise;
            EXPECT_FALSE(text->isVisible()) << promise << ": " << text->property("text").toString().toStdString();
        }
    });

    renderGalleryBoth(testQmlPage("features/settings", "SettingsPagesGallery.qml"), "health-page", {{"page", "health"}}, [&](QmlHarness &h) {
        // With no connection, this notice is the state the page settles in, so the buttons are
        // checked only after it shows.
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("healthNotConnected")->isVisible(); }));
        h.waitForFrames(3);
        // No health store here: nothing to connect or refresh.
        EXPECT_FALSE(h.find<QQuickItem>("healthOpenConnect")->isVisible());
        EXPECT_FALSE(h.find<QQuickItem>("healthRefresh")->isVisible());
    });
}

} // namespace

namespace {

// What the settings page tells a screen reader: a row that only holds its control is no
// disabled button, the theme rows are groups of their choices, and the log-out sheet is named
// and says what it asks.
TEST_F(SettingsGallery, RowsAreReadByWhatTheyHoldAndTheLogoutSheetIsNamed) {
    QmlHarness h;
    ASSERT_TRUE(h.load("SettingsView.qml", {{"width", 900}, {"height", 700}})) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    QList<QAccessibleInterface *> nodes;
    // A std::function, because the walk calls itself. It follows the item tree and not the
    // accessibility tree, so each item is asked directly.
    const std::function<void(QQuickItem *)> walkItems = [&](QQuickItem *item) {
        // Items with no accessible interface, or not visible, are left out of the list, but their
        // children are still visited.
        if (QAccessibleInterface *n = QAccessible::queryAccessibleInterface(item); n && item->isVisible() && !n->state().invisible)
            nodes << n;
        for (QQuickItem *child : item->childItems()) walkItems(child);
    };
    walkItems(h.window()->contentItem());
    QStringList disabledButtons, groups, postReviews;
    for (QAccessibleInterface *n : nodes) {
        const QString name = n->text(QAccessible::Name);
        // Unnamed disabled buttons are passed over, so the check is about those that would be read
        // out by name.
        if (n->role() == QAccessible::Button && n->state().disabled && !name.isEmpty()) disabledButtons << name;
        if (n->role() == QAccessible::Grouping) groups << name;
        // Collected whatever the role, since a row and the control in it could carry the same name
        // under different ones. Two entries would mean that it is read out twice.
        if (name == u"Post Reviews") postReviews << QString::number(n->role());
    }
    EXPECT_TRUE(disabledButtons.isEmpty()) << disabledButtons.join(u", ").toStdString();
    EXPECT_TRUE(groups.contains("Appearance") && groups.contains("Theme")) << groups.join(u", ").toStdString();
    EXPECT_EQ(postReviews.size(), 1) << "one control named Post Reviews, not the row as well";

    QObject *sheet = h.findObject("logoutSheet");
    // Opened only after the walk, so nothing from the sheet is in the lists checked above.
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    // The sheet's name and description sit on the item that its content is placed in, so the test
    // goes up one step from contentItem before asking for the accessible interface.
    auto *drawnIn = sheet->property("contentItem").value<QQuickItem *>()->parentItem();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(drawnIn);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text(QAccessible::Name), "Log out");
    EXPECT_EQ(node->text(QAccessible::Description), "Your journals are saved to your account, ready for the next time you log in.");
}

} // namespace
