/*
 * Drives the WhatsApp row and its connect and manage sheets in their QML gallery page, with
 * scripted answers in place of a real service. The fixture swaps the process-wide invoke function
 * before a page loads and puts it back when the test ends. Each test gives renderGalleryBoth the
 * page, a name and a callback that brings the page to the wanted state. The callbacks wait on
 * conditions rather than fixed times where they can, because the service's answers arrive through
 * coroutines, and they end by letting a few frames pass.
 */
#include <gtest/gtest.h>
#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>
#include <QQuickWindow>
#include "gallery.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/whatsapp/avatar_whats_app.h"

using namespace qh;

namespace {

// A local service with one linked account that no avatar holds yet.
class WhatsAppGallery : public ::testing::Test {
protected:
    // Copied by a member initialiser, so it is taken before the constructor body puts the script
    // in place.
    AvatarWhatsApp::Invoke saved = AvatarWhatsApp::invoke();
    WhatsAppGallery() {
        // The lambda is a coroutine, so it captures nothing and takes its arguments by value:
        // parameters are copied into the coroutine frame, while captures would live only as long
        // as the lambda object.
        AvatarWhatsApp::invoke() = [](QString method, Json, std::chrono::seconds) -> QCoro::Task<Json> {
            if (method == "whatsapp.status")
                co_return Json{{"accounts", Json::array({Json{{"account", "w2"}, {"label", "Work phone"}, {"linked", true},
                                                                {"number", "14155550123"}}})}};
            if (method == "whatsapp.link") co_return Json{{"code", "K7QD-2M9X"}, {"expiresInSeconds", 65}};
            // Answers any method other than the two above with an online computer and a valid
            // credential, so that only the account list decides what the row shows.
            co_return Json{{"state", "online"}, {"credential", {{"paired", true}, {"valid", true}}}};
        };
    }
    // The function is shared by the whole process; without this the script would answer later
    // tests too.
    ~WhatsAppGallery() override { AvatarWhatsApp::invoke() = saved; }
};

// Brings the page from its first load to an open connect sheet. A failed ASSERT_TRUE leaves only
// this function, so the calling callback still runs on after it.
void openConnect(test::QmlHarness &h) {
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up again on each poll, with a null check, since the item may not be there yet.
        auto *action = h.find<QQuickItem>("whatsapp_action");
        return action && action->isVisible();
    }));
    EXPECT_EQ(h.find<QQuickItem>("whatsapp_words")->property("text").toString(), "Not connected");
    // Calls the state object by method name instead of clicking, so the pointer path to the button
    // is not covered here.
    QMetaObject::invokeMethod(h.findObject("whatsapp_row_state"), "act");
    ASSERT_TRUE(test::waitUntil([&] {
        auto *sheet = h.findObject("whatsapp_connect_sheet");
        return sheet && sheet->property("opened").toBool();
    }));
}

TEST_F(WhatsAppGallery, TheConnectSheetOffersTheFreeAccountAndANumber) {
    test::renderGalleryBoth(test::testQmlPage("features/avatar_setup", "WhatsAppRowGallery.qml"), "whatsapp-connect", {},
                            [&](test::QmlHarness &h) {
                                openConnect(h);
                                EXPECT_TRUE(h.find<QQuickItem>("whatsapp_use"));
                                h.waitForFrames(3);
                            });
}

TEST_F(WhatsAppGallery, TheCodeWithItsCountdown) {
    test::renderGalleryBoth(test::testQmlPage("features/avatar_setup", "WhatsAppRowGallery.qml"), "whatsapp-code", {},
                            [&](test::QmlHarness &h) {
                                openConnect(h);
                                // The eleven digits pass the sheet's length check. The script
                                // ignores its parameters, so the number does not affect the code.
                                QMetaObject::invokeMethod(h.findObject("whatsapp_connect_state"), "getCode",
                                                          Q_ARG(QString, QStringLiteral("+1 415 555 0123")));
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *code = h.find<QQuickItem>("whatsapp_code");
                                    return code && code->isVisible();
                                }));
                                EXPECT_EQ(h.find<QQuickItem>("whatsapp_code")->property("text").toString(), "K7QD-2M9X");
                                h.waitForFrames(3);
                            });
}

TEST_F(WhatsAppGallery, TheManageSheetOfThePersonsOwnAccount) {
    // Replaces the fixture's script before the page loads. The destructor still restores the
    // function saved ahead of both.
    AvatarWhatsApp::invoke() = [](QString method, Json, std::chrono::seconds) -> QCoro::Task<Json> {
        if (method == "whatsapp.status")
            co_return Json{{"accounts", Json::array({Json{{"account", "personal"}, {"label", "Mine"}, {"linked", true}, {"connected", true},
                                                            {"avatar", "av1"}, {"awareness", true}, {"number", "919876543210"}}})}};
        co_return Json{{"state", "online"}, {"credential", {{"paired", true}, {"valid", true}}}};
    };
    test::renderGalleryBoth(test::testQmlPage("features/avatar_setup", "WhatsAppRowGallery.qml"), "whatsapp-manage", {},
                            [&](test::QmlHarness &h) {
                                ASSERT_TRUE(test::waitUntil([&] {
                                    auto *words = h.find<QQuickItem>("whatsapp_words");
                                    // The bare digits 919876543210 are shown grouped. Waiting for
                                    // this text also ensures that the status answer has arrived
                                    // before the button is checked.
                                    return words && words->property("text").toString() == "+91 98765 43210";
                                }));
                                EXPECT_FALSE(h.find<QQuickItem>("whatsapp_action")->isVisible()) << "a connected row offers no button";
                                QObject *sheet = h.findObject("whatsapp_manage_sheet");
                                ASSERT_TRUE(sheet);
                                QMetaObject::invokeMethod(sheet, "openFor");
                                ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
                                EXPECT_TRUE(h.find<QQuickItem>("whatsapp_awareness")->property("checked").toBool());
                                // Let the switch finish sliding on.
                                QEventLoop settle;
                                // A nested event loop keeps the animation running during the wait,
                                // which a plain sleep would block.
                                QTimer::singleShot(300, &settle, &QEventLoop::quit);
                                settle.exec();
                                h.waitForFrames(3);
                            });
}

} // namespace
