// This computer among a new person's devices, through the real application: from an empty home
// folder they sign up, see the presence pill in the title bar, open its roster when a second
// computer of theirs comes online and make this computer the one that runs tasks, and summon
// the agent from anywhere with Ctrl+Shift+A (a real global hot key on an X server of the
// walk's own, pressed with xdotool). Screenshots in the light and the dark look.
// A second person moves their media library with the account page's card, then starts the app
// again with the night shift forced: the "While you slept" panel fills with the night's
// findings and the companion's nudge, answering what they wrote, arrives in its thread.
#include <gtest/gtest.h>

#include <QDir>
#include <QSysInfo>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

#include "base/cloud/app_cloud.h"
#include "kit/core/desktop_window_service.h"
#include "kit/voice/desktop_voice_service.h"
#include "base/config/env_config.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "server/model/model_settings.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "server/device_channel_client.h"
#include "features/agent_chat/controller/composer_state.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/media/wav_audio.h"
#include "server/meditation/espeak_voice.h"
#include "services/device/channel/device_presence.h"
#include "services/speech/audio_input.h"
#include "services/speech/recorded_speech_to_text.h"
#include "services/companion/desktop_companion.h"
#include "services/companion/night_shift.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kDevicesHomeVariable = "QH_DEVICES_WALK_HOME";
constexpr const char *kNudge = "You wrote early today. A glass of water before the next call?";
constexpr const char *kFinding = "A ten-minute morning stretch";

// The endpoint's side for the companion and the night. The night reads the walk's local page
// and reports one finding with its link; the companion's look sends one nudge;
// the person's own turns get a short answer.
class CompanionModel {
public:
    CompanionModel(FakeModelProvider &provider, QString page) : _page(std::move(page)) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    int nights = 0, looks = 0, pageReads = 0;

private:
    FakeReply answer(const Json &body) {
        const QString all = QString::fromStdString(body.dump());
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        if (all.contains(QStringLiteral("You work overnight for the person"))) {
            if (json::string(last, "role") != u"tool") {
                const Json arguments{{"url", toStd(_page)}};
                reply.stream = ProviderChunks()
                                   .role()
                                   .toolCallStart(0, QStringLiteral("call_read"), QStringLiteral("fetch_page"))
                                   .toolCallArguments(0, QString::fromStdString(arguments.dump()))
                                   .finish(QStringLiteral("tool_calls"))
                                   .done()
                                   .stream();
                ++pageReads;
                return reply;
            }
            ++nights;
            const Json found{{"items", Json::array({Json{{"title", kFinding},
                                                        {"line", "Loosens the back before the first call of the day."},
                                                        {"links", Json::array({Json{{"url", toStd(_page)}, {"label", "Morning stretch"}}})},
                                                        {"draft", nullptr}}})},
                             {"skipped", "Two pages on standing desks."}};
            reply.stream = FakeModelProvider::textReply({QString::fromStdString(found.dump())}).stream();
            return reply;
        }
        if (all.contains(QStringLiteral("You are the person's companion on their own computer"))) {
            ++looks;
            const Json decision{{"should_send", true},
                                {"title", "Morning"},
                                {"body", kNudge},
                                {"subject", "water"},
                                {"reason", "they are up early and may forget to drink"},
                                {"next_check_reason", "after the call"}};
            reply.stream = FakeModelProvider::textReply({QString::fromStdString(decision.dump())}).stream();
            return reply;
        }
        reply.stream = FakeModelProvider::textReply({QStringLiteral("Good morning to you too.")}).stream();
        return reply;
    }
    QString _page;
};

// Scrolls a page's flickable until the item is inside it.
void bringIntoView(Walk &walk, const QString &flickable, QQuickItem *item) {
    QQuickItem *area = walk.find(flickable);
    ASSERT_TRUE(area && item);
    const QRectF box = item->mapRectToItem(area, QRectF(0, 0, item->width(), item->height()));
    if (box.top() >= 0 && box.bottom() <= area->height()) return;
    const qreal most = std::max<qreal>(0, area->property("contentHeight").toReal() - area->height());
    area->setProperty("contentY", std::clamp<qreal>(area->property("contentY").toReal() + box.top() - 40, 0, most));
    QTest::qWait(200);
}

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
    DeviceChannelClient studio{QUrl(EnvConfig::deviceChannelUrl())};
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

