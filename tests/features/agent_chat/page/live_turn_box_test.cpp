/*
 * Checks how the agent page draws one turn, first while it is running and then when it is stored.
 * The running turn is fed by writing the controller's live state and handing it events, after the
 * page is up, so the page has to follow each change. The stored turn is set on the controller
 * before the page loads, with media made by ffmpeg and a diff made by git, so both programs must
 * be installed. Both tests leave a screenshot behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QTimer>

#include "common/app_fonts.h"
#include "features/agent_chat/page/desktop_agent_chat.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// Signs in and registers a controller without any thread. The tests put conversations and live
// state straight into it, so no query is submitted and no model reply is needed.
class LiveTurnBox : public test::SignedInCloudTest {
protected:
    std::shared_ptr<SearchAgentController> controller;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        controller = std::make_shared<SearchAgentController>();
        controller->offlineProbe = []() -> QCoro::Task<bool> { co_return false; };
        platform::Registry::instance().put(controller);
        settle();
    }

    // A thread whose last message is the person's, with its turn under way.
    void startTurn() {
        // Sets up what a submit would leave behind: the person's message in the thread and no
        // answer yet. The page must already be loaded if the test is to see it react.
        AgentChatMessage person;
        person.id = QStringLiteral("m1");
        person.role = QStringLiteral("user");
        person.content = QStringLiteral("Find tomorrow's sunrise and make a picture of it");
        person.timestamp = platform::Timestamp::fromMicros(1'700'000'000'000'000);
        AgentChatConversation thread;
        thread.id = QStringLiteral("chat_1");
        thread.title = QStringLiteral("Sunrise");
        thread.messages = {person};
        controller->setCurrentConversation(thread);
        // Loading and streaming together mark the turn as under way; the test clears both again
        // when the answer is stored.
        controller->liveTurn()->bindableIsLoading().setValue(true);
        controller->liveTurn()->bindableIsStreaming().setValue(true);
    }
    // New events of the running turn reach the controller as the stream hands them over.
    void stream(const char *newEvents, const QString &text) {
        // The text replaces the earlier one, so each call passes all the words so far and not just
        // the new part. The events, by contrast, are only the new ones.
        controller->liveTurn()->bindableStreamingText().setValue(text);
        // The events are written in the JSON form in which a thread stores them and converted to
        // the typed events the handler takes.
        for (const AnswerEngineEventPtr &e : SearchAgentDrawerState::convertStoredEvents(Json::parse(newEvents)))
            controller->_handleStreamEvent(e);
        settle();
    }
    // Runs a nested event loop instead of sleeping, so animations, timers and network replies
    // carry on during the wait.
    static void wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// With QH_SHOT_DIR set to "shots", "a.png" becomes "shots/a.png". When it is unset or empty the
// bare name is used, relative to the working directory.
QString shotPath(const QString &name) {
    const QString dir = qEnvironmentVariable("QH_SHOT_DIR");
    return dir.isEmpty() ? name : dir + u'/' + name;
}

// The page's running turn is the turn box of the controller's live events: the waiting line
// first, then the steps, the words and a picture in the making; opening the log holds while
// more events stream in, and the box goes once the answer is stored in the thread.
TEST_F(LiveTurnBox, ThePagesRunningTurnDrawsTheLiveEventsAndKeepsAnOpenedLog) {
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 900}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    startTurn();
    settle();
    ASSERT_TRUE(h.waitForFrames(1));
    // No event has arrived yet, so the turn's box is there with only the waiting line in it.
    ASSERT_NE(h.find<QQuickItem>("running_turn"), nullptr);
    EXPECT_NE(h.find<QQuickItem>("activity_shimmer"), nullptr);

    stream(R"([{"type": "tool_call", "tool_name": "web_search", "status": "running", "execution_id": "w1",
                "arguments": {"query": "sunrise tomorrow"}}])",
           QString());
    ASSERT_TRUE(h.waitForFrames(1));
    auto *log = h.find<QQuickItem>("turn_activity_log");
    ASSERT_NE(log, nullptr);
    // The first step takes the place of the waiting line; the two are not shown together.
    EXPECT_EQ(h.find<QQuickItem>("activity_shimmer"), nullptr);
    test::clickItem(h.find<QQuickItem>("activity_row"));
    ASSERT_TRUE(log->property("expanded").toBool());

    // The search comes again under the same execution_id, now completed, so it continues the step
    // already in the log. The picture has an id of its own and is a new step.
    stream(R"([{"type": "tool_call", "tool_name": "web_search", "status": "completed", "execution_id": "w1",
                "arguments": {"query": "sunrise tomorrow"}, "result_preview": "06:12"},
               {"type": "tool_call", "tool_name": "generate_image", "status": "running", "execution_id": "img1",
                "arguments": {"aspect_ratio": "16:9", "prompt": "harbour at sunrise"}}])",
           QStringLiteral("Sunrise is at 06:12.\n\nMaking your picture \u2013 it will appear here."));
    ASSERT_TRUE(h.waitForFrames(1));
    // Compares the pointer, not just the name: an item rebuilt for the new events would have lost
    // the state of being opened.
    EXPECT_EQ(h.find<QQuickItem>("turn_activity_log"), log);
    EXPECT_TRUE(log->property("expanded").toBool());
    ASSERT_NE(h.find<QQuickItem>("image_placeholder"), nullptr);
    // Two paragraphs were streamed; the second, about the picture, is dropped together with the
    // blank line before it.
    auto *text = h.find<QQuickItem>("running_text");
    ASSERT_NE(text, nullptr);
    // Once a picture is on its way its status line is not repeated in the words.
    EXPECT_EQ(text->property("text").toString(), "Sunrise is at 06:12.");
    // Gives the page 0.6 seconds of running event loop, so that what is still moving or loading
    // gets further before the shot.
    wait(600);
    EXPECT_TRUE(h.savePng(shotPath("turnbox_live_turn.png")));

    // The answer is stored: the thread draws it, the running turn goes.
    AgentChatConversation thread = *controller->currentConversation();
    // Works on a copy of the thread; the page learns of the answer only when the copy is set on
    // the controller below.
    AgentChatMessage answer;
    answer.id = QStringLiteral("m2");
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("Sunrise is at 06:12.");
    answer.timestamp = platform::Timestamp::fromMicros(1'700'000'060'000'000);
    answer.streamingEvents = QList<Json>{Json{{"type", "text_segment"}, {"content", "Sunrise is at 06:12."}}};
    thread.messages << answer;
    // The live flags are cleared first and the finished thread is set right after, with no return
    // to the event loop in this test between them, so the answer takes over from the running turn
    // in one go.
    controller->liveTurn()->bindableIsStreaming().setValue(false);
    controller->liveTurn()->bindableIsLoading().setValue(false);
    controller->setCurrentConversation(thread);
    settle();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("running_turn"), nullptr);
    EXPECT_NE(h.find<QQuickItem>("turn_text"), nullptr);
    // A broken binding in QML does not stop the page, so the collected errors are checked as well.
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Runs a program in dir and waits up to 60 seconds. Without a file name the result is what it
// printed, otherwise the content of the file it wrote there. A program that can't start or writes
// nothing gives an empty result, so callers have to check for that.
QByteArray madeBy(const QString &program, const QStringList &args, const QString &dir, const QString &file = {}) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForFinished(60'000);
    if (file.isEmpty()) return p.readAllStandardOutput();
    QFile f(dir + u'/' + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole page with a stored thread whose turn holds steps, a real diff, a picture, a
// video and a song, each file made by ffmpeg and served over loopback HTTP.
TEST_F(LiveTurnBox, AStoredTurnWithEveryKindOfPieceOnThePage) {
    QTemporaryDir dir;
    const QString d = dir.path();
    // lavfi makes ffmpeg generate its input from a filter description, so the test needs no media
    // files of its own. The list ends in "-i", so the source must come first in what is appended.
    const QStringList lavfi{"-v", "error", "-y", "-f", "lavfi", "-i"};
    const QByteArray picture = madeBy("ffmpeg", lavfi + QStringList{"testsrc=size=640x480:rate=1", "-frames:v", "1", "p.png"}, d, "p.png");
    const QByteArray poster = madeBy("ffmpeg", lavfi + QStringList{"smptebars=size=640x360:rate=1", "-frames:v", "1", "v.jpg"}, d, "v.jpg");
    // Three seconds at 25 frames a second give 75 frames. yuv420p is the pixel format that players
    // support most widely.
    const QByteArray clip = madeBy("ffmpeg", lavfi + QStringList{"testsrc=size=640x360:rate=25", "-t", "3", "-pix_fmt", "yuv420p", "v.mp4"}, d, "v.mp4");
    const QByteArray song = madeBy("ffmpeg", lavfi + QStringList{"sine=frequency=440:duration=3", "s.mp3"}, d, "s.mp3");
    const QByteArray cover = madeBy("ffmpeg", lavfi + QStringList{"mandelbrot=size=400x400:rate=1", "-frames:v", "1", "c.jpg"}, d, "c.jpg");
    // Stops here if a file could not be made, rather than letting the page fail later on an empty
    // reply.
    ASSERT_FALSE(picture.isEmpty() || poster.isEmpty() || clip.isEmpty() || song.isEmpty() || cover.isEmpty());
    server.on("GET", "/media/p.png").reply(test::FakeReply::text(200, picture, "image/png"));
    server.on("GET", "/media/v.jpg").reply(test::FakeReply::text(200, poster, "image/jpeg"));
    server.on("GET", "/media/v.mp4").reply(test::FakeReply::text(200, clip, "video/mp4"));
    server.on("GET", "/media/s.mp3").reply(test::FakeReply::text(200, song, "audio/mpeg"));
    server.on("GET", "/media/c.jpg").reply(test::FakeReply::text(200, cover, "image/jpeg"));
    QDir(d).mkdir("repo");
    const QString repo = d + "/repo";
    madeBy("git", {"init", "-q"}, repo);
    // Opening with WriteOnly empties the file first, and the QFile closes when the lambda returns,
    // so git finds the complete new text.
    auto write = [&repo](const char *text) {
        QFile f(repo + "/plan.md");
        f.open(QIODevice::WriteOnly);
        f.write(text);
    };
    write("# Post plan\n\n- Shoot at 06:00\n- Caption: harbour\n- Post at noon\n");
    madeBy("git", {"add", "."}, repo);
    // Name and mail are given on the command line, because a commit fails on a machine where git
    // has no identity configured.
    madeBy("git", {"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-qm", "one"}, repo);
    write("# Post plan\n\n- Shoot at 06:12\n- Caption: harbour at sunrise\n- Post at noon\n");
    // The second text is not staged, so a plain diff shows it against the commit: two lines
    // removed and two added, with the noon line unchanged.
    const std::string diff = madeBy("git", {"diff"}, repo).toStdString();
    ASSERT_FALSE(diff.empty());

    // Media needs absolute addresses, and the server knows its own, so each path is turned into a
    // full URL here.
    auto at = [this](const char *path) { return server.url(QString::fromLatin1(path)).toString().toStdString(); };
    // The list holds the pieces of the turn in order. The diff travels as the edit step's
    // result_preview, and the durations match the three seconds of the generated clip and song.
    QList<Json> events{
        Json{{"type", "thinking_step"}, {"step", {{"summary", "Checking tomorrow's sunrise"}, {"status", "completed"}}}},
        Json{{"type", "tool_call"}, {"tool_name", "edit_file"}, {"status", "completed"}, {"execution_id", "x1"},
             {"arguments", {{"path", "plan.md"}}}, {"result_preview", diff}},
        Json{{"type", "text_segment"}, {"content", "I moved the shoot to sunrise and made the post's picture, clip and tune."}},
        Json{{"type", "media_generated"}, {"media", {{"type", "image"}, {"url", at("/media/p.png")}, {"title", "Harbour"},
                                                     {"context", {{"takes", {at("/media/p.png")}}, {"prompt", "Harbour at sunrise"}}}}}},
        Json{{"type", "media_generated"}, {"media", {{"type", "video"}, {"url", at("/media/v.mp4")}, {"title", "Harbour clip"},
                                                     {"cover_url", at("/media/v.jpg")}, {"duration", 3.0}}}},
        Json{{"type", "media_generated"}, {"media", {{"type", "music"}, {"url", at("/media/s.mp3")}, {"title", "Morning tide"},
                                                     {"cover_url", at("/media/c.jpg")}, {"duration", 3.0}}}},
    };
    AgentChatMessage person;
    person.id = QStringLiteral("m1");
    person.role = QStringLiteral("user");
    person.content = QStringLiteral("Move the shoot to sunrise and make the picture, a clip and a tune");
    person.timestamp = platform::Timestamp::fromMicros(1'700'000'000'000'000);
    AgentChatMessage answer;
    answer.id = QStringLiteral("m2");
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("I moved the shoot to sunrise and made the post's picture, clip and tune.");
    answer.timestamp = platform::Timestamp::fromMicros(1'700'000'090'000'000);
    answer.streamingEvents = events;
    AgentChatConversation thread;
    thread.id = QStringLiteral("chat_2");
    thread.title = QStringLiteral("Sunrise post");
    thread.messages = {person, answer};
    // Set before the page is loaded and with no live flags, so everything drawn comes from the
    // stored events.
    controller->setCurrentConversation(thread);

    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *root = h.load("DesktopAgentView.qml", {{"width", 1100}, {"height", 1500}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    settle();
    ASSERT_TRUE(h.waitForFrames(2));
    for (const char *key : {"turn_activity_log", "turn_text", "turn_image_card", "turn_video_player", "turn_music_card"})
        EXPECT_NE(h.find<QQuickItem>(key), nullptr) << key;
    test::clickItem(h.find<QQuickItem>("activity_row"));
    ASSERT_TRUE(h.waitForFrames(1));
    auto *log = h.find<QQuickItem>("turn_activity_log");
    // Only a step whose detail carries a diff is opened, which here is the edit of plan.md. Its
    // key is read from the log itself, so the test does not depend on how keys are formed.
    for (const QVariant &row : log->property("log").toMap()["rows"].toList())
        if (row.toMap()["detail"].toMap().contains("diff"))
            QMetaObject::invokeMethod(log, "toggleRow", Q_ARG(QVariant, row.toMap()["key"]));
    // The diff view is built after the row opens and the picture arrives over HTTP, so both are
    // polled, one frame at a time. After 300 rounds the loop just ends, and the check below
    // reports a missing diff view.
    for (int i = 0; i < 300 && (!h.find<QQuickItem>("agentDiffView")
                                || h.find<QQuickItem>("shownPicture")->property("status").toInt() != 1); ++i)
        h.waitForFrames(1);
    EXPECT_NE(h.find<QQuickItem>("agentDiffView"), nullptr);
    wait(800);
    EXPECT_TRUE(h.savePng(shotPath("turnbox_page_stored_turn.png")));
}

} // namespace
