#include <gtest/gtest.h>
#include "features/agent_chat/turn/media/media_urls.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>
#include <QFontMetricsF>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>
#include <QTemporaryDir>
#include "common/app_fonts.h"
#include "fake_server.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "features/agent_chat/thread/thread_rows_model.h"
#include "features/agent_chat/thread/turn_box_model.h"
#include "features/agent_chat/thread/wheel_glide.h"
#include "platform/time/clock.h"
#include "features/requests/contract_words.h"
#include "pointer_input.h"
#include "services/ai/events/sign_in_needed_event.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

QByteArray run(const QString &program, const QStringList &args, const QString &dir = {}) {
    QProcess p;
    if (!dir.isEmpty()) p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForFinished(60'000);
    return p.readAllStandardOutput();
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a turn with a picture, a video and a song needs: the files made by ffmpeg and served
// over loopback HTTP, and the diff of a real edit made by git.
struct TurnFixture {
    QTemporaryDir dir;
    test::FakeServer server;
    QString diff;

    TurnFixture() {
        const QString d = dir.path();
        const QStringList quiet{"-v", "error", "-y", "-f", "lavfi"};
        run("ffmpeg", quiet + QStringList{"-i", "testsrc=size=640x480:rate=1", "-frames:v", "1", d + "/picture.png"});
        run("ffmpeg", quiet + QStringList{"-i", "smptebars=size=640x360:rate=1", "-frames:v", "1", d + "/poster.jpg"});
        run("ffmpeg", quiet + QStringList{"-i", "testsrc=size=640x360:rate=25", "-t", "3", "-pix_fmt", "yuv420p", d + "/clip.mp4"});
        run("ffmpeg", quiet + QStringList{"-i", "sine=frequency=440:duration=3", d + "/song.mp3"});
        run("ffmpeg", quiet + QStringList{"-i", "mandelbrot=size=400x400:rate=1", "-frames:v", "1", d + "/cover.jpg"});
        server.on("GET", "/picture.png").reply(test::FakeReply::text(200, fileBytes(d + "/picture.png"), "image/png"));
        server.on("GET", "/poster.jpg").reply(test::FakeReply::text(200, fileBytes(d + "/poster.jpg"), "image/jpeg"));
        server.on("GET", "/cover.jpg").reply(test::FakeReply::text(200, fileBytes(d + "/cover.jpg"), "image/jpeg"));
        server.on("GET", "/clip.mp4").reply(test::FakeReply::text(200, fileBytes(d + "/clip.mp4"), "video/mp4"));
        server.on("GET", "/song.mp3").reply(test::FakeReply::text(200, fileBytes(d + "/song.mp3"), "audio/mpeg"));

        QDir(d).mkdir("repo");
        const QString repo = d + "/repo";
        run("git", {"init", "-q"}, repo);
        QFile f(repo + "/greeting.py");
        f.open(QIODevice::WriteOnly);
        f.write("def greet(name):\n    return 'Hello ' + name\n\n-- keep this line\nprint(greet('you'))\n");
        f.close();
        run("git", {"add", "."}, repo);
        run("git", {"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-qm", "one"}, repo);
        f.open(QIODevice::WriteOnly);
        f.write("def greet(name):\n    return f'Hello, {name}!'\n\nprint(greet('you'))\n");
        f.close();
        diff = QString::fromUtf8(run("git", {"diff"}, repo));
    }

    bool ready() const { return !diff.isEmpty() && QFile::exists(dir.path() + "/clip.mp4") && QFile::exists(dir.path() + "/song.mp3"); }
    QString url(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }

    Json storedTurn() const {
        Json events = Json::array();
        events.push_back({{"type", "thinking_step"}, {"step", {{"summary", "Reading greeting.py"}, {"status", "completed"}}}});
        events.push_back({{"type", "tool_call"},
                          {"tool_name", "edit_file"},
                          {"status", "completed"},
                          {"execution_id", "x1"},
                          {"arguments", {{"path", "greeting.py"}}},
                          {"result_preview", diff.toStdString()}});
        events.push_back({{"type", "text_segment"}, {"content", "I tidied the greeting and made three things for the post."}});
        events.push_back({{"type", "media_generated"},
                          {"media",
                           {{"type", "image"},
                            {"url", url("/picture.png").toStdString()},
                            {"title", "Test card"},
                            {"context", {{"takes", {url("/picture.png").toStdString()}}, {"prompt", "A test card"}, {"aspectRatio", "4:3"}}}}}});
        events.push_back({{"type", "media_generated"},
                          {"media",
                           {{"type", "video"},
                            {"url", url("/clip.mp4").toStdString()},
                            {"title", "Bars"},
                            {"cover_url", url("/poster.jpg").toStdString()},
                            {"duration", 3.0}}}});
        events.push_back({{"type", "media_generated"},
                          {"media",
                           {{"type", "music"},
                            {"url", url("/song.mp3").toStdString()},
                            {"title", "A440"},
                            {"cover_url", url("/cover.jpg").toStdString()},
                            {"duration", 3.0}}}});
        return events;
    }
};

bool waitFor(test::QmlHarness &h, const std::function<bool()> &done, int frames = 300) {
    for (int i = 0; i < frames && !done(); ++i) h.waitForFrames(1);
    return done();
}

// Lets the views' animations (a log opening, a card growing) run to their end.
void settleAnimations() {
    QEventLoop loop;
    QTimer::singleShot(800, &loop, &QEventLoop::quit);
    loop.exec();
}

QString shotPath(const QString &name) {
    const QString dir = qEnvironmentVariable("QH_SHOT_DIR");
    return dir.isEmpty() ? name : dir + u'/' + name;
}

// A stored turn with steps, a diff, a picture, a video and a song draws each under its key.
TEST(TurnBoxView, AStoredTurnDrawsEveryPieceUnderItsKey) {
    TurnFixture fx;
    ASSERT_TRUE(fx.ready()) << "ffmpeg and git make the fixtures";
    AppFonts::loadApplicationFonts();

    ChatRowMessage person{.id = "p1", .role = "user", .content = "Tidy greeting.py and make me a picture, a clip and a tune"};
    person.timestamp = platform::Timestamp::fromMillis(1'700'000'000'000);
    ChatRowMessage agent{.id = "a1", .role = "assistant", .content = "I tidied the greeting and made three things for the post."};
    agent.timestamp = platform::Timestamp::fromMillis(1'700'000'060'000);
    const Json turn = fx.storedTurn();
    agent.storedEvents = QList<Json>(turn.begin(), turn.end());
    ThreadRowsModel model;
    ThreadTurnState idle;
    idle.now = platform::Timestamp::fromMillis(1'700'000'090'000);
    model.setMessages({person, agent}, false, idle);

    test::QmlHarness h;
    QObject *root = h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 760}, {"height", 1900}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));

    for (const char *key : {"turn_face", "turn_activity_log", "turn_text", "turn_image_card", "turn_video_player", "turn_music_card"})
        EXPECT_NE(h.find<QQuickItem>(key), nullptr) << key;
    EXPECT_EQ(h.find<QQuickItem>("activity_shimmer"), nullptr);
    EXPECT_EQ(h.find<QObject>("turn_text")->property("text").toString(),
              "I tidied the greeting and made three things for the post.");
    // The media stand in the box's order: picture, video, song, under the words.
    auto yOf = [&h](const char *key) { return h.find<QQuickItem>(key)->mapToScene({0, 0}).y(); };
    EXPECT_LT(yOf("turn_activity_log"), yOf("turn_text"));
    EXPECT_LT(yOf("turn_text"), yOf("turn_image_card"));
    EXPECT_LT(yOf("turn_image_card"), yOf("turn_video_player"));
    EXPECT_LT(yOf("turn_video_player"), yOf("turn_music_card"));

    // The step with the edit opens onto the diff of the real change.
    auto *log = h.find<QQuickItem>("turn_activity_log");
    test::clickItem(h.find<QQuickItem>("activity_row"));
    ASSERT_TRUE(log->property("expanded").toBool());
    ASSERT_TRUE(h.waitForFrames(1));
    QString editKey;
    for (const QVariant &row : log->property("log").toMap()["rows"].toList())
        if (row.toMap()["detail"].toMap().contains("diff")) editKey = row.toMap()["key"].toString();
    ASSERT_FALSE(editKey.isEmpty());
    auto *step = h.find<QQuickItem>("step_" + editKey);
    ASSERT_NE(step, nullptr);
    test::clickItem(step);
    ASSERT_TRUE(waitFor(h, [&] { return h.find<QQuickItem>("agentDiffView") != nullptr; }));

    EXPECT_TRUE(waitFor(h, [&] { return h.find<QQuickItem>("shownPicture")->property("status").toInt() == 1; }));
    settleAnimations();
    // Opened, the log pushes the words and the media down instead of running under them.
    EXPECT_GT(yOf("turn_text"), h.find<QQuickItem>("agentDiffView")->mapToScene({0, 0}).y());
    EXPECT_TRUE(h.savePng(shotPath("turnbox_stored_turn.png")));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The running turn keeps its rows while events stream in: an opened log and an opened step
