/*
 * Tests the controller of a remote screen viewer with no network, using scripted signalling, a
 * fake viewer and a manual clock. A connection asks the host for an offer, has the viewer answer
 * it and sends that answer back; the test then announces a "control" channel and reports
 * Connected, which makes the session live. From there the host speaks through hostSays, and what
 * the controller sends is read from the channel's list. Timeouts pass only when a test advances
 * the clock. Other asynchronous work needs runTask, drainEvents or waitUntil before its effect can
 * be checked.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include "features/cloud_screen/cloud_screen_controller.h"
#include "common/widgets/full_bleed_policy.h"
#include "kit/core/shell_immersive.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "platform/async/result_slot.h"
#include "run_task.h"
#include "services/speech/scripted_speech_engine.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// A data channel held in memory: what the controller sends is only recorded, and the host's side
// is played by emitting signals.
class ScreenChannel : public RtcDataChannel {
public:
    explicit ScreenChannel(QString label) : _label(std::move(label)) {}
    QString label() const override { return _label; }
    bool isOpen() const override { return open; }
    void send(const QString &text) override { sent << text; }
    // Closing from the viewer's side only marks the channel. The closed signal comes from
    // closeNow, so a test decides when the controller hears of it.
    void close() override { open = false; }
    // The signal is emitted inside this call, and tests that check the status on the next line
    // rely on the controller handling it at once.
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
    // Records the offer, then reports a state, throws or answers, as the test has set. The timeout
    // is ignored.
    QCoro::Task<QString> answer(QString offer, std::chrono::milliseconds) override {
        offers << offer;
        // Reported in the middle of answering, so the controller sees this state before it has any
        // answer to send to the host.
        if (whileAnswering) become(*whileAnswering);
        if (!answerError.isEmpty()) throw std::runtime_error(answerError.toStdString());
        // A copy is returned, so the member keeps its text for another call.
        QString a = answerText;
        co_return a;
    }
    void setVideoSink(QVideoSink *) override {}
    QCoro::Task<Json> stats() override {
        // Copied for the same reason: a test changes single numbers in the stored report between
        // two probes.
        Json copy = reports;
        co_return copy;
    }
    Json reports = Json::array();
    void close() override { closed = true; }
    // Stays New whatever become reports, so the controller can learn of a change only through the
    // signal.
    RtcSession::State state() const override { return RtcSession::State::New; }
    void become(RtcSession::State s) { emit stateChanged(s); }
    // The channel becomes a child of the viewer and is deleted with it. A pointer kept from an
    // earlier session must therefore not be used once that viewer is gone; each session needs its
    // own announce.
    ScreenChannel *announce(const QString &label) {
        auto *ch = new ScreenChannel(label);
        ch->setParent(this);
        emit dataChannel(ch);
        return ch;
    }
    QStringList offers;
    QString answerText = QStringLiteral("v=0 a=fmtp:96 profile-level-id=42e01f");
    QString answerError;
    // What the engine reports while the answer is made (before the host has it).
    std::optional<RtcSession::State> whileAnswering;
    bool closed = false;
};

// Holds the controller together with the fakes' records. The signalling and clipboard functions
// capture the fixture and write into its members.
class CloudScreenControllerTest : public ::testing::Test {
protected:
    CloudScreenControllerTest() {
        CloudComputer c;
        c.node = "studio";
        c.kind = "desktop.screen";
        c.name = "Studio screen";
        controller.setComputer(c);
        // The four functions are, in order: open a session, deliver the answer, close a session
        // and list the sources.
        controller.setSignalling({[this](CloudComputer, int maxSize, std::optional<QString> source) -> QCoro::Task<ScreenOffer> {
                                      // Recorded before the error and the gate, so asked counts
                                      // attempts, including those that fail or are still waiting.
                                      asked << maxSize;
                                      askedSources << source.value_or("");
                                      if (!openError.isEmpty()) throw CloudScreenError(openError);
                                      if (openGate) co_await openGate->wait();
                                      ScreenOffer o;
                                      // Ids follow the count of attempts: the first open gives
                                      // "s1", the second "s2". Tests use them to tell which
                                      // session was closed.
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
                                  },
                                  [this](CloudComputer) -> QCoro::Task<QList<ScreenSource>> {
                                      ++sourceCalls;
                                      QList<ScreenSource> list = hostSources;  // QCoro moves what is returned
                                      co_return list;
                                  }});
        // The order is read text, write text, read picture, write picture. Tests change the
        // members to change what the clipboard holds.
        controller.setClipboard({[this]() -> std::optional<QString> { return clipboard; },
                                 [this](const QString &t) { clipboard = t; },
                                 [this]() -> QCoro::Task<std::optional<QByteArray>> {
                                     std::optional<QByteArray> copy = picture;
                                     co_return copy;
                                 },
                                 [this](QByteArray png) -> QCoro::Task<bool> {
                                     pictures << png;
                                     co_return true;
                                 }});
        controller.setViewerFactoryForTesting([this](const Json &) -> std::unique_ptr<RtcViewer> {
            auto v = std::make_unique<FakeViewer>();
            // Taken over when the viewer is made, so it must be set before connecting, and it
            // applies to each later viewer until it is reset.
            v->whileAnswering = whileAnswering;
            // Only a plain pointer is kept, as the controller owns the viewer. Entries of earlier
            // sessions may be dangling, so tests use the last one.
            viewers << v.get();
            return v;
        });
    }
    // Live with a host that offers these capabilities; the viewer's hello is cleared.
    void liveWith(const char *caps) {
        connectAndGoLive();
        // The capabilities are pasted in as raw JSON, which lets a test send something that is not
        // a list.
        control->hostSays(QStringLiteral(R"({"t":"hello","v":2,"caps":%1})").arg(QLatin1String(caps)).toUtf8().constData());
        // Tests can then count messages from zero.
        control->sent.clear();
    }
    // The microphone waits a little for its last words; the clock moves on for it.
    void finish(bool enter) {
        // The task is started first and awaited last. Awaiting it before moving the clock would
        // wait for a time that never comes.
        QCoro::Task<> finishing = controller.finishSpeechTask(enter);
        clock->advance(3s);
        runTask(std::move(finishing));
    }
    std::vector<Json> sent() const {
        std::vector<Json> out;
        // Parses the messages in sending order, so tests compare values rather than their exact
        // text.
        for (const QString &t : control->sent) out.push_back(parseJson(t.toUtf8()));
        return out;
    }
    void connectAndGoLive() {
        runTask(controller.connectOnce());
        // A failing ASSERT leaves only this helper; the calling test goes on, so look for the
        // first failure in the log.
        ASSERT_FALSE(viewers.isEmpty());
        control = viewers.last()->announce("control");
        viewers.last()->become(RtcSession::State::Connected);
    }

    // Declared first, so the manual clock is in place before the controller is built and is still
    // there while the controller is destroyed.
    platform::ScopedManualClock clock;
    QList<int> asked;
    QStringList askedSources;
    QList<ScreenSource> hostSources;
    int sourceCalls = 0;
    std::optional<QString> clipboard;
    std::optional<QByteArray> picture;
    QList<QByteArray> pictures;
    QStringList answers, closedSessions;
    QList<FakeViewer *> viewers;
    QString openError;
    std::optional<RtcSession::State> whileAnswering;
    // When set, the host's offer waits for it.
    std::shared_ptr<platform::ResultSlot<void>> openGate;
    // Points into the viewer of the latest session and has to be set again after a reconnect.
    ScreenChannel *control = nullptr;
    // Last, so it goes first: closing on the way out still reaches the fakes' state above.
    CloudScreenController controller;
};

TEST(CloudScreenTexts, LiveDetailJoinsWhatIsKnown) {
    using S = CloudScreenController::Stats;
    struct Case {
        S stats;
        const char *text;
    };
    // A rate of 4500 reads 4.5 Mbps while 800 stays in kbps. A limitation takes the place of the
    // computer's name, and a size, frame rate or bit rate with a zero in it is left out, so the
    // last case shows the limitation alone.
    for (const Case &c : {Case{S{1920, 1080, 30, 4500, "", "studio"}, "Live  ·  1920×1080  ·  30 fps  ·  4.5 Mbps  ·  studio"},
                          Case{S{1920, 1080, 30, 800, "", "studio"}, "Live  ·  1920×1080  ·  30 fps  ·  800 kbps  ·  studio"},
                          Case{S{1920, 1080, 30, 800, "cpu", "studio"}, "Live  ·  1920×1080  ·  30 fps  ·  800 kbps  ·  computer busy"},
                          Case{S{0, 1080, 0, 0, "bandwidth", "studio"}, "Live  ·  slow connection"}})
        EXPECT_EQ(CloudScreenController::liveDetail(c.stats), c.text);
}

TEST(CloudScreenTexts, LowH264LevelsAreRaisedToFivePointOne) {
    // The last two hex digits are the level times ten: 1f is 31, level 3.1, and becomes 33, which
    // is 51. The second entry, 34, is 52 and above that already, so it stays. The first four
    // digits are kept.
    EXPECT_EQ(CloudScreenController::coverH264Level("a=fmtp:96 profile-level-id=42e01f;x=1\r\na=fmtp:97 profile-level-id=640034"),
              "a=fmtp:96 profile-level-id=42e033;x=1\r\na=fmtp:97 profile-level-id=640034");
    // Hex 32 is level 5.0, just below the limit. Capital letters in the profile must be matched
    // too, and are kept.
    EXPECT_EQ(CloudScreenController::coverH264Level("profile-level-id=42E032"), "profile-level-id=42E033");
    EXPECT_EQ(CloudScreenController::coverH264Level("no video here"), "no video here");
}

TEST_F(CloudScreenControllerTest, OpensAnswersAndGoesLive) {
    EXPECT_EQ(controller.panelTitle(), "Opening Studio screen");
    EXPECT_EQ(controller.panelSubtitle(), "Setting up a private connection");
    runTask(controller.connectOnce());
    EXPECT_EQ(asked, QList<int>({1920})) << "a desktop host is asked for up to 1920";
    ASSERT_EQ(answers.size(), 1);
    // The fake viewer answered with 42e01f, so the level is raised on the way to the host.
    EXPECT_EQ(answers[0], "s1|v=0 a=fmtp:96 profile-level-id=42e033");
    EXPECT_EQ(controller.status(), "Waiting for video…");
    // The size comes from the offer, before a single frame has arrived.
    EXPECT_EQ(controller.frameWidth(), 1920);
    control = viewers.last()->announce("control");
    viewers.last()->become(RtcSession::State::Connected);
    EXPECT_TRUE(controller.live());
    control->hostSays(R"({"t":"hello","v":2,"caps":["stats"],"os":"linux"})");
    // No figures have been measured yet, and the size in the offer is not passed off as live
    // video, so only the name follows.
    EXPECT_EQ(controller.statusLine(), "Live  ·  studio");
    ASSERT_FALSE(control->sent.isEmpty());
    EXPECT_EQ(control->sent.first(), R"({"t":"hello","v":2,"caps":["clip","wheel","motion","stats","clipimg","mods"]})")
        << "the viewer says hello as the channel comes, with all it takes";
    EXPECT_EQ(control->sent.filter("\"hello\"").size(), 1) << "once, whatever the host says";
}

TEST_F(CloudScreenControllerTest, AFailedOpenShowsWhyAndReconnectTriesAgain) {
    // The open throws before any viewer is made, so the single answer counted at the end belongs
    // to the retry.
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

TEST_F(CloudScreenControllerTest, APageClosedWhileTheOfferIsOnItsWayClosesThatSessionAndConnectsNothing) {
    openGate = std::make_shared<platform::ResultSlot<void>>();
    // Starts connecting without waiting for it; the gate holds the offer back until the page has
    // been closed.
    controller.start();
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
    controller.dispose();
    // The offer arrives after dispose. The host has a session by now that no viewer will use, so
    // it must be closed there by its id.
    openGate->setValue({});
    EXPECT_TRUE(test::waitUntil([&] { return !closedSessions.isEmpty(); }));
    EXPECT_EQ(closedSessions, QStringList({"s1"}));
    EXPECT_TRUE(viewers.isEmpty());
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(CloudScreenControllerTest, AnOpenViewerCountsAsAFullBleedPageUntilItIsClosed) {
    // The fixture's own controller accounts for this one; a controller counts from its
    // construction, before it connects.
    EXPECT_EQ(FullBleedPolicy::depth(), 1);
    {
        CloudScreenController second;
        EXPECT_EQ(FullBleedPolicy::depth(), 2);
        // The destructor still runs after this call and must not lower the shared count a second
        // time.
        second.dispose();
        EXPECT_EQ(FullBleedPolicy::depth(), 1);
    }
    EXPECT_EQ(FullBleedPolicy::depth(), 1) << "closed once, counted once";
    controller.dispose();
    EXPECT_EQ(FullBleedPolicy::depth(), 0);
}

TEST_F(CloudScreenControllerTest, ByeReasonsAndAChannelClosingWhileConnected) {
    struct Case {
        const char *bye;
        QString status;
    };
    // An unknown or missing reason falls back to the general text, and so does a control channel
    // that closes with no bye at all, the last case.
    for (const Case &c : {Case{R"({"t":"bye","reason":"replaced"})", "Opened on another device"},
                          Case{R"({"t":"bye","reason":"idle"})", "Paused to save data. Reconnect when you need it."},
                          Case{R"({"t":"bye","reason":"source_closed"})", "The shared window was closed on Studio screen"},
                          Case{R"({"t":"bye","reason":"owner"})", "The session was ended on Studio screen"},
                          Case{R"({"t":"bye"})", "The session was ended on Studio screen"},
                          Case{nullptr, "The session was ended on Studio screen"}}) {
        runTask(controller.retry());
        // Another channel is announced before control, so the controller must go by the label and
        // not by which comes first.
        viewers.last()->announce("motion");
        control = viewers.last()->announce("control");
        viewers.last()->become(RtcSession::State::Connected);
        ASSERT_TRUE(controller.live());
        if (c.bye) {
            control->hostSays(c.bye);
            EXPECT_FALSE(control->open) << c.bye << ": the viewer closes its end once it has read the reason";
        }
        // The closing that follows a bye must not overwrite the status, or the reason would be
        // lost to the general text.
        control->closeNow();  // an "idle" bye keeps its own text
        EXPECT_FALSE(controller.live());
        EXPECT_TRUE(controller.ended());
        EXPECT_EQ(controller.status(), c.status) << (c.bye ? c.bye : "no bye");
    }
    // Every retry closed the session before on the host.
    EXPECT_EQ(closedSessions, QStringList({"s1", "s2", "s3", "s4", "s5"}));
}

TEST_F(CloudScreenControllerTest, ALostConnectionReconnectsTwiceThenWaitsForThePerson) {
    connectAndGoLive();
    // Disconnected is only a warning: the controller waits for the connection to come back before
    // it gives the session up.
    viewers.last()->become(RtcSession::State::Disconnected);
    EXPECT_EQ(controller.status(), "Connection unstable, holding on…");
    viewers.last()->become(RtcSession::State::Connected);
    // Moves past the grace period, so a timer left running after the recovery would end the
    // session here.
    clock->advance(10s);
    EXPECT_TRUE(controller.live()) << "recovered within the grace";
    for (int loss = 1; loss <= 3; ++loss) {
        viewers.last()->become(RtcSession::State::Failed);
        EXPECT_EQ(controller.status(), "Connection lost");
        // The first wait is 700 ms and the second 1400 ms. The 2100 ms after the third loss would
        // set off another attempt if one were allowed.
        clock->advance(std::chrono::milliseconds(700 * loss));
        EXPECT_TRUE(test::waitUntil([&] { return !controller.reconnecting(); }));
    }
    // One open by connectAndGoLive and two automatic ones make three, although there were three
    // losses.
    EXPECT_EQ(asked.size(), 3) << "two automatic reconnects, then none";
    EXPECT_EQ(controller.status(), "Connection lost");
    // The limit holds only for automatic attempts; a person may always ask again, which gives the
    // fourth open.
    controller.reconnect();
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 4 && !controller.reconnecting(); }));
}

// The engine's ICE agent checks the host's candidates as soon as it has the offer and gives up
// within seconds, while the host answers checks only once it has the answer: that failure is
// not the connection's, and the host's checks after the answer still bring it up.
TEST_F(CloudScreenControllerTest, AFailureBeforeTheHostHasTheAnswerWaitsForTheHostsChecks) {
    // Makes the viewer report Failed from inside answer.
    whileAnswering = RtcSession::State::Failed;
    runTask(controller.connectOnce());
    ASSERT_EQ(answers.size(), 1) << "the answer still goes to the host";
    EXPECT_FALSE(controller.ended()) << controller.status().toStdString();
    // Well beyond the 700 ms of a first automatic reconnect, so one wrongly scheduled would show
    // up as a second open.
    clock->advance(2s);
    EXPECT_EQ(asked.size(), 1) << "no new session while the host's checks may still connect this one";
    viewers.last()->announce("control");
    viewers.last()->become(RtcSession::State::Connected);
    EXPECT_TRUE(controller.live());
    // Beyond the 8 seconds of grace, which must have been cancelled by the connection.
    clock->advance(10s);
    EXPECT_TRUE(controller.live()) << "the grace ends with the connection";

    // A connection the host's checks do not bring up either is lost after the grace, and
    // reconnects as any other.
    controller.reconnect();
    // whileAnswering is still set, so this second session fails early as well, but this time
    // nothing brings it up.
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 2 && !controller.reconnecting(); }));
    EXPECT_FALSE(controller.ended());
    // First the grace runs out and the loss is shown, then the usual 700 ms pass before the third
    // open.
    clock->advance(8s);
    EXPECT_EQ(controller.status(), "Connection lost");
    clock->advance(700ms);
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 3 && !controller.reconnecting(); }));
}

TEST_F(CloudScreenControllerTest, CapabilitiesComeFromTheHostsHelloAndGoWithTheSession) {
    liveWith(R"("clip")");  // not a list
    EXPECT_TRUE(controller.hostCaps().isEmpty());
    clipboard = QStringLiteral("here");
    runTask(controller.offerClipboard());
    EXPECT_TRUE(control->sent.isEmpty()) << "no clipboard offers without \"clip\"";
    // A later hello replaces the capabilities, here with a proper list, and the same offer now
    // goes through.
    control->hostSays(R"({"t":"hello","v":2,"caps":["clip","motion"]})");
    runTask(controller.offerClipboard());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].value("s", ""), "here");
    EXPECT_EQ(sent()[0].value("n", 0), 1) << "numbered while the host lists motion";
    runTask(controller.retry());
    EXPECT_TRUE(controller.hostCaps().isEmpty()) << "a new session waits for its own hello";
}

TEST_F(CloudScreenControllerTest, ALimitationShowsAndClearsOnlyAfterTwoEqualReports) {
    liveWith(R"(["stats"])");
    // Sends one report from the host and gives the line shown right after it. The size and rate in
    // the report do not appear there.
    const auto stats = [&](const char *lim) {
        control->hostSays(QStringLiteral(R"({"t":"stats","fps":30,"w":1920,"h":1080,"kbps":4500,"lim":"%1"})").arg(QLatin1String(lim)).toUtf8().constData());
        return controller.statusLine();
    };
    EXPECT_EQ(stats("bandwidth"), "Live  ·  studio");
    EXPECT_EQ(stats("bandwidth"), "Live  ·  slow connection");
    EXPECT_EQ(stats("none"), "Live  ·  slow connection") << "one other report keeps it";
    // This report breaks the run of "none", so neither has come twice in a row and the old
    // limitation stays until the next "cpu".
    EXPECT_EQ(stats("cpu"), "Live  ·  slow connection");
    EXPECT_EQ(stats("cpu"), "Live  ·  computer busy");
    EXPECT_EQ(stats("other"), "Live  ·  computer busy");
    // The "other" before and the empty one now count as two equal reports of no limitation, which
    // is what clears the line.
    EXPECT_EQ(stats(""), "Live  ·  studio") << "\"other\" and empty both mean none";
}

TEST_F(CloudScreenControllerTest, TheReceiveProbeShowsWhatArrivesAndSaysWhenNothingDoes) {
    connectAndGoLive();
    auto *viewer = viewers.last();
    viewer->reports = Json::array({Json{{"type", "inbound-rtp"}, {"kind", "video"}, {"bytesReceived", 100000}, {"framesDecoded", 10},
                                        {"frameWidth", 1280}, {"frameHeight", 720}}});
    // The first probe shows no rate; it only gives the totals that the next one is compared with.
    runTask(controller.probeStats());
    viewer->reports[0]["bytesReceived"] = 600000;
    viewer->reports[0]["framesDecoded"] = 70;
    runTask(controller.probeStats());
    // Between the probes came 500,000 bytes and 60 frames. Over a two-second interval that is
    // 4,000,000 bits, or 2.0 Mbps, and 30 fps. The clock is not moved, so the interval is taken as
    // fixed.
    EXPECT_EQ(controller.statusLine(), "Live  ·  1280×720  ·  30 fps  ·  2.0 Mbps  ·  studio");
    // Bytes keep coming, no frame is decoded: after ten seconds the person is told.
    for (int tick = 0; tick < 5; ++tick) {
        viewer->reports[0]["bytesReceived"] = 600000 + (tick + 1) * 50000;
        // Checked before each probe, so the message may come only with the fifth: five probes of
        // two seconds make the ten.
        EXPECT_EQ(controller.status(), "");
        runTask(controller.probeStats());
    }
    EXPECT_EQ(controller.status(), "Receiving video this device cannot decode");
    // One more decoded frame is enough to take the message back.
    viewer->reports[0]["framesDecoded"] = 71;
    runTask(controller.probeStats());
    EXPECT_EQ(controller.status(), "") << "frames again: the live details return";
}

TEST_F(CloudScreenControllerTest, ANoticeRepeatsOnlyAfterFifteenSeconds) {
    liveWith(R"([])");
    QStringList toasts;
    // Keeps the text and the number of seconds together, so "/5" in the expected list is the
    // duration asked for.
    QObject::connect(&controller, &CloudScreenController::toast, [&](const QString &t, int s) { toasts << QStringLiteral("%1/%2").arg(t).arg(s); });
    control->hostSays(R"({"t":"notice","s":"  The screen is locked. "})");
    clock->advance(5s);
    // The same text once trimmed, five seconds after the first, so it is dropped. A different text
    // right after it is not held back, and a blank one is never shown.
    control->hostSays(R"({"t":"notice","s":"The screen is locked."})");
    control->hostSays(R"({"t":"notice","s":"Another thing"})");
    control->hostSays(R"({"t":"notice","s":"   "})");
    clock->advance(16s);
    // Sixteen seconds after it was last shown, this text may appear again.
    control->hostSays(R"({"t":"notice","s":"Another thing"})");
    EXPECT_EQ(toasts, QStringList({"The screen is locked./5", "Another thing/5", "Another thing/5"}));
}

TEST_F(CloudScreenControllerTest, ClipboardTextFromTheHostIsNotOfferedBack) {
    liveWith(R"(["clip"])");
    control->hostSays(R"({"t":"clip","s":"from there"})");
    // An empty text must not wipe what the clipboard holds.
    control->hostSays(R"({"t":"clip","s":""})");
    EXPECT_EQ(clipboard, "from there");
    // Coming back to the app offers its clipboard to the host. The text is the one the host just
    // sent, and returning it would only echo it.
    controller.onLifecycle(CloudScreenController::Lifecycle::Resumed);
    test::drainEvents();
    EXPECT_TRUE(control->sent.isEmpty());
    clipboard = QStringLiteral("copied here");
    controller.onLifecycle(CloudScreenController::Lifecycle::Resumed);
    test::drainEvents();
    ASSERT_EQ(sent().size(), 1u);
    // The host did not list motion, so the message has no number in it.
    EXPECT_EQ(sent()[0], parseJson(R"({"t":"clip","s":"copied here"})"));
}

TEST_F(CloudScreenControllerTest, APictureFromTheHostReachesTheClipboardWhole) {
    liveWith(R"(["clip"])");
    // The eight bytes are the PNG signature. The length is passed explicitly, so the array holds
    // exactly those bytes.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100000, 'x');
    const QList<Json> parts = *pictureChunks(png, "p1");
    ASSERT_EQ(parts.size(), 3);
    // With the middle part missing nothing may reach the clipboard. The full set then follows
    // under the same id, so the broken attempt must not spoil it.
    for (const Json &p : {parts[0], parts[2]}) control->hostSays(dumpJson(p).constData());  // the second is lost
    test::drainEvents();
    EXPECT_TRUE(pictures.isEmpty());
    for (const Json &p : parts) control->hostSays(dumpJson(p).constData());
    test::drainEvents();
    EXPECT_EQ(pictures, QList<QByteArray>({png}));
}

TEST_F(CloudScreenControllerTest, PastingSendsThisClipboardFirstAndKeysAfterIt) {
    liveWith(R"(["clip","wheel"])");
    QStringList toasts;
    QObject::connect(&controller, &CloudScreenController::toast, [&](const QString &t, int) { toasts << t; });
    clipboard = QString(70000, u'a');
    // Ctrl+V arrives with the control character 0x16 as its text; the controller has to go by key
    // and modifier.
    EXPECT_TRUE(controller.keyEvent(Qt::Key_V, "\x16", Qt::ControlModifier, false));
    test::drainEvents();
    ASSERT_EQ(sent().size(), 1u);
    // Text and chord travel in one message, so the remote has the new clipboard before it pastes.
    EXPECT_EQ(sent()[0].value("paste", ""), "ctrl+v");
    EXPECT_EQ(sent()[0].value("s", "").size(), 60000u);
    EXPECT_EQ(toasts, QStringList({"Pasted the first 60,000 characters"}));
    // Nothing here and no pictures: the remote pastes its own clipboard.
    control->sent.clear();
    clipboard.reset();
    EXPECT_TRUE(controller.keyEvent(Qt::Key_V, "V", Qt::ControlModifier | Qt::ShiftModifier, false));
    test::drainEvents();
    ASSERT_EQ(sent().size(), 1u);
    // Without text to send only the chord goes out, with Shift kept in it.
    EXPECT_EQ(sent()[0], parseJson(R"({"t":"combo","s":"ctrl+shift+v"})"));
}

TEST_F(CloudScreenControllerTest, KeysPressedWhileAPictureIsSentArriveAfterIt) {
    liveWith(R"(["clip","clipimg"])");
    // The picture is read slowly: keys pressed meanwhile wait; a pointer move does not.
    auto gate = std::make_shared<platform::ResultSlot<bool>>();
    // Large enough to be split into several parts, so the check on the last one means something.
    picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5'000'000, 'p');
    // There is no text here, which makes the paste turn to the picture, and reading that waits for
    // the gate.
    controller.setClipboard({[] { return std::optional<QString>(); }, [](const QString &) {},
                             [this, gate]() -> QCoro::Task<std::optional<QByteArray>> {
                                 co_await gate->wait();
                                 co_return picture;
                             },
                             [](QByteArray) -> QCoro::Task<bool> { co_return true; }});
    QStringList toasts;
    QObject::connect(&controller, &CloudScreenController::toast, [&](const QString &t, int) { toasts << t; });
    controller.keyEvent(Qt::Key_V, "\x16", Qt::ControlModifier, false);
    // Pressed while the picture is still being read. Sent at once, this letter would be typed
    // before the paste.
    controller.keyEvent(Qt::Key_A, "a", Qt::NoModifier, false);
    controller.pointerEvent(4, 10, 10, 100, 100, 0, 0, 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].value("a", -1), 2) << "moves are never held";
    gate->setValue(true);
    test::drainEvents();
    const auto all = sent();
    ASSERT_GE(all.size(), 3u);
    // The pointer move is message 0, so the picture's parts begin at 1 and the held letter comes
    // last.
    EXPECT_EQ(all[1].value("t", ""), "clipimg");
    EXPECT_EQ(all[all.size() - 2].value("paste", ""), "ctrl+v") << "the last part carries the chord";
    EXPECT_EQ(all.back(), parseJson(R"({"t":"text","s":"a"})"));
    EXPECT_EQ(toasts, QStringList({"Sending the picture…"}));
}

TEST_F(CloudScreenControllerTest, IdleForTwentyMinutesPausesTheSession) {
    liveWith(R"([])");
    clock->advance(19min);
    // This restarts the idle time, so the session is still live 39 minutes after it began.
    controller.keyEvent(Qt::Key_A, "a", Qt::NoModifier, false);  // something sent: the clock restarts
    clock->advance(20min);
    EXPECT_TRUE(controller.live());
    // At exactly twenty idle minutes it was still live; by twenty-two it must have paused.
    clock->advance(2min);
    EXPECT_FALSE(controller.live());
    EXPECT_EQ(controller.status(), "Paused to save data. Reconnect when you need it.");
    test::drainEvents();
    EXPECT_EQ(closedSessions, QStringList({"s1"}));
    // Longer than the 700 ms before an automatic reconnect, so one started by mistake would be
    // seen.
    clock->advance(3s);
    EXPECT_EQ(asked.size(), 1) << "a paused session is not reconnected by itself";
}

TEST_F(CloudScreenControllerTest, AMinuteInTheBackgroundPausesAndComingBackReconnects) {
    liveWith(R"([])");
    controller.onLifecycle(CloudScreenController::Lifecycle::Hidden);
    clock->advance(59s);
    controller.onLifecycle(CloudScreenController::Lifecycle::Resumed);
    // Hidden and Paused both start the minute. The 59 seconds before the return are forgotten,
    // otherwise the session would end one second into the second spell.
    controller.onLifecycle(CloudScreenController::Lifecycle::Paused);
    clock->advance(59s);
    EXPECT_TRUE(controller.live()) << "the minute starts again after each return";
    clock->advance(1s);
    EXPECT_FALSE(controller.live());
    EXPECT_EQ(controller.status(), "Paused to save data. Reconnect when you need it.");
    // A pause caused by the background ends by itself on return, unlike the idle pause, which
    // waits for the person.
    controller.onLifecycle(CloudScreenController::Lifecycle::Resumed);
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 2 && !controller.reconnecting(); }));
}

TEST_F(CloudScreenControllerTest, SourcesLoadOnceAndAnotherChoiceReopensOnIt) {
    ScreenSource a, b;
    a.id = "1";
    a.label = "Left";
    b.id = "2";
    b.label = "Right";
    b.primary = true;
    hostSources = {a};
    connectAndGoLive();
    // Going live loads the list by itself; this lets that finish before the host's list is
    // changed.
    test::drainEvents();
    EXPECT_FALSE(controller.canChooseSource()) << "one source: nothing to choose";
    hostSources = {a, b};
    // The host now has two sources, but the list is there already and the host is not asked again.
    runTask(controller.loadSources());
    EXPECT_EQ(sourceCalls, 1) << "loaded once";
    controller.pickSource("1");
    test::drainEvents();
    EXPECT_EQ(asked.size(), 1) << "the source shown: no reconnect";
    EXPECT_EQ(askedSources, QStringList({""})) << "the first open lets the host choose";
    // Reconnects with the chosen id, which is passed on to the next open.
    controller.pickSource("2");
    EXPECT_TRUE(test::waitUntil([&] { return asked.size() == 2 && !controller.reconnecting(); }));
    EXPECT_EQ(askedSources.last(), "2");
}

TEST_F(CloudScreenControllerTest, TheFloatingBarHidesThreeSecondsAfterTheLastWake) {
    controller.setImmersive(true);
    EXPECT_TRUE(controller.controlsShown());
    clock->advance(2s);
    controller.wakeControls();
    // Four seconds after the bar appeared but only two after the wake, so it is still shown. The
    // next second makes three and hides it.
    clock->advance(2s);
    EXPECT_TRUE(controller.controlsShown());
    clock->advance(1s);
    EXPECT_FALSE(controller.controlsShown());
    controller.wakeControls();
    EXPECT_TRUE(controller.controlsShown());
    controller.holdControls();  // the pointer rests on the bar
    // Holding stops the countdown altogether, so even ten seconds do not hide the bar.
    clock->advance(10s);
    EXPECT_TRUE(controller.controlsShown());
    // F11 leaves the full view and is reported as handled.
    EXPECT_TRUE(controller.keyEvent(Qt::Key_F11, "", Qt::NoModifier, false));
    EXPECT_FALSE(controller.immersive());
}

// Stands in for the shell: the immersive flag as the viewer sets it.
struct ShellFlag : ShellImmersive {
    // Keeps each call in order, so a repeated or missing one shows up in the comparison.
    QList<bool> set;
    void setImmersive(bool on) override { set << on; }
};

TEST_F(CloudScreenControllerTest, TheShellHidesItsChromeWhileTheViewFillsTheWindow) {
    controller.setImmersive(true);  // no shell registered: nothing to tell
    controller.setImmersive(false);
    auto shell = std::make_shared<ShellFlag>();
    // The registry is shared by the whole process, so the entry is removed at the end; otherwise
    // later tests would find this shell.
    platform::Registry::instance().put<ShellImmersive>(shell);
    controller.setImmersive(true);
    // Adds no second true to the list: the shell is told of changes only.
    controller.setImmersive(true);  // already immersive: nothing happens
    EXPECT_TRUE(controller.keyEvent(Qt::Key_F11, "", Qt::NoModifier, false));
    EXPECT_EQ(shell->set, QList<bool>({true, false}));
    controller.setImmersive(true);
    // The page closes while still immersive, so dispose itself has to send the last false.
    controller.dispose();
    EXPECT_EQ(shell->set, QList<bool>({true, false, true, false})) << "closing the page gives the shell its chrome back";
    platform::Registry::instance().remove<ShellImmersive>();
}

TEST_F(CloudScreenControllerTest, SpokenWordsAreTypedThereWithEnterForLineBreaksAndSend) {
    auto engine = std::make_shared<test::ScriptedSpeechEngine>();
    controller.setSpeechEngine(engine);
    // The host lists no capabilities, so typing spoken words needs none.
    liveWith(R"([])");
    // Send with nothing heard closes the pill and sends nothing, not even Enter.
    runTask(controller.toggleSpeakTask());
    EXPECT_TRUE(controller.speaking());
    EXPECT_EQ(controller.micLabel(), "Insert what you said");
    EXPECT_EQ(controller.speechWords(), "Listening… speak now");
    finish(true);
    EXPECT_FALSE(controller.speaking());
    EXPECT_TRUE(control->sent.isEmpty());
    // Two lines, sent: the first line, Enter, the second, Enter.
    runTask(controller.toggleSpeakTask());
    engine->hear("first line\nsecond", true);
    finish(true);
    std::vector<std::string> seen;
    // Turns each message into one string: a key becomes "key", its action and its code, anything
    // else its text. Enter thus shows as key0:66 followed by key1:66.
    for (const Json &m : sent()) seen.push_back(m.value("t", "") == "key" ? "key" + std::to_string(m.value("a", 0)) + ":" + std::to_string(m.value("k", 0)) : m.value("s", ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"first line", "key0:66", "key1:66", "second", "key0:66", "key1:66"}));
    // Cancel types nothing; a microphone that cannot start takes the pill away with a message.
    control->sent.clear();
    runTask(controller.toggleSpeakTask());
    // The words were final, yet cancelling must drop them instead of typing them.
    engine->hear("never mind", true);
    controller.cancelSpeech();
    EXPECT_FALSE(controller.speaking());
    EXPECT_TRUE(control->sent.isEmpty());
    // Both switches are turned off, so the engine neither offers itself nor starts, and the pill
    // must not stay open with nothing listening.
    engine->available = false;
    engine->listenStarts = false;
    QStringList toasts;
    QObject::connect(&controller, &CloudScreenController::toast, [&](const QString &t, int) { toasts << t; });
    runTask(controller.toggleSpeakTask());
    EXPECT_FALSE(controller.speaking());
    EXPECT_EQ(toasts, QStringList({"Speech recognition is not available on this device."}));
}

} // namespace
