#include <gtest/gtest.h>
#include <QCoreApplication>
#include "features/cloud_screen/cloud_screen_controller.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

class ScreenChannel : public RtcDataChannel {
public:
    explicit ScreenChannel(QString label) : _label(std::move(label)) {}
    QString label() const override { return _label; }
    bool isOpen() const override { return open; }
    void send(const QString &text) override { sent << text; }
    void close() override { open = false; }
    void hostSays(const char *text) { emit message(QString::fromUtf8(text)); }
    void closeNow() {
        open = false;
        emit closed();
    }
    QString _label;
    bool open = true;
    QStringList sent;
};

// A viewer the test drives: its answer is scripted and it reports what it is told.
class FakeViewer : public RtcViewer {
public:
    QCoro::Task<QString> answer(QString offer, std::chrono::milliseconds) override {
        offers << offer;
        if (!answerError.isEmpty()) throw std::runtime_error(answerError.toStdString());
        QString a = answerText;
        co_return a;
    }
    void setVideoSink(QVideoSink *) override {}
    QCoro::Task<Json> stats() override { co_return Json::array(); }
    void close() override { closed = true; }
    RtcSession::State state() const override { return RtcSession::State::New; }
    void become(RtcSession::State s) { emit stateChanged(s); }
    ScreenChannel *announce(const QString &label) {
        auto *ch = new ScreenChannel(label);
        ch->setParent(this);
        emit dataChannel(ch);
        return ch;
    }
    QStringList offers;
    QString answerText = QStringLiteral("v=0 a=fmtp:96 profile-level-id=42e01f");
    QString answerError;
    bool closed = false;
};

class CloudScreenControllerTest : public ::testing::Test {
protected:
    CloudScreenControllerTest() {
        CloudComputer c;
        c.node = "studio";
        c.kind = "desktop.screen";
        c.name = "Studio screen";
        controller.setComputer(c);
        controller.setDisplayName([](const CloudComputer &c) { return c.name; });
        controller.setSignalling({[this](CloudComputer, int maxSize) -> QCoro::Task<ScreenOffer> {
                                      asked << maxSize;
                                      if (!openError.isEmpty()) throw CloudScreenError(openError);
                                      ScreenOffer o;
                                      o.sessionId = QStringLiteral("s%1").arg(asked.size());
                                      o.offer = "v=0 offer";
                                      o.width = 1920;
                                      o.height = 1080;
                                      co_return o;
                                  },
                                  [this](CloudComputer, QString id, QString answer) -> QCoro::Task<> {
                                      answers << id + "|" + answer;
                                      co_return;
                                  },
                                  [this](CloudComputer, QString id) -> QCoro::Task<> {
                                      closedSessions << id;
                                      co_return;
                                  }});
        controller.setViewerFactory([this](const Json &) -> std::unique_ptr<RtcViewer> {
            auto v = std::make_unique<FakeViewer>();
            viewers << v.get();
            return v;
        });
    }
    void connectAndGoLive() {
        runTask(controller.connectOnce());
        ASSERT_FALSE(viewers.isEmpty());
        control = viewers.last()->announce("control");
        viewers.last()->become(RtcSession::State::Connected);
    }

    platform::ScopedManualClock clock;
    CloudScreenController controller;
    QList<int> asked;
    QStringList answers, closedSessions;
    QList<FakeViewer *> viewers;
    QString openError;
    ScreenChannel *control = nullptr;
};

TEST(CloudScreenTexts, LiveDetailJoinsWhatIsKnown) {
    using S = CloudScreenController::Stats;
    struct Case {
        S stats;
        const char *text;
    };
    for (const Case &c : {Case{S{1920, 1080, 30, 4500, "", "studio"}, "Live  ·  1920×1080  ·  30 fps  ·  4.5 Mbps  ·  studio"},
                          Case{S{1920, 1080, 30, 800, "", "studio"}, "Live  ·  1920×1080  ·  30 fps  ·  800 kbps  ·  studio"},
                          Case{S{1920, 1080, 30, 800, "cpu", "studio"}, "Live  ·  1920×1080  ·  30 fps  ·  800 kbps  ·  computer busy"},
                          Case{S{0, 1080, 0, 0, "bandwidth", "studio"}, "Live  ·  slow connection"}})
        EXPECT_EQ(CloudScreenController::liveDetail(c.stats), c.text);
}