// stay open, and the rows already drawn keep their items.
TEST(TurnBoxView, AnOpenedStepLogSurvivesNewStreamedEvents) {
    AppFonts::loadApplicationFonts();
    TurnBoxModel turn;
    TurnBoxInput in;
    in.keyPrefix = QStringLiteral("live");
    in.isStreaming = true;
    test::QmlHarness h;
    QObject *root = h.load("AgentTurnBox.qml", {{"turn", QVariant::fromValue(&turn)}, {"width", 700}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(700, 900);
    turn.setTurn(in);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_NE(h.find<QQuickItem>("activity_shimmer"), nullptr);

    in.events = SearchAgentDrawerState::convertStoredEvents(Json::parse(R"([
        {"type": "tool_call", "tool_name": "web_search", "status": "completed", "execution_id": "w1",
         "arguments": {"query": "harbour sunrise times"}, "result_preview": "Sunrise 06:12"},
        {"type": "tool_call", "tool_name": "read_file", "status": "running", "execution_id": "r1", "arguments": {"path": "notes.md"}}
    ])"));
    turn.setTurn(in);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("activity_shimmer"), nullptr);
    auto *log = h.find<QQuickItem>("turn_activity_log");
    ASSERT_NE(log, nullptr);
    test::clickItem(h.find<QQuickItem>("activity_row"));
    ASSERT_TRUE(log->property("expanded").toBool());
    const QString firstStep = log->property("log").toMap()["rows"].toList().first().toMap()["key"].toString();
    QMetaObject::invokeMethod(log, "toggleRow", Q_ARG(QVariant, firstStep));
    ASSERT_TRUE(h.waitForFrames(1));
    ASSERT_NE(h.find<QQuickItem>("step_detail_" + firstStep), nullptr);

    // More steps and the first words arrive; then the turn settles.
    in.events += SearchAgentDrawerState::convertStoredEvents(Json::parse(R"([
        {"type": "tool_call", "tool_name": "read_file", "status": "completed", "execution_id": "r1", "arguments": {"path": "notes.md"}},
        {"type": "text_segment", "content": "Sunrise is at 06:12 tomorrow."}
    ])"));
    in.text = QStringLiteral("Sunrise is at 06:12 tomorrow.");
    turn.setTurn(in);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("turn_activity_log"), log);
    EXPECT_TRUE(log->property("expanded").toBool());
    EXPECT_TRUE(log->property("openRows").toMap()[firstStep].toBool());
    EXPECT_NE(h.find<QQuickItem>("step_detail_" + firstStep), nullptr);
    auto *text = h.find<QQuickItem>("turn_text");
    ASSERT_NE(text, nullptr);

    in.text = QStringLiteral("Sunrise is at 06:12 tomorrow. Bring a jacket.");
    turn.setTurn(in);
    test::drainEvents();
    EXPECT_EQ(h.find<QQuickItem>("turn_text"), text);
    EXPECT_EQ(text->property("text").toString(), "Sunrise is at 06:12 tomorrow. Bring a jacket.");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The thread opens at its end and stays there while the last answer grows, until the
// person scrolls up; after that growth no longer moves the view.
TEST(TurnBoxView, TheThreadHoldsItsEndUntilThePersonScrolls) {
    QList<ChatRowMessage> thread;
    for (int i = 0; i < 12; ++i) {
        ChatRowMessage m{.id = QString::number(i), .role = i % 2 ? "assistant" : "user",
                         .content = QStringLiteral("Message %1 with a few words to fill a line").arg(i)};
        thread << m;
    }
    ThreadRowsModel model;
    model.setMessages(thread, false);
    test::QmlHarness h;
    auto *list = qobject_cast<QQuickItem *>(
        h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 600}, {"height", 400}}));
    ASSERT_NE(list, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));
    auto atEnd = [&] { return list->property("atYEnd").toBool(); };
    EXPECT_TRUE(atEnd());

    auto grow = [&](const QString &more) {
        thread.last().content += more;
        model.setMessages(thread, false);
        test::drainEvents();
        h.waitForFrames(2);
    };
    grow(QStringLiteral("\n\nMore words arrive.\n\nAnd more.\n\nAnd even more of them."));
    EXPECT_TRUE(atEnd());

    const QPointF at(300, 200);
    QWheelEvent wheel(at, list->window()->mapToGlobal(at.toPoint()), QPoint(0, 240), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->window(), &wheel);
    ASSERT_TRUE(waitFor(h, [&] { return !atEnd() && !list->property("moving").toBool(); }));
    const double y = list->property("contentY").toDouble();
    grow(QStringLiteral("\n\nA last paragraph."));
    EXPECT_FALSE(atEnd());
    EXPECT_EQ(list->property("contentY").toDouble(), y);
}