TEST(DevicesWalk, TheLibraryMovesThenANightAndANudgeAfterARestart) {
    if (!qEnvironmentVariableIsEmpty(kDevicesHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    {
        ConfiguredModelEndpoint endpoint;
        SignInBrowserStandIn browser;
        RunningApp app;
        ASSERT_TRUE(app.start());
        Walk walk(app.window);
        signUpAndEnter(walk, browser.page(), QStringLiteral("night.walk@example.com"));
        if (HasFatalFailure()) return;

        // The account page's library card: the library moves to a folder of the person's choosing.
        const QString moved = home + QStringLiteral("/Media Library");
        ASSERT_TRUE(QDir().mkpath(moved));
        FolderPickerStandIn picker(moved);
        walk.click("railItem_16");
        ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
        walk.scrollTo(walk.wait("settingsMyAccount"));
        walk.click("settingsMyAccount");
        ASSERT_TRUE(walk.wait("accountSettings"));
        ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
        QQuickItem *card = walk.wait("libraryLocationCard", 30s);
        ASSERT_TRUE(card);
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *choose = walk.find("libraryChooseFolder", card);
            QQuickItem *change = walk.find("libraryChangeFolder", card);
            return (choose && choose->isVisible()) || (change && change->isVisible());
        }, 30s)) << walk.screen().toStdString();
        QQuickItem *choose = walk.find("libraryChooseFolder", card);
        QQuickItem *button = choose && choose->isVisible() ? choose : walk.find("libraryChangeFolder", card);
        bringIntoView(walk, "accountScroller", card);
        if (HasFatalFailure()) return;
        shots(walk, "d08-library-card");
        walk.click(button);
        ASSERT_TRUE(walk.wait("libraryConfirmYes", 30s)) << "no confirmation; " << walk.screen().toStdString();
        shots(walk, "d09-library-confirm");
        walk.click("libraryConfirmYes");
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *path = walk.find("libraryPath", card);
            return path && path->isVisible() && path->property("text").toString() == moved;
        }, 30s)) << "the card shows " << walk.screen().toStdString();
        EXPECT_EQ(picker.asked, 1);
        EXPECT_TRUE(QFileInfo(moved).isDir());
        EXPECT_FALSE(QDir(moved).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the new library was not prepared";
        bringIntoView(walk, "accountScroller", card);
        shots(walk, "d10-library-moved");

        // Below it, what this computer shares: the local service names this computer, and the
        // generations row says why they cannot run here.
        QQuickItem *sharing = walk.wait("machineSharingCard", 30s);
        ASSERT_TRUE(sharing);
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *detail = walk.find("shareModelsSwitchDetail", sharing);
            return detail && detail->property("text").toString().contains(QStringLiteral("ComfyUI"));
        }, 30s)) << walk.screen().toStdString();
        EXPECT_FALSE(walk.showsText(QStringLiteral("Unknown method")));
        EXPECT_TRUE(walk.showsText(QStringLiteral("Share this computer · ") + QSysInfo::machineHostName()));
        bringIntoView(walk, "accountScroller", sharing);
        shots(walk, "d10b-machine-sharing");
    }

    // The next start, with the night shift asked for at once.
    qputenv("ZQ_NIGHT_SHIFT_NOW", "1");
    restartInChild(kDevicesHomeVariable, home, QStringLiteral("DevicesWalk.AfterARestartWhileYouSleptAndANudge"),
                   {QString::fromLatin1(server::ModelSettings::BaseUrlVariable), QString::fromLatin1(server::ModelSettings::ModelVariable)});
    qunsetenv("ZQ_NIGHT_SHIFT_NOW");
}

// The second half, in its own process over the first half's home folder.
TEST(DevicesWalk, AfterARestartWhileYouSleptAndANudge) {
    const QString home = qEnvironmentVariable(kDevicesHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by TheLibraryMovesThenANightAndANudgeAfterARestart";
    useHome(home);

    // The page the night reads, served on this computer.
    FakeServer site;
    site.on("GET", "/stretch").reply(200, "<html><head><title>Morning stretch</title></head><body><p>Ten minutes, four moves.</p></body></html>",
                                     {{"Content-Type", "text/html"}});
    ConfiguredModelEndpoint endpoint;
    CompanionModel model(endpoint.provider(), site.url(QStringLiteral("/stretch")).toString());
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("desktopNavRail", 40s)) << "the returning person did not land in the shell";

    // The person writes to their agent before the companion's first look.
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", "Up early today, big call at nine");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Good morning to you too.")); }, 60s)) << walk.screen().toStdString();

    // The night runs and the companion looks in; its thread appears among the person's threads.
    const QString companionRow = QStringLiteral("agentThread_c_legacy_chat_companion");
    // The night starts a delay after the app, the look at the companion's first tick: the clock
    // jumps each wait, and each runs in real time.
    walkClock().skip(DesktopCompanion::NightShiftDelay);
    ASSERT_TRUE(walk.waitFor([&] { return model.nights == 1; }, 60s)) << "nights " << model.nights << " (pages read " << model.pageReads << ")";
    // The night's answer is still streaming in when the model has given it: a jump of the clock
    // before the run has stored it trips the stream's idle watchdog and ends the night unfinished.
    ASSERT_TRUE(walk.waitFor([&] { return !NightShift::instance().running(); }, 60s)) << "the night did not end";
    walkClock().skip(DesktopCompanion::TickInterval);
    ASSERT_TRUE(walk.waitFor([&] { return model.nights == 1 && model.looks >= 1; }, 150s))
        << "nights " << model.nights << " (pages read " << model.pageReads << "), looks " << model.looks << "; "
        << walk.screen().toStdString();
    // The thread list is read when asked: the person refreshes it until the companion's is there.
    ASSERT_TRUE(walk.waitFor([&] {
        if (walk.find(companionRow)) return true;
        walk.click("agentRefresh");
        return walk.waitFor([&] { return walk.find(companionRow) != nullptr; }, 3s);
    }, 60s)) << "the companion's thread is not listed; " << walk.screen().toStdString();
    walk.click(companionRow);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kNudge)); }, 30s))
        << "the nudge is not in the companion thread; " << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *panel = walk.find("nightShiftCard");
        return panel && panel->isVisible() && walk.showsText(QString::fromLatin1(kFinding)) && walk.find("nightLink");
    }, 30s)) << "the While you slept panel did not fill; " << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText(QStringLiteral("While you slept"))) << walk.screen().toStdString();
    shots(walk, "d11-while-you-slept");
}