TEST(CloudScreenTexts, LowH264LevelsAreRaisedToFivePointOne) {
    EXPECT_EQ(CloudScreenController::coverH264Level("a=fmtp:96 profile-level-id=42e01f;x=1\r\na=fmtp:97 profile-level-id=640034"),
              "a=fmtp:96 profile-level-id=42e033;x=1\r\na=fmtp:97 profile-level-id=640034");
    EXPECT_EQ(CloudScreenController::coverH264Level("profile-level-id=42E032"), "profile-level-id=42E033");
    EXPECT_EQ(CloudScreenController::coverH264Level("no video here"), "no video here");
}

TEST(CloudScreenTexts, QtKeysMapToTheWireCodes) {
    for (const auto &[qt, code] : std::vector<std::pair<int, int>>{{Qt::Key_Up, 19}, {Qt::Key_Enter, 66}, {Qt::Key_Backspace, 67},
                                                                   {Qt::Key_F1, 131}, {Qt::Key_F12, 142}, {Qt::Key_A, 0}})
        EXPECT_EQ(CloudScreenController::remoteKeyOf(qt), code) << qt;
}

TEST_F(CloudScreenControllerTest, OpensAnswersAndGoesLive) {
    EXPECT_EQ(controller.panelTitle(), "Opening Studio screen");
    EXPECT_EQ(controller.panelSubtitle(), "Setting up a private connection");
    runTask(controller.connectOnce());
    EXPECT_EQ(asked, QList<int>({1920})) << "a desktop host is asked for up to 1920";
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], "s1|v=0 a=fmtp:96 profile-level-id=42e033");
    EXPECT_EQ(controller.status(), "Waiting for video…");
    EXPECT_EQ(controller.frameWidth(), 1920);
    control = viewers.last()->announce("control");
    viewers.last()->become(RtcSession::State::Connected);
    EXPECT_TRUE(controller.live());
    control->hostSays(R"({"t":"hello","v":1,"caps":["stats"],"os":"linux"})");
    control->hostSays(R"({"t":"stats","fps":30,"w":1920,"h":1080,"kbps":4500,"lim":""})");
    EXPECT_EQ(controller.statusLine(), "Live  ·  1920×1080  ·  30 fps  ·  4.5 Mbps  ·  studio");
    ASSERT_FALSE(control->sent.isEmpty());
    EXPECT_TRUE(control->sent.first().contains("\"hello\"")) << "the viewer says hello as the channel comes";
    EXPECT_EQ(control->sent.filter("\"hello\"").size(), 1) << "once, whatever the host says";
}