// Cards a person acts on in place: a gate, the sign-in card, a failed picture with Retry, a
// file to download, found avatars and the follow-up questions under the last answer.
TEST(TurnBoxView, GateMediaErrorAvatarAndFollowUpRowsAreDrawnAndAnswer) {
    AppFonts::loadApplicationFonts();
    test::installContractWords();
    TurnBoxModel turn;
    TurnBoxInput in;
    in.keyPrefix = QStringLiteral("turn_3");
    in.isLast = true;
    in.text = QStringLiteral("I need your go-ahead before posting, and one picture failed.");
    in.events = SearchAgentDrawerState::convertStoredEvents(Json::parse(R"([
        {"type": "text_segment", "content": "I need your go-ahead before posting, and one picture failed."},
        {"type": "flow_gate", "gate": {"approval_id": "ap1", "brief": "Post the harbour reel to Instagram", "event_id": "e1",
                                       "status": "pending", "flow": "publish"}},
        {"type": "tool_call", "tool_name": "generate_image", "status": "failed", "execution_id": "img9",
         "result_preview": "The picture service is busy"},
        {"type": "media_generated", "media": {"type": "document", "url": "https://m.example/brief.pdf", "title": "Shoot brief"}},
        {"type": "avatar_results", "avatars": [{"id": "av1", "name": "Mia", "matchScore": 82, "description": "Sailor"},
                                               {"id": "av2", "name": "Jon", "matchScore": 45}]},
        {"type": "followup", "questions": ["Post it tonight instead?"]}
    ])"));
    in.events.insert(2, SignInNeededEvent::instance());
    in.now = platform::Timestamp::fromMillis(1'000'000);
    turn.setTurn(in);

    test::QmlHarness h;
    QObject *root = h.load("AgentTurnBox.qml", {{"turn", QVariant::fromValue(&turn)}, {"width", 720}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(720, 1300);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));

    ASSERT_NE(h.find<QQuickItem>("gate_ap1_card"), nullptr);
    EXPECT_FALSE(h.find("gate_ap1_question")->property("text").toString().isEmpty());
    EXPECT_NE(h.find<QQuickItem>("sign_in_again_card"), nullptr);
    EXPECT_EQ(h.find("media_error_title")->property("text").toString(), "Couldn't make the image");
    EXPECT_EQ(h.find("media_error_text")->property("text").toString(), "The picture service is busy");
    EXPECT_EQ(h.find("turn_media_generic_title")->property("text").toString(), "Shoot brief");
    EXPECT_EQ(h.find("avatars_header")->property("text").toString(), "Found 2 avatars in sync");
    EXPECT_NE(h.find<QQuickItem>("avatar_card_av2"), nullptr);

    QStringList retried;
    QObject::connect(&turn, &TurnBoxModel::mediaRetryRequested,
                     [&retried](const QString &id, const QString &tool) { retried << id + u'/' + tool; });
    test::clickItem(h.find<QQuickItem>("media_error_retry"));
    EXPECT_EQ(retried, QStringList{"img9/generate_image"});

    auto *chip = h.find<QQuickItem>("follow_up_Post it tonight instead?");
    ASSERT_NE(chip, nullptr);
    settleAnimations();
    EXPECT_TRUE(h.savePng(shotPath("turnbox_cards.png")));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A resent message cuts the thread: the agent rows after it go with their turn boxes, and
// nothing the view still binds to is left dangling.
TEST(TurnBoxView, ACutThreadTakesItsTurnBoxesAlong) {
    ChatRowMessage person{.id = "p1", .role = "user", .content = "hi"};
    ChatRowMessage agent{.id = "a1", .role = "assistant", .content = "Hello"};
    agent.storedEvents = {Json::parse(R"({"type": "tool_call", "tool_name": "web_search", "status": "completed", "execution_id": "w"})"),
                          Json::parse(R"({"type": "text_segment", "content": "Hello"})")};
    ThreadRowsModel model;
    model.setMessages({person, agent}, false);
    QPointer<TurnBoxModel> box = model.turnFor("msg_a1");
    ASSERT_NE(box, nullptr);
    test::QmlHarness h;
    ASSERT_NE(h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 600}, {"height", 600}}), nullptr)
        << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_NE(h.find<QQuickItem>("turn_activity_log"), nullptr);

    model.setMessages({person}, false);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));
    test::drainEvents();
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(h.find<QQuickItem>("turn_activity_log"), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// In a pane narrower than the bubble's own limit the person's words wrap inside the pane
// instead of running past its left edge.
TEST(TurnBoxView, APersonsLongMessageWrapsInsideANarrowPane) {
    AppFonts::loadApplicationFonts();
    ChatRowMessage person{.id = "p1", .role = "user", .content = "Plan my week of watering the tomatoes and the beans"};
    ThreadRowsModel model;
    model.setMessages({person}, false);
    test::QmlHarness h;
    auto *list = qobject_cast<QQuickItem *>(
        h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 200}, {"height", 400}}));
    ASSERT_NE(list, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));
    auto *bubble = h.find<QQuickItem>("person_bubble");
    auto *text = h.find<QQuickItem>("person_text");
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_GE(bubble->mapToItem(list, QPointF(0, 0)).x(), 0);
    EXPECT_LE(bubble->width(), list->width());
    EXPECT_LE(text->width(), bubble->width() - 28);
    EXPECT_GT(text->height(), 2 * QFontMetricsF(text->property("font").value<QFont>()).height()) << "the words wrap";
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The media bubbles that are not a card of their own: a carousel opening one slide full screen,
// pictures that fail to load, a picture kept on another computer and a link that expired.
TEST(TurnBoxView, MediaBubblesShowTheirSlidesFailuresAndNotes) {
    TurnFixture fx;
    ASSERT_TRUE(fx.ready()) << "ffmpeg and git make the fixtures";
    AppFonts::loadApplicationFonts();
    const std::string picture = fx.url("/picture.png").toStdString();
    const std::string missing = fx.url("/missing.png").toStdString();
    Json events = Json::array();
    events.push_back({{"type", "media_generated"},
                      {"media", {{"type", "carousel"}, {"url", picture}, {"metadata", {{"image_urls", {picture, fx.url("/cover.jpg").toStdString()}}}}}}});
    events.push_back({{"type", "media_generated"},
                      {"media", {{"type", "image"}, {"url", missing}, {"context", {{"takes", {missing}}, {"prompt", "A cat"}}}}}});
    events.push_back({{"type", "media_generated"}, {"media", {{"type", "image"}, {"url", missing + "?plain"}}}});
    events.push_back({{"type", "media_generated"}, {"media", {{"type", "image"}, {"url", "/elsewhere/holiday.png"}}}});
    events.push_back({{"type", "media_generated"}, {"media", {{"type", "video"}, {"url", picture + ".mp4"}, {"expired", true}}}});
    events.push_back({{"type", "media_generated"}, {"media", {{"type", "document"}, {"url", "https://m.example/notes.pdf"}}}});
    events.push_back({{"type", "media_generated"}, {"media", {{"type", "carousel"}, {"url", "https://m.example/empty.png"}}}});
    TurnBoxModel turn;
    TurnBoxInput in;
    in.keyPrefix = QStringLiteral("turn_5");
    in.isLast = true;
    in.events = SearchAgentDrawerState::convertStoredEvents(events);
    in.now = platform::Timestamp::fromMillis(1'000'000);
    turn.setTurn(in);

    test::QmlHarness h;
    QObject *root = h.load("AgentTurnBox.qml", {{"turn", QVariant::fromValue(&turn)}, {"width", 720}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(720, 1600);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));

    ASSERT_NE(h.find("turn_carousel_header"), nullptr);
    EXPECT_EQ(h.find("turn_carousel_header")->property("text").toString(), "2-slide carousel");
    auto *second = h.find<QQuickItem>("turn_carousel_tile_1");
    ASSERT_NE(second, nullptr);
    QStringList badges;
    for (QQuickItem *tile : {h.find<QQuickItem>("turn_carousel_tile_0"), second})
        for (QObject *o : tile->findChildren<QObject *>("turn_carousel_badge")) badges << o->property("text").toString();
    EXPECT_EQ(badges, (QStringList{"1 / 2", "2 / 2"}));

    // The failed pictures say so, in the card and in the plain bubble.
    auto *cardFailed = h.find<QQuickItem>("imageFailed");
    auto *plainFailed = h.find<QQuickItem>("turn_image_failed");
    ASSERT_NE(cardFailed, nullptr);
    ASSERT_NE(plainFailed, nullptr);
    EXPECT_TRUE(waitFor(h, [&] { return cardFailed->isVisible() && plainFailed->isVisible(); }));

    ASSERT_NE(h.find<QQuickItem>("turn_image_local_note"), nullptr);
    ASSERT_NE(h.find("turn_media_expired_explanation"), nullptr);
    EXPECT_EQ(h.find("turn_media_expired_explanation")->property("text").toString(),
              "The link expired before it was saved. Ask again to recreate it.");

    ASSERT_NE(h.find("turn_media_generic_title"), nullptr);
    EXPECT_EQ(h.find("turn_media_generic_title")->property("text").toString(), "Generated Media");
    // A carousel without slides is a plain attachment that offers nothing to press.
    auto *attachment = h.find<QQuickItem>("turn_media_attachment");
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(h.find("turn_media_attachment_title")->property("text").toString(), "Attachment");
    EXPECT_TRUE(attachment->findChildren<QQuickItem *>("turn_media_download").isEmpty());

    // Slides decode at the size they are drawn on this screen, not a fixed one.
    auto *slide = second->findChild<QQuickItem *>("turn_carousel_slide");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->property("sourceSize").toSize().width(), MediaUrls::decodeWidthFor(h.window()->effectiveDevicePixelRatio(), 176));

    settleAnimations();
    EXPECT_TRUE(h.savePng(shotPath("turnbox_media_bubbles.png")));

    // A tapped slide opens full screen with that slide.
    test::clickItem(second);
    QObject *viewer = nullptr;
    ASSERT_TRUE(waitFor(h, [&] { return (viewer = h.find("fullScreenImageViewer")) != nullptr; }));
    EXPECT_EQ(viewer->property("url").toString(), fx.url("/cover.jpg"));
    // The only warnings are the refused downloads of the missing pictures.
    for (const QString &line : h.errors()) EXPECT_TRUE(line.contains("missing.png")) << line.toStdString();
}

