// A new person's first meditation, through the real application: from an empty home folder they
// sign up, write a journal entry, open Meditate, choose a length and hear a meditation written by
// their model endpoint from that entry and spoken on this computer, its words lit as it plays.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/meditation/meditation_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Words the voice joins ("of the", "on the") and sentence starts, as the transcript must keep them.
const char *kScript = "Close your eyes and breathe in slowly. [pause:2] Feel the weight of the day settle on the floor, "
                      "steady and warm. Your shoulders soften.";

// The transcript's words as the player lists them, markers left out.
QString transcriptOf(QObject *controller) {
    auto *words = qobject_cast<QAbstractItemModel *>(controller->property("words").value<QObject *>());
    if (!words) return {};
    const QHash<int, QByteArray> roles = words->roleNames();
    const int word = roles.key("word"), pause = roles.key("pause");
    QStringList out;
    for (int i = 0; i < words->rowCount(); ++i)
        if (!words->index(i, 0).data(pause).toBool()) out << words->index(i, 0).data(word).toString();
    return out.join(u' ');
}

// The endpoint writes a journal analysis, or a meditation script when asked for one.
class MeditationModel {
public:
    explicit MeditationModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) {
            const bool script = QString::fromUtf8(request.body).contains(QStringLiteral("You write guided meditations"));
            if (script) ++scripts;
            const Json content =
                script ? Json{{"title", "Quiet Morning"},
                              {"goal", "Settle into the day."},
                              {"chakras", {"Heart", "Root"}},
                              {"script", kScript}}
                       : Json{{"title", "A quiet start"},
                              {"analysis", "You gave the morning room."},
                              {"chakras", steadyChakras()},
                              {"keywords", {"tea"}},
                              {"emotions", {"calm"}}};
            return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                                 {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                                                 {"finish_reason", "stop"}}}}});
        });
    }
    int scripts = 0;
};

TEST(MeditationWalk, AnEntryThenAMeditationMadeFromIt) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    MeditationModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("meditation.walk@example.com"));
    if (HasFatalFailure()) return;

    ASSERT_TRUE(walk.wait("desktopJournalView"));
    if (walk.waitFor([&] { return walk.find("journalLockedState") != nullptr; }, 2s)) walk.click("journalUnlock");
    walk.type("journalComposerField", "Slept badly and the day kept circling back to work");
    walk.click("journalSaveEntry");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("You gave the morning room."); }, 60s)) << walk.screen().toStdString();

    walk.click("railItem_8");
    ASSERT_TRUE(walk.wait("meditationDashboard")) << walk.screen().toStdString();
    walk.shot("m01-dashboard");
    walk.click("meditationStartCard");
    ASSERT_TRUE(walk.wait("durationGenerate"));
    walk.shot("m02-dial");
    walk.click("durationGenerate");
    ASSERT_TRUE(walk.wait("meditationPlayer", 90s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("breathe"); }, 60s)) << walk.screen().toStdString();
    EXPECT_EQ(model.scripts, 1);

    // The words light up as they are spoken.
    QObject *controller = walk.find("meditationScreen")->findChild<QObject *>("meditationController");
    ASSERT_TRUE(controller);
    ASSERT_TRUE(walk.waitFor([&] { return controller->property("currentWordIndex").toInt() >= 1; }, 60s))
        << "no word was lit; " << walk.screen().toStdString();
    walk.shot("m03-player");
    // The words shown are the script's own, in order.
    ASSERT_TRUE(walk.waitFor([&] { return !transcriptOf(controller).isEmpty(); }, 60s));
    EXPECT_EQ(transcriptOf(controller), QString::fromLatin1(kScript).remove(QStringLiteral("[pause:2] ")));

    // Once the whole recording is on this computer (ending earlier drops the partial file, and
    // a replay would then offer to make it again), end the session; the next visit lists it, and
    // a tap plays it again from this computer.
    {
        const auto service = platform::Registry::instance().tryFind<MeditationService>();
        ASSERT_TRUE(service);
        ASSERT_TRUE(walk.waitFor([&] {
            const auto &session = service->currentSession();
            return session && service->getCachedAudioPath(session->docId).has_value();
        }, 90s)) << "the recording was never kept";
    }
    walk.click("meditationBack");
    ASSERT_TRUE(walk.wait("endSessionDialogConfirm"));
    walk.shot("m04-end");
    walk.click("endSessionDialogConfirm");
    ASSERT_TRUE(walk.wait("meditationDashboard")) << walk.screen().toStdString();
    // "Your Journey" lists the new meditation at once, without a pull.
    ASSERT_TRUE(walk.waitFor([&] { return walk.findPrefix("meditationHistory_") != nullptr; }, 30s)) << walk.screen().toStdString();
    walk.shot("m05-history");
    walk.click(walk.findPrefix("meditationHistory_"));
    ASSERT_TRUE(walk.wait("meditationPlayer", 60s)) << walk.screen().toStdString();
    controller = walk.find("meditationScreen")->findChild<QObject *>("meditationController");
    ASSERT_TRUE(controller);
    ASSERT_TRUE(walk.waitFor([&] { return controller->property("currentWordIndex").toInt() >= 1; }, 60s))
        << "the replay lit no word; " << walk.screen().toStdString();
    EXPECT_EQ(model.scripts, 1) << "a replay from history writes no new script";
    walk.shot("m06-replay");
}

} // namespace
