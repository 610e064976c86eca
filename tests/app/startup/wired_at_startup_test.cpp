// What the running app reaches only because start-up wired it: each test runs the app's own
// start-up and then uses the layers the way the app does, without installing any hook itself.
#include "services/update/update_service.h"
#include "features/music/music_library_controller.h"
#include "kit/agent/agent_dock_controller.h"
#include "kit/voice/desktop_voice_service.h"
#include "services/notification/agent_dock_opener.h"
#include "services/notification/notification_routes.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/avatar/live_avatar_names.h"
#include "kit/tray/desktop_tray_service.h"
#include "services/loops/loops_repository.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/music/background_music_service.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/tools/served_tools.h"
#include "services/agent/tools/tool_offering.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "startup_fixture.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

using S = DesktopAgentService;

QCoro::Task<QStringList> readLines(QCoro::AsyncGenerator<S::EventPtr> stream) {
    QStringList out;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        const S::EventPtr &e = *it;
        if (auto c = e->as<ChunkEvent>()) out << "chunk:" + c->text;
        else if (auto f = e->as<FullResponseEvent>()) out << "full:" + f->text;
        else if (e->as<DoneEvent>()) out << "done";
        else out << e->className();
        co_await ++it;
    }
    co_return out;
}

class WiredAtStartup : public StartupFixture {
protected:
    WiredAtStartup() {
        // Silencing the debug output would outlive the test.
        sequence.step("LoggingService.initialize")->work = []() -> QCoro::Task<> { co_return; };
        // This computer's own cloud, which the tests sign in to: the named fake serves HTTP only.
        cloud();
        runTask(sequence.run());
    }
    ~WiredAtStartup() override { platform::Registry::instance().clear(); }

    StartupSequence sequence{[] {}};
};

// A typed "yes" answers the thread's waiting server approval instead of starting a turn, and a
// typed reply during a turn answers the next one: both through the guard start-up wired.
TEST_F(WiredAtStartup, ATypedReplyAnswersTheWaitingCard) {
    signIn("ada");
    const auto approval = [this](const char *id, const char *question, const char *eventId) {
        admin().set(QStringLiteral("users/ada/agent_approvals/") + id,
                    CloudMap::fromJson(Json{{"conversationId", "chat_1"}, {"status", "pending"}, {"question", question},
                                            {"eventId", eventId}, {"createdAt", "2026-01-01T00:00:00Z"}}));
    };
    approval("ap1", "Post the picture?", "ev1");
    server.on("POST", "/api/agent/approval-reply").replyJson(200, Json{{"answer", "yes"}});
    server.on("POST", "/api/v1/notifications/action-required/respond").replyJson(200, Json{{"success", true}});

    auto service = S::create();
    S::SubmitOptions typed;
    typed.typedByPerson = true;
    typed.context = RunContext().withConversationId("chat_1");
    const QStringList lines = runTask(readLines(service->submit(nullptr, "yes please", typed)));
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("chunk:You said ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" to \"Post the picture\".")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "full:" + lines[0].mid(6));
    EXPECT_EQ(lines[2], "done");
    EXPECT_FALSE(service->currentTurn()) << "no loop turn ran";
    const auto answers = server.requestsTo("POST", "/api/v1/notifications/action-required/respond");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].json()["event_id"], "ev1");
    EXPECT_EQ(answers[0].json()["decision"], "approve");

    // The server records the answer; the next card of the thread is the one a reply answers.
    admin().update("users/ada/agent_approvals/ap1", CloudMap::fromJson(Json{{"status", "approved"}}));
    approval("ap2", "Send the mail?", "ev2");
    EXPECT_TRUE(runTask(service->answerTypedReply("yes")));
    ASSERT_EQ(server.requestsTo("POST", "/api/v1/notifications/action-required/respond").size(), 2);

    // Nothing left waiting: no card is answered.
    admin().update("users/ada/agent_approvals/ap2", CloudMap::fromJson(Json{{"status", "approved"}}));
    EXPECT_FALSE(runTask(service->answerTypedReply("yes")));
}