// A tall take stays within 0.82 of the window's height.
TEST(TurnBoxView, AnImageCardStageStaysWithinTheWindowHeight) {
    TurnFixture fx;
    ASSERT_TRUE(fx.ready()) << "ffmpeg and git make the fixtures";
    const std::string picture = fx.url("/picture.png").toStdString();
    TurnBoxModel turn;
    TurnBoxInput in;
    in.keyPrefix = QStringLiteral("turn_6");
    in.events = SearchAgentDrawerState::convertStoredEvents(Json::array(
        {{{"type", "media_generated"}, {"media", {{"type", "image"}, {"url", picture}, {"context", {{"takes", {picture}}}}}}}}));
    in.now = platform::Timestamp::fromMillis(1'000'000);
    turn.setTurn(in);
    test::QmlHarness h;
    ASSERT_NE(h.load("AgentTurnBox.qml", {{"turn", QVariant::fromValue(&turn)}, {"width", 720}}), nullptr)
        << h.errors().join('\n').toStdString();
    h.window()->resize(720, 200);
    test::drainEvents();
    auto *stage = h.find<QQuickItem>("imageStage");
    ASSERT_NE(stage, nullptr);
    auto *shown = h.find<QQuickItem>("shownPicture");
    ASSERT_TRUE(waitFor(h, [&] { return shown->property("status").toInt() == 1; }));  // Image.Ready
    EXPECT_LE(stage->height(), 200 * 0.82 + 0.01);
    h.window()->resize(720, 2000);
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_NEAR(stage->height(), 360.0 * 480 / 640, 1.0);  // the 640×480 take at the card's 360 width
}

} // namespace

