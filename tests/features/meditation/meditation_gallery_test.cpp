/*
 * Renders the meditation pages and the start card for the gallery and checks the state behind each
 * picture. The fixture signs in, scripts the history and one session, writes that session's audio
 * file and routes the shell to meditation, all before a page loads. Each page test hands the
 * renderer a callback that drives the controller found in the harness until the wanted state
 * stands. The card's click test loads the widget alone, with a navigator of its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include "app/app_routes.h"
#include "shell/shell_controller.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "fake_reply.h"
#include "features/meditation/meditation_screen_controller.h"
#include "gallery.h"
#include "qml_harness.h"
#include "services/meditation/meditation_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::waitUntil;

namespace {

class MeditationGallery : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        // The session dates hang on the current clock, 2 hours, 1 day and 4 days back, so the
        // second row reads "Yesterday" whatever day the test runs.
        const QDateTime now = platform::Clock::current().now().toDateTime();
        server.on("GET", "/meditation/history")
            .replyJson(200, {{"meditations",
                              {{{"doc_id", "m1"}, {"title", "Letting the week go"}, {"created_at", now.addSecs(-2 * 3600).toString(Qt::ISODate).toStdString()}},
                               {{"doc_id", "m2"}, {"title", "Quiet morning, soft light"}, {"created_at", now.addDays(-1).toString(Qt::ISODate).toStdString()}},
                               {{"doc_id", "m3"}, {"title", "Room to breathe before the talk"}, {"created_at", now.addDays(-4).toString(Qt::ISODate).toStdString()}}}}});
        Json words = Json::array();
        double t = 0;
        // Splitting at spaces keeps "[pause:3]" as one entry among the words, with a start and end
        // of its own.
        const QStringList script = QString("Close your eyes and let your breath find its own pace. [pause:3] Notice the weight of your "
                                           "body resting where it is. Each breath out lets the week soften a little more.")
                                       .split(' ');
        for (const QString &w : script) {
            // A word lasts 0.45 s, a pause 3 s, and 0.1 s lies between entries: the first word
            // runs from 0 to 0.45 and the second starts at 0.55.
            const double length = w.startsWith("[pause") ? 3 : 0.45;
            words.push_back({{"word", w.toStdString()}, {"start", t}, {"end", t + length}});
            t += length + 0.1;
        }
        server.on("GET", "/meditation/session/m1").replyJson(200, {{"meditation", {{"doc_id", "m1"}, {"title", "Letting the week go"}, {"word_timestamps", words}}}});
        auto service = MeditationService::ensureRegistered();
        service->setDocumentsDirectory(documents);
        // QFile creates the file but not its parent directory, so the directory has to be made
        // first.
        QDir().mkpath(documents);
        QFile f(QDir(documents).filePath("meditation_m1.mp3"));
        // A fatal failure in SetUp makes gtest skip the test body, so no page is rendered without
        // the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really audio");
        DesktopShellController::ensureRegistered().go(ZqDest::meditation);
    }
    // Callers assert the result before they use it, since the page may not have built its
    // controller.
    static MeditationScreenController *controllerIn(test::QmlHarness &h) { return h.find<MeditationScreenController>("meditationController"); }

    // Initialised while the fixture is constructed, before SetUp runs, so a current TempHome must
    // already exist by then.
    QString documents = test::TempHome::current()->path() + "/documents";
};

TEST_F(MeditationGallery, TheDashboardTheDialAndThePlayer) {
    const QString page = test::testQmlPage("shell", "ShellGallery.qml");
    test::renderGalleryBoth(page, "meditation-dashboard", {}, [&](test::QmlHarness &h) {
        auto *c = controllerIn(h);
        ASSERT_TRUE(c);
        // The history arrives after the page has loaded; row 1 may be read only once all three
        // rows are in.
        ASSERT_TRUE(waitUntil([&] { return c->historyModel()->count() == 3; }));
        EXPECT_TRUE(h.find<QQuickItem>("meditationStartCard")->isVisible());
        EXPECT_EQ(c->historyModel()->at(1).dateText, "Yesterday");
    });
    test::renderGalleryBoth(page, "meditation-dial", {}, [&](test::QmlHarness &h) {
        auto *c = controllerIn(h);
        ASSERT_TRUE(c);
        c->startNewSession();
        auto *dialog = h.findObject("durationSelectorDialog");
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->property("visible").toBool());
        // Its entrance has played.
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(1); return dialog->property("opacity").toDouble() == 1.0 && dialog->property("scale").toDouble() == 1.0; }));
        dialog->setProperty("showPrompt", true);
        // On a first visit the dial opens at 10 minutes, inside the 9 to 12 that carry this name.
        EXPECT_EQ(h.findObject("durationName")->property("text").toString(), "Deep Practice");
    });
    test::renderGalleryBoth(page, "meditation-player", {}, [&](test::QmlHarness &h) {
        auto *c = controllerIn(h);
        ASSERT_TRUE(c);
        c->openHistoryItem("m1");
        ASSERT_TRUE(waitUntil([&] { return !c->busy(); }));
        // The eleven words before the pause fill 11 × 0.55 = 6.05 s and the pause runs to 9.05.
        // "Notice" starts at 9.15 and "the" at 9.70, so 10 s falls in entry 13, well past the
        // index 0 that the wait below rules out.
        c->forward10();  // lights the word spoken at 0:10
        ASSERT_TRUE(waitUntil([&] { h.waitForFrames(1); return c->currentWordIndex() > 0; }));
        h.waitForFrames(30);
        EXPECT_TRUE(h.find<QQuickItem>("meditationPlayer")->isVisible());
        EXPECT_TRUE(c->hasTimestamps());
    });
}

} // namespace

namespace {

TEST(StartMeditationCard, EveryPartOfTheCardOpensMeditationAndAMissingCoverShowsTheGradient) {
    platform::Navigator navigator(platform::Registry::instance());
    navigator.setRoutes(AppRoutes::allPages());
    platform::Navigator::setInstance(&navigator);
    {
        // The inner scope destroys the window and its card while the navigator they use is still
        // alive.
        test::QmlHarness h;
        auto *card = qobject_cast<QQuickItem *>(h.load("StartMeditationWidget.qml"));
        ASSERT_TRUE(card) << h.errors().join('\n').toStdString();
        h.window()->resize(420, 180);
        card->setWidth(420);
        ASSERT_TRUE(waitUntil([&] { return card->property("coverShown").toBool(); })) << "the bundled cover loads";
        // Maps the item's middle from its own coordinates to the scene's, because the click is
        // given a point in the window.
        const auto centreOf = [&](const char *name) {
            auto *item = h.find<QQuickItem>(name);
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        // Two of the points lie away from the button, near the left edge and at the upper right,
        // to show that the whole 420 by 180 card takes the click.
        const QPoint targets[] = {QPoint(40, 90), centreOf("startMeditationBegin"), QPoint(380, 40)};
        int depth = navigator.depth();
        for (const QPoint &at : targets) {
            test::click(h.window(), at);
            ASSERT_TRUE(waitUntil([&] { return navigator.depth() == depth + 1; })) << at.x() << "," << at.y();
            EXPECT_EQ(navigator.top()->name, "/meditation");
            // Nothing goes back between clicks, so the depth grows by one each time. With the old
            // base, the second click would be measured against a depth already passed.
            depth = navigator.depth();
        }
    }
    {
        test::QmlHarness h;
        // This address stands in for a cover that cannot be loaded; the fallback must appear and
        // the button must stay usable.
        auto *card = qobject_cast<QQuickItem *>(h.load("StartMeditationWidget.qml", {{"cover", QUrl("qrc:/assets/images/none.jpg")}}));
        ASSERT_TRUE(card);
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("startMeditationFallback")->isVisible(); }));
        EXPECT_TRUE(h.find<QQuickItem>("startMeditationBegin")->isVisible());
    }
    // The navigator is a local object, so the shared pointer is cleared while it still lives.
    platform::Navigator::setInstance(nullptr);
}

TEST(StartMeditationCard, Gallery) {
    const QString page = test::testQmlPage("features/meditation", "StartMeditationGallery.qml");
    test::renderGalleryBoth(page, "start-meditation-card");
}

} // namespace