TEST_F(CloudScreenControllerTest, AFailedOpenShowsWhyAndReconnectTriesAgain) {
    openError = "The computer is offline.";
    runTask(controller.connectOnce());
    EXPECT_TRUE(controller.ended());
    EXPECT_EQ(controller.status(), "Could not open the screen: The computer is offline.");
    EXPECT_EQ(controller.panelTitle(), controller.status());
    EXPECT_EQ(controller.panelSubtitle(), "The session ended. You can pick it up where you left off.");
    openError.clear();
    runTask(controller.retry());
    EXPECT_FALSE(controller.ended());
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(CloudScreenControllerTest, ByeReasonsAndAChannelClosingWhileConnected) {
    struct Case {
        const char *bye;
        QString status;
    };
    for (const Case &c : {Case{R"({"t":"bye","reason":"replaced"})", "Opened on another device"},
                          Case{R"({"t":"bye","reason":"idle"})", "Paused to save data. Reconnect when you need it."},
                          Case{R"({"t":"bye"})", "The session was ended on Studio screen"},
                          Case{nullptr, "The session was ended on Studio screen"}}) {
        runTask(controller.retry());
        viewers.last()->announce("motion");
        control = viewers.last()->announce("control");
        viewers.last()->become(RtcSession::State::Connected);
        ASSERT_TRUE(controller.live());
        if (c.bye) control->hostSays(c.bye);
        control->closeNow();  // an "idle" bye keeps its own text
        EXPECT_FALSE(controller.live());
        EXPECT_TRUE(controller.ended());
        EXPECT_EQ(controller.status(), c.status) << (c.bye ? c.bye : "no bye");
    }
    // Every retry closed the session before on the host.
    EXPECT_EQ(closedSessions, QStringList({"s1", "s2", "s3"}));
}

TEST_F(CloudScreenControllerTest, ALostConnectionReconnectsTwiceThenWaitsForThePerson) {
    connectAndGoLive();
    viewers.last()->become(RtcSession::State::Disconnected);
    EXPECT_EQ(controller.status(), "Connection unstable, holding on…");
    viewers.last()->become(RtcSession::State::Connected);
    clock->advance(10s);
    EXPECT_TRUE(controller.live()) << "recovered within the grace";
    for (int loss = 1; loss <= 3; ++loss) {
        viewers.last()->become(RtcSession::State::Failed);
        EXPECT_EQ(controller.status(), "Connection lost");
        clock->advance(std::chrono::milliseconds(700 * loss));
        EXPECT_TRUE(test::waitUntil([&] { return !controller.reconnecting(); }));
    }
    EXPECT_EQ(asked.size(), 3) << "two automatic reconnects, then none";
    EXPECT_EQ(controller.status(), "Connection lost");
    controller.reconnect();
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 4 && !controller.reconnecting(); }));
}

TEST_F(CloudScreenControllerTest, InputGoesToTheHostOnlyWhileLive) {
    runTask(controller.connectOnce());
    control = viewers.last()->announce("control");
    control->sent.clear();  // the viewer's hello
    controller.pointer(0.5, 0.5, 0);
    EXPECT_TRUE(control->sent.isEmpty());
    viewers.last()->become(RtcSession::State::Connected);
    controller.pointer(0.25, 2.0, 0, 3);
    controller.typeText("hi");
    ASSERT_EQ(control->sent.size(), 2);
    const Json press = parseJson(control->sent[0].toUtf8());
    EXPECT_EQ(press.value("t", ""), "touch");
    EXPECT_EQ(press.value("y", 0.0), 1.0) << "clamped to the picture";
    EXPECT_EQ(press.value("b", 0), 3);
    EXPECT_EQ(parseJson(control->sent[1].toUtf8()).value("text", ""), "hi");
    // Keys over the picture: named keys by their code, characters as text, chords stay here.
    control->sent.clear();
    EXPECT_TRUE(controller.keyPressed(Qt::Key_Return, "\r", Qt::NoModifier));
    EXPECT_TRUE(controller.keyPressed(Qt::Key_A, "a", Qt::ShiftModifier));
    EXPECT_FALSE(controller.keyPressed(Qt::Key_C, "c", Qt::ControlModifier));
    EXPECT_FALSE(controller.keyPressed(Qt::Key_Shift, "", Qt::ShiftModifier));
    ASSERT_EQ(control->sent.size(), 3) << "Enter down and up, then the text";
    EXPECT_EQ(parseJson(control->sent[0].toUtf8()).value("t", ""), "key");
    EXPECT_EQ(parseJson(control->sent[0].toUtf8()).value("k", 0), 66);
    EXPECT_EQ(parseJson(control->sent[2].toUtf8()).value("text", ""), "a");
    controller.dispose();
    EXPECT_TRUE(viewers.last()->closed);
    EXPECT_EQ(closedSessions, QStringList({"s1"}));
}

} // namespace