// A wheel's notches play out over the frames after them: the first frame moves the view at
// once, the rest follows by the time gone by, all of it and no more; notches in a row go
// further each, never faster than the list's flick, and one the other way turns the glide.
TEST(WheelGlideSteps, NotchesPlayOutByTheTimeGoneBy) {
    platform::ScopedManualClock installed;
    platform::ManualClock &clock = installed.clock;
    WheelGlide glide;
    const auto playOut = [&](int frameMs) {
        double moved = 0;
        for (int frame = 0; frame < 2000 && glide.active(); ++frame) {
            const double step = glide.advance();
            EXPECT_LE(std::abs(step), WheelGlide::kFastest * std::max(frameMs, 16) / 1000.0 + 1e-9) << "faster than a flick";
            moved += step;
            clock.advance(std::chrono::milliseconds(frameMs));
        }
        EXPECT_FALSE(glide.active());
        return moved;
    };
    EXPECT_EQ(glide.advance(), 0);
    const double line = WheelGlide::kLine;
    glide.notch(3);
    ASSERT_TRUE(glide.active());
    const double first = glide.advance();
    EXPECT_GT(first, 0) << "the first frame after a notch moves";
    EXPECT_LT(first, 3 * line);
    EXPECT_DOUBLE_EQ(first + playOut(8), 3 * line);

    const struct {
        std::vector<double> notches;
        double distance;
    } rows[] = {
        {{3, 3}, 3 * line + 6 * line},
        {{3, 3, 3}, 18 * line},
        {{3, 3, -3}, -3 * line},
        {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, WheelGlide::kMostLeft},
    };
    for (const auto &row : rows) {
        for (double lines : row.notches) glide.notch(lines);
        EXPECT_DOUBLE_EQ(playOut(16), row.distance) << row.notches.size() << " notches";
    }
    glide.notch(3);
    glide.stop();
    EXPECT_FALSE(glide.active());
    EXPECT_EQ(glide.advance(), 0);
}

