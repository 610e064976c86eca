/*
 * Loads the onboarding QML screens into a real window, types and clicks in them, and checks the
 * items, the route stack and the drawn pixels. The fixture signs a person in against the fake
 * server and installs a navigator, so buttons in a loaded screen act on the stack the tests read.
 * Most tests hand the screen the registered flow controller and then look at that same object to
 * see what the screen stored. Delays run on a manual clock, while replies and animations are
 * waited for. The look tests put their own theme service in the registry before any screen is
 * loaded, then sample grabbed images in light and dark.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/app_routes.h"
#include "common/app_fonts.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/onboarding/sign_in_routes.h"
#include "gallery.h"
#include "platform/prefs/key_value_store.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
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
    // The order matters: the registry lets go of its services while the navigator is still
    // installed, settle() lets queued work finish, and only then is the instance pointer cleared.
    // The navigator member dies right after this body, so the pointer must not outlive it.
    ~OnboardingViewsTest() override {
        platform::Registry::instance().clear();
        settle();
        platform::Navigator::setInstance(nullptr);
    }
    // Gives null when the view does not load, which is why callers wrap it in ASSERT_TRUE; QML
    // errors are reported but do not stop the test. The root item gets its size explicitly as well
    // as the window, and two frames pass so that positions are settled before anything is measured
    // or clicked.
    QQuickItem *load(QmlHarness &h, const QString &view, const QVariantMap &properties = {}) {
        auto *root = qobject_cast<QQuickItem *>(h.load(view, properties));
        if (!root) return nullptr;
        h.window()->resize(900, 900);
        root->setSize(QSizeF(900, 900));
        h.waitForFrames(2);
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
        return root;
    }
    // Sends one key press per character straight to the window, which passes it to the item with
    // active focus, so a field must be focused first. The key code is 0 and only the event's text
    // carries the character; no release follows.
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
    // The screen gets a bare pointer and flow keeps the ownership. Since flow is declared before
    // the harness, the screen is destroyed first.
    ASSERT_TRUE(load(h, "features/onboarding/screens/AvatarNameScreen.qml", {{"controller", QVariant::fromValue<QObject *>(flow.get())}}));
    auto *cta = h.find<QQuickItem>("flowContinue");
    auto *field = h.find<QQuickItem>("avatarNameField");
    ASSERT_TRUE(cta && field);
    EXPECT_FALSE(cta->isEnabled()) << "the screen opens with Continue disabled";

    field->forceActiveFocus();
    type(h, "Nova");
    // Together with the 1 ms below this makes exactly 600 ms since the last key, so both sides of
    // the limit are tested.
    advance(599ms);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing asked before 600 ms of quiet";
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return cta->isEnabled(); }));
    // Four keys were typed, yet one request went out: each key starts the quiet time again.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(h.find<QQuickItem>("avatarNameMessage")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("avatarNameChecking")->isVisible());

    // The clock is not advanced after this key, so the old answer has to go at once and not when a
    // new check would run.
    type(h, "!");
    EXPECT_FALSE(cta->isEnabled()) << "a change clears the answer";
    EXPECT_FALSE(h.find<QQuickItem>("avatarNameMessage")->isVisible());
}

TEST_F(OnboardingViewsTest, TheNamePhotoComesOffAgainAndTheBackArrowLeavesForTheWelcomeScreen) {
    auto flow = FirstTimeFlowController::ensureRegistered();
    // No picture is created here; the path alone is what makes the remove button show.
    flow->setSelfiePath(QDir::homePath() + "/me.jpg");
    flow->setUseSelfieAsIs(true);
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/onboarding/screens/AvatarNameScreen.qml", {{"controller", QVariant::fromValue<QObject *>(flow.get())}}));
    auto *remove = h.find<QQuickItem>("photoRemove");
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->isVisible());
    clickItem(remove);
    drainEvents();
    EXPECT_EQ(flow->selfiePath(), "");
    // Removing the photo also drops the choice to use it as it is, which would mean nothing
    // without a photo.
    EXPECT_FALSE(flow->useSelfieAsIs());
    EXPECT_FALSE(remove->isVisible());

    // The stack is two deep on purpose: a plain step back would end on the flow's first route, so
    // arriving at the welcome screen at depth 1 shows that the whole stack was replaced.
    navigator.replaceAll(SignInRoutes::FirstTimeUserFlow);
    auto below = navigator.push(SignInRoutes::AvatarDescription);
    settle();
    ASSERT_EQ(navigator.depth(), 2);
    // The harness loaded this screen, not the navigator, so its arrow reaches the stack through
    // the installed instance.
    clickItem(h.find<QQuickItem>("flowBack"));
    settle();
    ASSERT_TRUE(navigator.top());
    EXPECT_EQ(navigator.top()->name, SignInRoutes::WelcomeLogin);
    EXPECT_EQ(navigator.depth(), 1) << "nothing lies beneath the welcome screen";
}

TEST_F(OnboardingViewsTest, TheDescriptionStepGoesBackToTheNameStepKeepingWhatWasWritten) {
    auto flow = FirstTimeFlowController::ensureRegistered();
    navigator.replaceAll(SignInRoutes::FirstTimeUserFlow);
    auto step2 = navigator.push(SignInRoutes::AvatarDescription);
    settle();
    ASSERT_EQ(navigator.depth(), 2);
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/onboarding/screens/AvatarDescriptionScreen.qml", {{"controller", QVariant::fromValue<QObject *>(flow.get())}}));
    // Set as a property, without key events; the blanks at both ends are there to show that the
    // text is trimmed when it is stored.
    h.find<QQuickItem>("descriptionField")->setProperty("text", " A calm painter in soft light ");
    clickItem(h.find<QQuickItem>("flowBack"));
    settle();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.top()->name, SignInRoutes::FirstTimeUserFlow);
    EXPECT_EQ(flow->avatarDescription(), "A calm painter in soft light");
}

// Each intro page draws its own sign (one glyph of the icon font, not its name spelled out)
// in its own light, so the six pages do not look alike above their texts.
TEST_F(OnboardingViewsTest, EachIntroPageDrawsItsOwnArtwork) {
    // Needed before the screen loads: without the icon font the width check below would measure a
    // name drawn in ordinary letters.
    AppFonts::loadApplicationFonts();
    OnboardingController pager;
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/onboarding/screens/OnboardingView.qml", {{"controller", QVariant::fromValue<QObject *>(&pager)}}));
    auto *list = h.find<QQuickItem>("introPager");
    ASSERT_TRUE(list);
    // A wide window, as the desktop's smallest: the sign stands over the centred title.
    qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(1000, 700));
    h.window()->resize(1000, 700);
    QImage previous;
    for (int i = 0; i < pager.pageCount(); ++i) {
        SCOPED_TRACE(i);
        pager.setPageIndex(i);
        // Being at rest is not enough, as the list may not have started to move yet, so its
        // position is checked too. In a pager 1000 wide, page 2 rests at contentX 2000, give or
        // take less than 1.
        ASSERT_TRUE(waitUntil([&] {
            return !list->property("moving").toBool() && std::abs(list->property("contentX").toDouble() - i * list->width()) < 1;
        }));
        h.waitForFrames(2);
        auto *glyph = h.find<QQuickItem>(QStringLiteral("introGlyph%1").arg(i));
        ASSERT_TRUE(glyph);
        // A single glyph is about as wide as its size, while a spelled-out name is several letters
        // wide. At size 40 anything up to 52 passes.
        EXPECT_LE(glyph->property("contentWidth").toDouble(), glyph->property("size").toDouble() * 1.3)
            << glyph->property("name").toString().toStdString() << " is not a glyph of the icon font";
        // Taken in scene coordinates, where 500 is the middle of the 1000 wide window.
        const QPointF middle = glyph->mapToScene(QPointF(glyph->width() / 2, glyph->height() / 2));
        EXPECT_NEAR(middle.x(), 500, 2) << "the sign sits over the centred title";
        // Above the title and sentence.
        const QImage art = h.grab().copy(0, 0, int(list->width()), int(list->height() * 0.55));
        // The first page has nothing to be compared with; after that each page is compared only
        // with its direct neighbour.
        if (!previous.isNull()) EXPECT_NE(art, previous) << "page " << i << " looks like the page before it";
        previous = art;
    }
}

TEST_F(OnboardingViewsTest, ThePermissionsStepMarksItselfShownAndNotNowOpensTheJournal) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/onboarding/screens/OnboardingPermissionsScreen.qml"));
    // Already true before any button is pressed, so showing the screen is what sets it. The key
    // ends in the id the fixture signed in with.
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
    // Step 5 is used because it has two questions, so a field could end up under the wrong one.
    QQuickItem *root = load(h, "features/onboarding/screens/OnboardingQuestionScreen.qml", {{"questionStep", 5}});
    ASSERT_TRUE(root);
    auto *first = h.find<QQuickItem>("questionBlock_0");
    auto *second = h.find<QQuickItem>("questionBlock_1");
    auto *field = h.find<QQuickItem>("questionField_0");
    ASSERT_TRUE(first && second && field);
    ASSERT_TRUE(field->isVisible());
    // The field and the blocks have different parents; only scene coordinates make their boxes
    // comparable.
    const QRectF fieldBox = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    const QRectF firstBox = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    const QRectF secondBox = second->mapRectToScene(QRectF(0, 0, second->width(), second->height()));
    // An empty box would pass the position checks below without proving anything.
    EXPECT_GT(field->height(), 0);
    EXPECT_TRUE(firstBox.contains(fieldBox)) << "field at " << fieldBox.y() << ", its question " << firstBox.y() << "–" << firstBox.bottom();
    EXPECT_LE(fieldBox.bottom(), secondBox.top()) << "the next question starts at " << secondBox.y();
}

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b) {
    // Relative luminance: each channel is turned from sRGB into linear light and then weighted,
    // green most and blue least. Black gives 0 and white gives 1.
    const auto lum = [](const QColor &c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black against
    // white gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// In logical scene units, rounded to whole numbers; to index a grabbed image on a scaled display
// they must be multiplied by its device pixel ratio.
QRect sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect(); }

// The flow's steps in the person's brightness, with its own theme service for the test.
class OnboardingLookTest : public OnboardingViewsTest {
protected:
    // Whatever theme service is registered has to go before this one is put in its place, so that
    // the screens loaded later look up the one setLight() changes.
    OnboardingLookTest() : theme(std::make_shared<AppThemeService>(box)) {
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
    }
    // Waits for the mode to be stored and then drains the events, so a screen loaded next starts
    // in the new brightness.
    void setLight(bool light) {
        runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        drainEvents();
    }
    // Must stay declared above theme: members are initialised in declaration order, and the
    // service is built on this store. It lives in memory, so nothing is kept between tests.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    std::shared_ptr<AppThemeService> theme;
};

TEST_F(OnboardingLookTest, TheTypedNameReadsOnItsFieldInLightAndDark) {
    auto flow = FirstTimeFlowController::ensureRegistered();
    for (const bool light : {true, false}) {
        setLight(light);
        // A new harness for each round, so the screen is built from scratch in the brightness just
        // set.
        QmlHarness h;
        ASSERT_TRUE(load(h, "features/onboarding/screens/AvatarNameScreen.qml", {{"controller", QVariant::fromValue<QObject *>(flow.get())}}));
        auto *field = h.find<QQuickItem>("avatarNameField");
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        type(h, "Nova");
        const QImage shot = h.grab();
        const QRect box = sceneRect(field);
        // The field's fill where no letter is: just inside its right edge, half way down.
        const QColor fill = shot.pixelColor(box.right() - 6 * shot.devicePixelRatio(), box.center().y());
        // Read from the property and not from the image, where the smoothed edges of letters mix
        // ink and fill.
        const QColor ink = field->property("color").value<QColor>();
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(contrast(ink, fill), 4.5) << (light ? "light" : "dark") << ": text " << ink.name().toStdString()
                                            << " on " << fill.name().toStdString();
    }
}

TEST_F(OnboardingLookTest, ALoneQuestionSaysItsLeadLineOnce) {
    // Shown texts that open with `start`, through the visual tree (views parent their rows visually only).
    const auto visibleTexts = [](QmlHarness &h, const QString &start) {
        int n = 0;
        QList<QQuickItem *> todo{h.window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            // Skips the children too, as an item inside a hidden parent is not visible either.
            if (!item->isVisible()) continue;
            // Matched by class name because QQuickText is not part of Qt's public headers.
            if (item->inherits("QQuickText") && item->property("text").toString().startsWith(start)) ++n;
            todo += item->childItems();
        }
        return n;
    };
    // A step number, the opening words of its lead line and how often they may be seen; a count of
    // 2 would mean the line is repeated, 0 that it is missing.
    struct Row { int step; const char *lead; int shown; };
    for (const Row &r : {Row{3, "Pick everything that is true", 1}, Row{4, "Pick what fits", 1},
                         Row{5, "One sentence", 1}}) {
        QmlHarness h;
        ASSERT_TRUE(load(h, "features/onboarding/screens/OnboardingQuestionScreen.qml", {{"questionStep", r.step}}));
        EXPECT_EQ(visibleTexts(h, r.lead), r.shown) << "step " << r.step;
    }
}

TEST_F(OnboardingLookTest, TheChosenPhotoIsCutToItsCircle) {
    const QString photo = QDir::temp().filePath("onboarding-selfie.png");
    // Wider than it is high, so the picture has to be cropped to fill a circle, and one flat
    // colour makes any spill easy to spot.
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(photo));
    auto flow = FirstTimeFlowController::ensureRegistered();
    flow->setSelfiePath(photo);
    for (const bool light : {true, false}) {
        setLight(light);
        QmlHarness h;
        ASSERT_TRUE(load(h, "features/onboarding/screens/AvatarNameScreen.qml", {{"controller", QVariant::fromValue<QObject *>(flow.get())}}));
        auto *picker = h.find<QQuickItem>("photoPicker");
        ASSERT_TRUE(picker);
        const QImage shot = h.grab();
        const double dpr = shot.devicePixelRatio();
        const QRect box = sceneRect(picker);
        // Turns logical coordinates into image pixels, so the samples hit the same spots on scaled
        // displays.
        const auto at = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * dpr); };
        // Leaves some room around pure red for scaling and smoothing.
        const auto isRed = [](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        EXPECT_TRUE(isRed(at(box.center().x(), box.center().y()))) << "the photo fills the circle";
        // Points 4 in from each corner lie outside the inscribed circle: in a box 100 wide the
        // circle meets the diagonal about 14.6 in from both sides.
        for (const QPoint corner : {box.topLeft() + QPoint(4, 4), box.topRight() + QPoint(-4, 4),
                                    box.bottomLeft() + QPoint(4, -4), box.bottomRight() + QPoint(-4, -4)})
            EXPECT_FALSE(isRed(at(corner.x(), corner.y()))) << "photo outside its circle at " << corner.x() << "," << corner.y();
    }
    flow->setSelfiePath({});
}

// The steps as a person sees them, in both brightnesses, for a look by eye; each must draw
// differently in light and dark (a step with fixed colours fails).
TEST_F(OnboardingViewsTest, TheStepsInLightAndDark) {
    auto flow = FirstTimeFlowController::ensureRegistered();
    flow->setAvatarName("Nova");
    const QVariantMap withFlow{{"controller", QVariant::fromValue<QObject *>(flow.get())}};
    // The gallery makes its own harness, so the size that load() would give is handed over as a
    // callback.
    const auto sized = [](QmlHarness &h) {
        h.window()->resize(900, 900);
        qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(900, 900));
    };
    renderGalleryBoth("features/onboarding/screens/AvatarNameScreen.qml", "onboarding-name", withFlow, sized);
    renderGalleryBoth("features/onboarding/screens/AvatarDescriptionScreen.qml", "onboarding-description", withFlow, sized);
    renderGalleryBoth("features/onboarding/screens/OnboardingQuestionScreen.qml", "onboarding-loudest", {{"questionStep", 3}}, sized);
    renderGalleryBoth("features/onboarding/screens/OnboardingQuestionScreen.qml", "onboarding-headed", {{"questionStep", 5}}, sized);
    renderGalleryBoth("features/onboarding/screens/OnboardingPermissionsScreen.qml", "onboarding-permissions", {}, sized);
}

} // namespace