// The request cards a tool result or a job's question carries reach the turn's events.
TEST_F(WiredAtStartup, ToolResultsBringTheirRequestCards) {
    auto service = S::create();
    S::_DeskTurn turn;
    S::_PumpState state;
    QList<S::EventPtr> events;
    const S::Emit push = [&events](S::EventPtr e) { events << e; };
    const auto gateOf = [&](const AgentEvent &event) -> QString {
        events.clear();
        service->_onEvent(turn, state, event, push);
        for (const auto &e : events)
            if (auto gate = e->as<FlowGateEvent>()) return gate->approvalId.value_or("(none)");
        return QString();
    };
    struct Case {
        const char *name;
        AgentEvent event;
        QString approvalId;  // empty: no card
    };
    const Case cases[] = {
        {"server approval", AgentEvent::toolResult("publish", Json{{"awaiting_approval", true}, {"approval_id", "ap9"}}), "ap9"},
        {"ads card", AgentEvent::toolResult("ads_change", Json{{"waiting_for_approval", true}, {"card_id", "ads_0123abcd"}}),
         "ads_0123abcd"},
        {"standing permission",
         AgentEvent::toolResult("notes", Json{{"permission_card", {{"event_id", "sp_89abcdef"}, {"question", "Always?"}}}}),
         "sp_89abcdef"},
        {"job question", AgentEvent::needsApproval(Json{{"approval_id", "job7"}, {"question", "Run it?"}}), "job7"},
        {"denied job question", AgentEvent::needsApproval(Json{{"approval_id", "job8"}, {"reason", "denied"}}), ""},
        {"plain result", AgentEvent::toolResult("publish", Json{{"success", true}}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gateOf(c.event), c.approvalId);
    }
}

// The app's one player is what the tray's now-playing rows show and what the music_control
// tool drives; a song without an artist of its own is its avatar's live name.
TEST_F(WiredAtStartup, TheTrayAndTheMusicToolReachTheAppsPlayer) {
    LiveAvatarNames::remember("av1", "Nova Live");
    MusicTrack song;
    song.name = "night.mp3";
    song.url = song.path = "https://media.example/night.mp3";
    song.title = "Night Drive";
    song.avatarId = "av1";
    song.rawAvatarName = "Nova";
    BackgroundMusicService &player = BackgroundMusicService::instance();
    DesktopTrayService &tray = DesktopTrayService::instance();

    int changes = 0;
    ASSERT_TRUE(tray.player.changes);
    const platform::Subscription watching = tray.player.changes([&changes] { ++changes; });
    const int before = changes;
    player.setPlaylist({song});
    player.refreshCurrentTrack(song);
    EXPECT_GT(changes, before) << "a new song reaches the tray's listener";

    const TrayMenuState state = tray.state();
    ASSERT_TRUE(state.track);
    EXPECT_EQ(DesktopTrayService::nowPlayingLabel(*state.track), "Night Drive — Nova Live");
    EXPECT_EQ(state.playing, player.isPlaying());

    DeviceTools tools;
    const DeviceToolResult status = runTask(tools.execute("music_control", Json{{"action", "status"}}, {}, {}));
    ASSERT_TRUE(status.ok) << status.error.toStdString();
    ASSERT_TRUE(status.result);
    EXPECT_EQ(status.result->value("ok", false), true) << status.result->dump();
    EXPECT_EQ(status.result->value("title", ""), "Night Drive");
    EXPECT_EQ(status.result->value("artist", ""), "Nova Live");

    // Its shuffle and repeat are the player's own, both ways.
    const bool shuffled = player.isShuffleEnabled();
    const DeviceToolResult modes =
        runTask(tools.execute("music_control", Json{{"action", "mode"}, {"shuffle", !shuffled}, {"repeat", "all"}}, {}, {}));
    ASSERT_TRUE(modes.ok) << modes.error.toStdString();
    EXPECT_EQ(player.isShuffleEnabled(), !shuffled);
    EXPECT_EQ(player.repeatMode(), BackgroundMusicService::RepeatMode::All);
    const DeviceToolResult after = runTask(tools.execute("music_control", Json{{"action", "status"}}, {}, {}));
    ASSERT_TRUE(after.result);
    EXPECT_EQ(after.result->value("shuffle", shuffled), !shuffled) << after.result->dump();
    EXPECT_EQ(after.result->value("repeat", ""), "all");
    if (player.isShuffleEnabled() != shuffled) player.toggleShuffle();
    while (player.repeatMode() != BackgroundMusicService::RepeatMode::None) player.toggleRepeatMode();

    runTask(player.stopAndClear());
    LiveAvatarNames::forget("av1");
}

// The update service lives for the session from start-up on; the Settings card looks it up.
TEST_F(WiredAtStartup, TheUpdateServiceRunsFromStartUp) {
    auto &registry = platform::Registry::instance();
    ASSERT_TRUE(registry.isRegistered<UpdateService>());
    EXPECT_EQ(&UpdateService::to(), registry.find<UpdateService>().get());
}

// "In 1 hour" on a reminder that has no card of its own (or whose card is gone) makes one, due
// at that clock time: the routing reaches the person's cards through start-up's bindings.
TEST_F(WiredAtStartup, AReminderWithoutACardBecomesOneDueThen) {
    signIn("ada");
    auto &notifications = NotificationService::instance();
    const platform::Timestamp before = platform::now();
    runTask(notifications.scheduleLocalReminder(Json{{"title", "⏰ Stretch"}, {"body", "Stand up"}, {"loop_id", "lp_gone"}}, 60));
    const platform::Timestamp after = platform::now();
    const auto docs = admin().dump("users/ada/loops");
    ASSERT_EQ(docs.size(), 1u) << "one card, made for the reminder";
    const LoopPtr card = runTask(LoopsRepository().fetchLoop(docs[0].first.section('/', -1)));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->text, "Stretch");
    EXPECT_EQ(card->note, "Stand up");
    EXPECT_EQ(card->origin, "chat");
    EXPECT_EQ(card->state, "scheduled");
    EXPECT_TRUE(card->hasTime);
    ASSERT_TRUE(card->dueAt);
    constexpr std::int64_t hour = 3'600'000'000;
    EXPECT_GE(card->dueAt->millis(), before.millis() + hour / 1000);
    EXPECT_LE(card->dueAt->millis(), after.millis() + hour / 1000);

    // With its card there, the same action moves that card instead.
    runTask(notifications.scheduleLocalReminder(Json{{"title", "Stretch"}, {"loop_id", toStd(card->id)}}, 30));
    EXPECT_EQ(admin().dump("users/ada/loops").size(), 1u);
    const LoopPtr moved = runTask(LoopsRepository().fetchLoop(card->id));
    ASSERT_TRUE(moved && moved->dueAt);
    EXPECT_EQ(moved->dueAt->millis() - card->dueAt->millis(), 30 * 60'000);
}

// The tools the model is offered follow the list the server publishes, read when the person
// signs in: start-up follows the sign-ins.
TEST_F(WiredAtStartup, TheOfferFollowsTheServersToolListFromSignIn) {
    server.on("GET", "/api/agent/tools").replyJson(200, Json{{"tools", Json::array({"list_devices"})}});
    signIn("ada");
    ASSERT_TRUE(waitUntil([] { return ServedTools::instance().served().has_value(); }));
    LocalToolDispatcher dispatcher;
    const QSet<QString> offered = ToolOffering(dispatcher.table()).offeredToolNames(true, ToolOffering::Agent{});
    EXPECT_TRUE(offered.contains("list_devices"));
    EXPECT_FALSE(offered.contains("research_board"));
    EXPECT_TRUE(offered.contains("fetch_page"));
}

// A song notification on the desktop reaches the music library already showing: start-up
// hands the routing the library's own argument handling.
TEST_F(WiredAtStartup, ASongNotificationReachesTheMusicLibrary) {
    auto routes = platform::Registry::instance().tryFind<NotificationRoutes>();
    ASSERT_TRUE(routes);
    ASSERT_TRUE(routes->focusMusic);
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    library.selectPlaylist(QStringLiteral("recently_played"));
    routes->focusMusic(QVariantMap{{QStringLiteral("showAllTracks"), true}});
    test::drainEvents();
    EXPECT_EQ(library.selectedPlaylistId(), std::optional<QString>(MusicLibraryController::AllTracks));
}

// An approval tap reloads the agent chat's pending approvals behind the board: start-up hands
// the routing the reload.
TEST_F(WiredAtStartup, AnApprovalTapCanReloadThePendingApprovals) {
    auto routes = platform::Registry::instance().tryFind<NotificationRoutes>();
    ASSERT_TRUE(routes);
    EXPECT_TRUE(routes->reloadApprovals);
}

// Push-to-talk dictates into the agent chat start-up registered, through the way to it that
// start-up hands the voice service.
TEST_F(WiredAtStartup, PushToTalkReachesTheRegisteredAgentChat) {
    DesktopVoiceService &voice = DesktopVoiceService::instance();
    ASSERT_TRUE(voice.chat);
    const auto controller = platform::Registry::instance().tryFind<SearchAgentController>();
    ASSERT_TRUE(controller);
    const std::optional<DesktopVoiceService::Chat> chat = voice.chat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->identity, controller.get());
    controller->composer()->setComposerText("what's on today");
    EXPECT_EQ(chat->composerText(), "what's on today");
}

// A notification that opens the agent where no shell destination takes it opens the dock:
// start-up registered the dock as the notifications' way to the agent.
TEST_F(WiredAtStartup, TheNotificationsOpenTheAgentThroughTheDock) {
    auto &registry = platform::Registry::instance();
    const auto opener = registry.tryFind<AgentDockOpener>();
    ASSERT_TRUE(opener);
    const auto dock = registry.tryFind<AgentDockController>();
    ASSERT_TRUE(dock);
    int opened = 0;
    QObject watching;
    QObject::connect(dock.get(), &AgentDockController::opened, &watching, [&] { ++opened; });
    opener->openAgent();
    test::drainEvents();
    EXPECT_EQ(opened, 1);
}

} // namespace
