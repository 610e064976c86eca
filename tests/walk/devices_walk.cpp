// This computer among a new person's devices, through the real application: from an empty home
// folder they sign up, see the presence pill in the title bar, open its roster when a second
// computer of theirs comes online and make this computer the one that runs tasks, and summon
// the agent from anywhere with Ctrl+Shift+A (a real global hot key on an X server of the
// walk's own, pressed with xdotool). Screenshots in the light and the dark look.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include "base/cloud/app_cloud.h"
#include "desktop/core/desktop_window_service.h"
#include "desktop/voice/desktop_voice_service.h"
#include "base/config/env_config.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "server/device_channel_client.h"
#include "features/main/controller/composer_state.h"
#include "features/main/controller/search_agent_controller.h"
#include "platform/media/wav_audio.h"
#include "server/meditation/espeak_voice.h"
#include "services/device/channel/device_presence.h"
#include "services/speech/audio_input.h"
#include "services/speech/recorded_speech_to_text.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// An X server of the walk's own: the hot keys are grabbed there, and xdotool presses them.
class WalkX {
public:
    WalkX() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) return;
        _server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        if (!_server.waitForStarted(10'000)) return;
        waitUntil([&] { return _server.canReadLine() || _server.state() != QProcess::Running; }, 20s);
        const QByteArray number = _server.readLine().trimmed();
        if (!number.isEmpty()) display = ":" + number;
    }
    ~WalkX() {
        _server.terminate();
        _server.waitForFinished(5'000);
    }
    bool press(const QString &keys) const {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display));
        tool.setProcessEnvironment(env);
        tool.start("xdotool", {"key", keys});
        return tool.waitForFinished(10'000) && tool.exitCode() == 0;
    }
    QByteArray display;

private:
    QProcess _server;
};

QString labelOf(Walk &walk, const QString &bar) {
    QQuickItem *pill = walk.find(bar);
    QQuickItem *label = pill ? walk.find("presenceLabel", pill) : nullptr;
    return label ? label->property("text").toString() : QString();
}

// The roster row that names this device.
QQuickItem *rowOf(QQuickWindow *window, const QString &name) {
    QQuickItem *found = nullptr;
    visit(window->contentItem(), [&](QQuickItem *item) {
        if (found) return true;
        if (item->objectName() == u"rosterDevice" && Walk::says(item, name)) found = item;
        return found != nullptr;
    });
    return found;
}

// The screen in both looks, named after the look it shows.
void shots(Walk &walk, const QString &name) {
    auto theme = platform::Registry::instance().tryFind<AppThemeService>();
    if (!theme) return walk.shot(name);
    const auto look = [&] { return name + (theme->isLightMode() ? QStringLiteral("-light") : QStringLiteral("-dark")); };
    walk.shot(look());
    const int was = theme->brightnessModeIndex();
    theme->setBrightnessModeIndex(int(theme->isLightMode() ? AppBrightnessMode::dark : AppBrightnessMode::light));
    walk.shot(look());
    theme->setBrightnessModeIndex(was);
}

// The microphone of the walk: what espeak-ng says, as the 16 kHz mono samples a microphone gives.
class SpokenMicrophone final : public AudioInput {
public:
    bool running = false;
    bool available() const override { return true; }
    bool start() override { return running = true; }
    void stop() override { running = false; }
    void say(const QString &words) {
        const auto voice = server::EspeakVoice::speak(words, QStringLiteral("en-us+klatt2"), 150);
        const QByteArray pcm = *platform::WavAudio::mono16k(platform::WavAudio::wrap(voice.pcm, server::EspeakVoice::sampleRate()));
        for (qsizetype at = 0; at < pcm.size(); at += 3200) emit samples(pcm.mid(at, 3200));
    }
};

// Puts the process's speech engine back when the walk ends.
struct SharedSpeech {
    ~SharedSpeech() { SpeechToText::setShared(nullptr); }
};

// Lets go of the hot keys before the walk's X server goes (Xlib ends a process whose server vanishes).
struct DropHotKeys {
    ~DropHotKeys() { DesktopVoiceService::instance().stop(); }
};

} // namespace