// A thread of 30 short messages opened at its end, and the mouse wheel turned at a point of it.
class WheelThread : public ::testing::Test {
protected:
    void SetUp() override {
        QList<ChatRowMessage> thread;
        for (int i = 0; i < 30; ++i)
            thread << ChatRowMessage{.id = QString::number(i), .role = i % 2 ? "assistant" : "user",
                                     .content = QStringLiteral("Message %1 with a few words to fill a line").arg(i)};
        model.setMessages(thread, false);
        list = qobject_cast<QQuickItem *>(
            h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 600}, {"height", 400}}));
        ASSERT_NE(list, nullptr) << h.errors().join('\n').toStdString();
        test::drainEvents();
        ASSERT_TRUE(h.waitForFrames(2));
        ASSERT_TRUE(list->property("atYEnd").toBool());
        glide = list->findChild<QObject *>("thread_wheel_glide");
        ASSERT_NE(glide, nullptr);
    }
    void notch(int delta, QPoint pixels = {}) {
        QWheelEvent wheel(at, list->window()->mapToGlobal(at.toPoint()), pixels, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->window(), &wheel);
    }
    // Where `view` rests once the glide and any flick of its own are over.
    double settled(QObject *view = nullptr) {
        view = view ? view : list;
        for (int i = 0; i < 300 && (glide->property("active").toBool() || view->property("moving").toBool()); ++i) h.waitForFrames(1);
        h.waitForFrames(2);
        return view->property("contentY").toDouble();
    }
    const QPointF at{300, 200};
    ThreadRowsModel model;
    test::QmlHarness h;
    QQuickItem *list = nullptr;
    QObject *glide = nullptr;
};

