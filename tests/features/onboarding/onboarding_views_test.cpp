#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/app_routes.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class OnboardingViewsTest : public SignedInCloudTest {
protected:
    OnboardingViewsTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
        signIn("u1");
    }
    ~OnboardingViewsTest() override {
        platform::Registry::instance().clear();
        settle();
        platform::Navigator::setInstance(nullptr);
    }
    QQuickItem *load(QmlHarness &h, const QString &view, const QVariantMap &properties = {}) {
        auto *root = qobject_cast<QQuickItem *>(h.load(view, properties));
        if (!root) return nullptr;
        h.window()->resize(900, 900);
        root->setSize(QSizeF(900, 900));
        h.waitForFrames(2);
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
        return root;
    }
    static void type(QmlHarness &h, const QString &text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(h.window(), &press);
        }
        drainEvents();
    }

    platform::Navigator navigator;
};

TEST_F(OnboardingViewsTest, TheNameScreenAsksTheServerAfterTypingStopsAndThenLetsThePersonOn) {
    server.on("GET", "/avatars/check-availability/Nova").replyJson(200, Json{{"available", true}, {"message", "Nova is free"}});
    auto flow = FirstTimeFlowController::ensureRegistered();
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/onboarding/view/AvatarNameScreen.qml", {{"controller", QVariant::fromValue<QObject *>(flow.get())}}));
    auto *cta = h.find<QQuickItem>("flowContinue");
    auto *field = h.find<QQuickItem>("avatarNameField");
    ASSERT_TRUE(cta && field);
    EXPECT_FALSE(cta->isEnabled()) << "the screen opens with Continue disabled";

    field->forceActiveFocus();
    type(h, "Nova");
    advance(599ms);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing asked before 600 ms of quiet";
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return cta->isEnabled(); }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(h.find<QQuickItem>("avatarNameMessage")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("avatarNameChecking")->isVisible());

    type(h, "!");
    EXPECT_FALSE(cta->isEnabled()) << "a change clears the answer";
    EXPECT_FALSE(h.find<QQuickItem>("avatarNameMessage")->isVisible());
}

TEST_F(OnboardingViewsTest, ThePermissionsStepMarksItselfShownAndNotNowOpensTheJournal) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/onboarding/view/OnboardingPermissionsScreen.qml"));
    EXPECT_TRUE(platform::prefs::Prefs::instance().getBool("onboarding_permissions_shown_u1", false));
    EXPECT_EQ(h.find<QObject>("permissionsTitle")->property("text").toString(), "Let your companion see your day");
    EXPECT_TRUE(h.find<QQuickItem>("permissionsLocation")->isVisible());
    EXPECT_TRUE(h.find<QQuickItem>("permissionsNotifications")->isVisible());
    clickItem(h.find<QQuickItem>("permissionsNotNow"));
    settle();
    ASSERT_TRUE(navigator.top());
    EXPECT_EQ(navigator.top()->name, "/home");
    EXPECT_FALSE(h.find<QQuickItem>("permissionsAllow")->isEnabled()) << "leaving: neither button runs again";
}

TEST_F(OnboardingViewsTest, EachAnswerFieldSitsUnderItsOwnQuestion) {
    QmlHarness h;
    QQuickItem *root = load(h, "features/onboarding/view/OnboardingQuestionScreen.qml", {{"questionStep", 5}});
    ASSERT_TRUE(root);
    auto *first = h.find<QQuickItem>("questionBlock_0");
    auto *second = h.find<QQuickItem>("questionBlock_1");
    auto *field = h.find<QQuickItem>("questionField_0");
    ASSERT_TRUE(first && second && field);
    ASSERT_TRUE(field->isVisible());
    const QRectF fieldBox = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    const QRectF firstBox = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    const QRectF secondBox = second->mapRectToScene(QRectF(0, 0, second->width(), second->height()));
    EXPECT_GT(field->height(), 0);
    EXPECT_TRUE(firstBox.contains(fieldBox)) << "field at " << fieldBox.y() << ", its question " << firstBox.y() << "–" << firstBox.bottom();
    EXPECT_LE(fieldBox.bottom(), secondBox.top()) << "the next question starts at " << secondBox.y();
}

} // namespace