TEST(DevicesWalk, PillRosterTargetAndSummon) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    WalkX x;
    if (!x.display.isEmpty()) qputenv("DISPLAY", x.display);
    DropHotKeys dropHotKeys;

    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("devices.walk@example.com"));
    if (HasFatalFailure()) return;

    // The pill: this computer is registered and alone.
    const QString here = DevicePresence::instance().name();
    ASSERT_TRUE(walk.wait("titleBarPresence"));
    ASSERT_TRUE(walk.waitFor([&] { return labelOf(walk, "titleBarPresence") == here; }, 30s))
        << "the pill says " << labelOf(walk, "titleBarPresence").toStdString();
    shots(walk, "d01-pill");

    // A second computer of theirs comes online.
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    ASSERT_TRUE(auth && auth->currentUser());
    DeviceChannelClient studio(QUrl(EnvConfig::deviceChannelUrl()));
    ASSERT_TRUE(studio.open(runTask(auth->getIdToken())));
    studio.registerAs(auth->currentUser()->uid, "studio-1", "Studio");
    ASSERT_TRUE(walk.waitFor([&] { return labelOf(walk, "titleBarPresence").contains(QStringLiteral("  +1")); }, 20s))
        << "the pill says " << labelOf(walk, "titleBarPresence").toStdString();

    // The roster, and this computer made the one that runs tasks.
    walk.click(walk.find("presencePill", walk.find("titleBarPresence")));
    ASSERT_TRUE(walk.wait("rosterHeader"));
    ASSERT_TRUE(walk.waitFor([&] { return rowOf(app.window, here) && rowOf(app.window, "Studio"); }));
    EXPECT_TRUE(walk.showsText(QStringLiteral("2 devices online · click one to run tasks there")));
    shots(walk, "d02-roster");
    QQuickItem *mine = rowOf(app.window, here);
    if (mine->property("clickable").toBool()) {
        walk.click(mine);
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *row = rowOf(app.window, here);
            QQuickItem *subline = row ? walk.find("rosterDeviceSubline", row) : nullptr;
            return subline && subline->property("text").toString().startsWith(QStringLiteral("This device · Runs tasks"));
        }, 20s)) << "this computer did not become the target; chosen: "
                 << DevicePresence::instance().chosenTarget().value_or(QVariantMap()).value("id").toString().toStdString() << " roster: "
                 << [] {
                        QString out;
                        for (const ZqDevice &d : DevicePresence::instance().devices())
                            out += d.id + (d.target ? QStringLiteral("*") : QString()) + u' ';
                        return out.toStdString();
                    }();
    }
    EXPECT_EQ(DevicePresence::instance().chosenTarget().value_or(QVariantMap()).value("id").toString(), DevicePresence::instance().id());
    EXPECT_TRUE(labelOf(walk, "titleBarPresence").startsWith(here));
    shots(walk, "d03-target");
    walk.key(Qt::Key_Escape);

    // Folded to the corner and opened again as the dock, whose header carries the compact pill.
    DesktopWindowService *window = DesktopWindowService::registered();
    ASSERT_TRUE(window);
    // A press outside the roster closes it and goes no further.
    if (QQuickItem *header = walk.find("rosterHeader"); header && header->isVisible()) walk.click("breadcrumbLabel");
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *header = walk.find("rosterHeader");
        return !header || !header->isVisible();
    })) << "the roster stayed open";
    walk.click("titleBarCollapse");
    ASSERT_TRUE(walk.waitFor([&] { return window->mode() == ZqWindowMode::bubble && !window->morphing(); }, 20s))
        << "mode " << window->modeIndex() << " morphing " << window->morphing() << "\n" << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("zqAgentBubble"));
    shots(walk, "d04-bubble");
    walk.click("zqAgentBubble");
    ASSERT_TRUE(walk.waitFor([&] { return window->mode() == ZqWindowMode::dock && !window->morphing(); }, 20s));
    ASSERT_TRUE(walk.wait("dockHeaderPresence"));
    ASSERT_TRUE(walk.waitFor([&] { return !labelOf(walk, "dockHeaderPresence").isEmpty(); }))
        << "the dock's pill says nothing";
    EXPECT_TRUE(walk.find("dockHeaderPin") && walk.find("dockHeaderExpand") && walk.find("dockHeaderCollapse"));
    shots(walk, "d05-dock");
    walk.click("dockHeaderExpand");
    ASSERT_TRUE(walk.waitFor([&] { return window->mode() == ZqWindowMode::normal && !window->morphing(); }, 20s));

    // Speech into the composer by its mic button, the microphone saying it through espeak-ng and
    // this computer's server transcribing it.
    SharedSpeech sharedSpeech;
    auto *microphone = new SpokenMicrophone;
    SpeechToText::setShared(std::make_shared<RecordedSpeechToText>(std::unique_ptr<AudioInput>(microphone)));
    const auto chat = platform::Registry::instance().tryFind<SearchAgentController>();
    ASSERT_TRUE(chat);
    walk.click("composer_dictate");
    ASSERT_TRUE(walk.waitFor([&] { return microphone->running; }, 20s)) << "the mic button did not start dictation";
    microphone->say(QStringLiteral("open the door please"));
    walk.click("composer_dictate");
    ASSERT_TRUE(walk.waitFor([&] { return chat->composer()->composerText().contains(QStringLiteral("open the door")); }, 90s))
        << "the composer holds: " << chat->composer()->composerText().toStdString();
    EXPECT_FALSE(microphone->running);
    shots(walk, "d06-dictated");

    // Ctrl+Shift+A from anywhere summons the agent.
    if (x.display.isEmpty()) GTEST_SKIP() << "no X server for the hot key";
    walk.click("railItem_0");
    ASSERT_TRUE(walk.wait("desktopJournalView"));
    ASSERT_TRUE(x.press("ctrl+shift+a"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopAgentView") != nullptr; }, 20s)) << walk.screen().toStdString();
    shots(walk, "d07-summoned");
}