// A notch of the mouse wheel moves the thread by its lines over the next frames, not by the
// list's own flick, and lets the end go; a touchpad's pixels stay the list's own.
TEST_F(WheelThread, ANotchGlidesTheThreadByItsLines) {
    // A notch's lines; the second of two in a row goes twice as far.
    const double lines = QGuiApplication::styleHints()->wheelScrollLines() * WheelGlide::kLine;
    // Its end once the rows about it are laid out (the list places its origin as it measures them).
    const double end = settled();
    notch(120);
    notch(120);
    bool flicked = false;
    for (int i = 0; i < 3; ++i) {
        h.waitForFrames(1);
        flicked = flicked || list->property("moving").toBool();
    }
    EXPECT_FALSE(flicked) << "a notch is not the list's own flick";
    // Within a pixel: rows that come into view above may be placed anew as they are measured.
    EXPECT_NEAR(settled(), end - 3 * lines, 1);
    EXPECT_FALSE(list->property("atYEnd").toBool()) << "the wheel lets the end go";
    notch(-120);
    EXPECT_NEAR(settled(), end - 2 * lines, 1);
    notch(-120);
    notch(-120);
    EXPECT_NEAR(settled(), end, 1) << "a glide stops at the end";
    notch(240, QPoint(0, 240));
    EXPECT_NE(settled(), end) << "a touchpad's pixels move the list by its own handling";
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A scroller of a row's own under the pointer (a step's diff, a script's box) takes the
// wheel while it can move that way; once at its end, the notch moves the thread.
TEST_F(WheelThread, ARowsOwnScrollerTakesTheWheelUntilItsEnd) {
    settled();
    notch(120);
    const double up = settled(list);

    // A tall box of the row under the pointer, scrolled to its top.
    auto *content = list->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    QQuickItem *row = content->childAt(list->mapToItem(content, at).x(), list->mapToItem(content, at).y());
    ASSERT_NE(row, nullptr);
    QQmlComponent component(&h.engine());
    component.setData("import QtQuick\nFlickable { width: 300; height: 100; contentHeight: 400; boundsBehavior: Flickable.StopAtBounds\n"
                      "  Rectangle { width: 300; height: 400; color: \"grey\" } }",
                      QUrl());
    auto *box = qobject_cast<QQuickItem *>(component.create());
    ASSERT_NE(box, nullptr) << component.errorString().toStdString();
    box->setParentItem(row);
    box->setPosition(row->mapFromItem(list, at - QPointF(100, 10)));
    h.waitForFrames(1);

    notch(-120);
    EXPECT_GT(settled(box), 0) << "the box moves down";
    EXPECT_NEAR(list->property("contentY").toDouble(), up, 1) << "the thread stays";
    box->setProperty("contentY", 300);
    h.waitForFrames(1);
    notch(-120);
    EXPECT_GT(settled(list), up + 1) << "at the box's end the thread moves";
    EXPECT_EQ(box->property("contentY").toDouble(), 300);
    delete box;
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
