#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include "platform/time/clock.h"
#include "message_capture.h"
#include "run_task.h"
#include "services/screen_share/screen_share_service.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

class FakeChannel : public RtcDataChannel {
public:
    FakeChannel(QString label, bool ordered, std::optional<int> retransmits, std::vector<Json> *everything)
        : _label(std::move(label)), ordered(ordered), retransmits(retransmits), _everything(everything) {}
    QString label() const override { return _label; }
    bool isOpen() const override { return open; }
    void send(const QString &text) override {
        sent.push_back(parseJson(text.toUtf8()));
        _everything->push_back(sent.back());
    }
    void close() override {
        open = false;
        closedByHost = true;
    }
    void openNow() {
        open = true;
        emit opened();
    }
    void receive(const char *text) { emit message(QString::fromUtf8(text)); }
    // The messages of that type the host sent.
    std::vector<Json> of(const char *type) const {
        std::vector<Json> found;
        for (const Json &m : sent)
            if (m.value("t", "") == type) found.push_back(m);
        return found;
    }
    QString _label;
    bool ordered;
    std::optional<int> retransmits;
    bool open = false;
    bool closedByHost = false;
    std::vector<Json> sent;
    std::vector<Json> *_everything;
};

// A peer connection the test drives: it gives a scripted offer and reports.
class FakeRtc : public RtcSession {
public:
    struct Script {
        std::vector<FakeRtc *> made;
        std::vector<RtcSession::Options> options;
        Json reports = Json::array();
        QStringList tunes;
        QString offer = QStringLiteral("v=0 offer");
        // What every channel sent, and the connections closed, outliving both.
        std::vector<Json> sent;
        int closes = 0;
        std::vector<Json> of(const char *type) const {
            std::vector<Json> found;
            for (const Json &m : sent)
                if (m.value("t", "") == type) found.push_back(m);
            return found;
        }
    };
    explicit FakeRtc(std::shared_ptr<Script> script) : _script(std::move(script)) { _script->made.push_back(this); }
    ~FakeRtc() override { std::erase(_script->made, this); }
    RtcDataChannel *createDataChannel(const QString &label, bool ordered, std::optional<int> maxRetransmits) override {
        channels.push_back(std::make_unique<FakeChannel>(label, ordered, maxRetransmits, &_script->sent));
        return channels.back().get();
    }
    QCoro::Task<QString> createOffer(std::chrono::milliseconds) override {
        QString offer = _script->offer;
        co_return offer;
    }
    QCoro::Task<> setAnswer(QString sdp) override {
        answer = sdp;
        co_return;
    }
    QString tune(int fps, int kbps, double scaleDown) override {
        _script->tunes << QStringLiteral("%1/%2/%3").arg(fps).arg(kbps).arg(scaleDown);
        return QStringLiteral("true");
    }
    QCoro::Task<Json> stats() override {
        Json reports = _script->reports;
        co_return reports;
    }
    void stopPictures() override { picturesStopped = true; }
    void close() override {
        closed = true;
        ++_script->closes;
    }
    State state() const override { return _state; }
    void moveTo(State s) {
        _state = s;
        emit stateChanged(s);
    }
    FakeChannel &channel(const char *label) {
        for (auto &c : channels)
            if (c->label() == label) return *c;
        throw std::runtime_error("no such channel");
    }
    bool hasChannel(const char *label) const {
        for (auto &c : channels)
            if (c->label() == label) return true;
        return false;
    }
    std::vector<std::unique_ptr<FakeChannel>> channels;
    QString answer;
    bool picturesStopped = false;
    bool closed = false;

private:
    std::shared_ptr<Script> _script;
    State _state = State::New;
};

class Recorder : public InputBackend {
public:
    explicit Recorder(std::shared_ptr<QStringList> log) : _log(std::move(log)) {}
    bool trusted() const override { return true; }
    std::optional<QRectF> mainDisplayBounds() override { return QRectF(0, 0, 1000, 500); }
    std::optional<QRectF> windowBounds(qint64 id) override {
        for (const auto &[w, bounds] : shown)
            if (w.id == id) return bounds;
        return std::nullopt;
    }
    QList<Window> windows() override {
        QList<Window> list;
        for (const auto &[w, bounds] : shown) list << w;
        return list;
    }
    QList<std::pair<Window, QRectF>> shown;
    void moveTo(QPointF p) override { *_log << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y()); }
    void button(int b, bool down) override { *_log << QStringLiteral("b%1 %2").arg(b).arg(down ? "down" : "up"); }
    void key(quint32 sym, bool down) override { *_log << QStringLiteral("k%1 %2").arg(sym, 0, 16).arg(down ? "down" : "up"); }
    void unicode(char32_t c) override { *_log << QStringLiteral("u%1").arg(quint32(c), 0, 16); }

private:
    std::shared_ptr<QStringList> _log;
};

class ScreenShareServiceTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    std::shared_ptr<FakeRtc::Script> script = std::make_shared<FakeRtc::Script>();
    std::shared_ptr<QStringList> injected = std::make_shared<QStringList>();
    Recorder *recorder = nullptr;
    ScreenShareService service;

    ScreenShareServiceTest() {
        service.setRtcFactory([s = script](const RtcSession::Options &o) {
            s->options.push_back(o);
            return std::make_unique<FakeRtc>(s);
        });
        auto backend = std::make_unique<Recorder>(injected);
        recorder = backend.get();
        auto input = std::make_unique<RemoteInput>(std::move(backend));
        input->setLockProbeForTesting([] { return false; });
        service.setInput(std::move(input));
        service.setScreensForTesting([] {
            return QList<ScreenShareService::Screen>{{"0", "HDMI-1", QRect(0, 0, 2560, 1440), false},
                                                     {"1", "eDP-1", QRect(2560, 0, 1000, 500), true}};
        });
        service.setIceServersForTesting([]() -> QCoro::Task<Json> { co_return Json::array({Json{{"urls", "stun:here"}}}); });
    }
    FakeRtc &peer() { return *script->made.back(); }
    FakeChannel &control() { return peer().channel("control"); }
    QString openLive(std::optional<QString> source = std::nullopt) {
        const Json result = runTask(service.open(30, source, 1280));
        control().openNow();
        peer().moveTo(RtcSession::State::Connected);
        return fromStd(result["sessionId"].get<std::string>());
    }
    QStringList takeInjected() { return std::exchange(*injected, {}); }
};

TEST(ScreenShareRules, ScaleDownAndScreenLabels) {
    const struct {
        int longest, maxSize;
        double scale;
    } cases[] = {{2560, 1280, 2}, {1900, 1280, 1}, {1920, 1280, 1.5}, {3840, 1280, 3}, {8000, 1280, 4}, {0, 1280, 1}, {1920, 0, 1}};
    for (const auto &c : cases) EXPECT_EQ(ScreenShareService::downscaleFor(c.longest, c.maxSize), c.scale) << c.longest;
    EXPECT_EQ(ScreenShareService::screenLabel("  eDP-1 ", 0, QSize(1920, 1080), true), "eDP-1 · 1920×1080 · Main");
    EXPECT_EQ(ScreenShareService::screenLabel("", 2, std::nullopt, false), "Screen 3");
}

TEST(ScreenShareRules, StatsReadThePathFromTheNominatedPair) {
    const Json reports = parseJson(R"([
        {"type":"outbound-rtp","kind":"audio","bytesSent":5},
        {"type":"outbound-rtp","mediaType":"video","framesPerSecond":29.6,"frameWidth":1280,"frameHeight":720,
         "bytesSent":1000,"qualityLimitationReason":"bandwidth","encoderImplementation":"openh264"},
        {"type":"local-candidate","id":"L1","candidateType":"host"},
        {"type":"local-candidate","id":"L2","candidateType":"relay"},
        {"type":"remote-candidate","id":"R1","candidateType":"srflx"},
        {"type":"candidate-pair","state":"succeeded","localCandidateId":"L1","remoteCandidateId":"R1"},
        {"type":"candidate-pair","state":"succeeded","nominated":true,"localCandidateId":"L2","remoteCandidateId":"R1",
         "currentRoundTripTime":0.0424},
        {"type":"candidate-pair","state":"failed","nominated":true,"localCandidateId":"L1","remoteCandidateId":"R1"}])");
    const auto s = ScreenShareService::readStats(reports);
    EXPECT_EQ(s.path, "relay");
    EXPECT_EQ(s.rttMs, 42);
    EXPECT_TRUE(s.hasVideo);
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.bytesSent, 1000);
    EXPECT_EQ(s.limitation, "bandwidth");
    EXPECT_FALSE(ScreenShareService::readStats(parseJson("[]")).path);
}

TEST_F(ScreenShareServiceTest, OpenSharesThePrimaryScreenAndSaysHelloOnce) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    int changes = 0;
    QObject::connect(&service, &ScreenShareService::sessionChanged, &service, [&] { ++changes; });
    const Json result = runTask(service.open(30, std::nullopt, 1280));
    EXPECT_EQ(result["offer"], "v=0 offer");
    EXPECT_EQ(result["width"], 1000);
    EXPECT_EQ(result["source"], parseJson(R"({"id":"1","name":"eDP-1"})"));
    EXPECT_EQ(result["iceServers"], parseJson(R"([{"urls":"stun:here"}])"));
    EXPECT_EQ(script->options.back().sourceId, "1");
    EXPECT_EQ(script->options.back().fps, 30);
    EXPECT_EQ(script->tunes, QStringList({"30/4000/1"}));
    ASSERT_TRUE(service.session());
    EXPECT_EQ(service.sourceName(), "eDP-1");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(control().ordered);
    EXPECT_EQ(control().retransmits, std::nullopt);

    control().openNow();
    peer().moveTo(RtcSession::State::Connected);
    ASSERT_EQ(control().of("hello").size(), 1u);
    EXPECT_EQ(control().of("hello")[0], parseJson(R"({"t":"hello","v":2,"caps":["clip","wheel","motion","stats"],"os":"linux"})"));

    runTask(service.answer(fromStd(result["sessionId"].get<std::string>()), "v=0 answer"));
    EXPECT_EQ(peer().answer, "v=0 answer");
    EXPECT_THROW(runTask(service.answer("nope", "x")), std::runtime_error);
}

TEST_F(ScreenShareServiceTest, ChoosingAScreenAndRefusals) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    const Json big = runTask(service.open(15, QStringLiteral("0"), 1280));
    EXPECT_EQ(big["width"], 2560);
    EXPECT_EQ(script->tunes.back(), "15/4000/2");
    try {
        runTask(service.open(15, QStringLiteral("77"), 1280));
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "no such screen or window");
    }
    service.setScreensForTesting([] { return QList<ScreenShareService::Screen>{}; });
    EXPECT_THROW(runTask(service.open(15)), std::runtime_error);
}

TEST_F(ScreenShareServiceTest, AWindowIsListedAfterTheScreensAndSharedWhereItIs) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    recorder->shown = {{{0x400001, "Editor"}, QRectF(100, 50, 800, 600)}};
    const Json list = service.sources();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], parseJson(R"({"id":"4194305","name":"Editor","type":"window","label":"Editor"})"));

    const QString id = openLive(QStringLiteral("4194305"));
    EXPECT_EQ(script->options.back().window, 0x400001);
    EXPECT_EQ(script->options.back().geometry, QRect(100, 50, 800, 600));
    EXPECT_EQ(service.sourceName(), "Editor");
    takeInjected();
    control().receive(R"({"t":"touch","a":2,"x":0.5,"y":0})");
    EXPECT_EQ(takeInjected(), QStringList({"move 500,50"}));
    // The window moved: input follows it once its place is read again.
    recorder->shown[0].second = QRectF(300, 250, 800, 600);
    clock->advance(300ms);
    control().receive(R"({"t":"touch","a":2,"x":0,"y":0})");
    EXPECT_EQ(takeInjected(), QStringList({"move 300,250"}));
    service.close(id);
    {
        test::MessageCapture capture;
        runTask(service.selfTest());
        EXPECT_TRUE(capture.texts().contains("[screenshare-selftest] windows=1"));
        EXPECT_TRUE(capture.texts().contains("[screenshare-selftest]   window id=4194305 rect=none \"Editor\"")) << capture.texts().join("\n").toStdString();
    }
    // A window that closed is not shared.
    recorder->shown.clear();
    EXPECT_THROW(runTask(service.open(15, QStringLiteral("4194305"), 1280)), std::runtime_error);
}

TEST_F(ScreenShareServiceTest, ANewOpenReplacesTheShareAndOwnerStopSaysBye) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    const QString first = openLive();
    FakeRtc *firstPeer = &peer();
    FakeChannel *firstControl = &control();
    const QString second = openLive();
    EXPECT_NE(first, second);
    EXPECT_EQ(service.sessionCount(), 1);
    ASSERT_EQ(firstControl->of("bye").size(), 1u);
    EXPECT_EQ(firstControl->of("bye")[0]["reason"], "replaced");
    EXPECT_TRUE(firstPeer->picturesStopped);
    // The connection stays until the viewer has read the reason.
    clock->advance(ScreenShareService::ByeLimit - 1ms);
    EXPECT_FALSE(firstPeer->closed);
    EXPECT_FALSE(firstControl->closedByHost);
    firstControl->open = false;
    emit firstControl->closed();  // the viewer closed its end: it has read it
    EXPECT_TRUE(firstPeer->closed);
    EXPECT_TRUE(firstControl->closedByHost);

    service.stop(second);
    EXPECT_EQ(control().of("bye").back()["reason"], "owner");
    EXPECT_FALSE(service.session());
    EXPECT_EQ(service.sessionCount(), 0);
}

TEST_F(ScreenShareServiceTest, ASourceThatIsGoneEndsTheShareWithABye) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    openLive();
    FakeRtc *gone = &peer();
    emit gone->sourceLost();
    emit gone->sourceLost();  // the engine may say it more than once
    EXPECT_EQ(service.sessionCount(), 0);
    EXPECT_FALSE(service.session());
    ASSERT_EQ(script->of("bye").size(), 1u);
    EXPECT_EQ(script->of("bye")[0]["reason"], "source_closed");
    EXPECT_TRUE(gone->picturesStopped);
    // A viewer that never answers has the reason for ByeLimit.
    clock->advance(ScreenShareService::ByeLimit - 1ms);
    EXPECT_FALSE(gone->closed);
    clock->advance(1ms);
    EXPECT_EQ(script->closes, 1);
}

TEST_F(ScreenShareServiceTest, TheLinkAndIdleTimersEndSessions) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    runTask(service.open(15));
    clock->advance(45s);  // never connected
    EXPECT_EQ(service.sessionCount(), 0);
    EXPECT_TRUE(script->made.empty());  // its connection is gone
    EXPECT_TRUE(script->of("bye").empty());

    openLive();
    peer().moveTo(RtcSession::State::Disconnected);
    clock->advance(11s);
    peer().moveTo(RtcSession::State::Connected);
    clock->advance(5s);
    EXPECT_EQ(service.sessionCount(), 1);  // it came back in time
    clock->advance(30min - 16s);
    EXPECT_EQ(service.sessionCount(), 1);  // 30 minutes without input is not yet more than 30
    clock->advance(61s);
    EXPECT_EQ(service.sessionCount(), 0);
    ASSERT_EQ(script->of("bye").size(), 1u);
    EXPECT_EQ(script->of("bye").back()["reason"], "idle");
}

TEST_F(ScreenShareServiceTest, InputIsReplayedInOrderAndLateMovesAreDropped) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    const QString id = openLive();
    control().receive(R"({"t":"hello","v":2,"caps":["clip","motion","stats"]})");
    ASSERT_TRUE(peer().hasChannel("motion"));
    FakeChannel &motion = peer().channel("motion");
    EXPECT_FALSE(motion.ordered);
    EXPECT_EQ(motion.retransmits, 0);
    // A second hello opens no second motion channel; a hello on motion is ignored.
    control().receive(R"({"t":"hello","caps":["motion"]})");
    motion.receive(R"({"t":"hello","caps":[]})");
    EXPECT_EQ(peer().channels.size(), 2u);

    takeInjected();
    control().receive(R"({"t":"touch","a":0,"x":0.5,"y":0.5,"b":1,"n":11})");
    motion.receive(R"({"t":"touch","a":2,"x":0.1,"y":0.1,"n":10})");  // older than the press
    motion.receive(R"({"t":"touch","a":2,"x":1,"y":1,"n":12})");
    motion.receive(R"({"t":"text","s":"no","n":13})");  // only moves travel on motion
    control().receive(R"({"t":"touch","a":1,"x":1,"y":1,"n":5})");  // control is never dropped
    EXPECT_EQ(takeInjected(), QStringList({"move 3060,250", "b1 down", "move 3559,499", "move 3559,499", "b1 up"}));

    control().receive(R"({"t":"key","a":1,"k":61})");
    control().receive(R"({"t":"key","a":0,"k":143})");
    control().receive(R"({"t":"key","a":0,"k":61})");
    control().receive(R"({"t":"combo","s":"ctrl+a"})");
    control().receive(R"({"t":"wheel","x":0,"y":0,"dy":120})");
    control().receive(R"({"t":"scroll","x":0,"y":0,"dy":-1})");
    control().receive("not json");
    EXPECT_EQ(takeInjected(), QStringList({"kff09 down", "kff09 up", "kffe3 down", "k61 down", "k61 up", "kffe3 up",
                                           "move 2560,0", "b4 down", "b4 up", "move 2560,0", "b5 down", "b5 up"}));
    (void)id;
}

// After a release or a Tab the viewer learns whether the focus takes text: every yes, and a
// no once after a yes. A burst of releases probes once.
TEST_F(ScreenShareServiceTest, TheViewerIsToldWhetherTheFocusTakesText) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    QList<std::optional<bool>> answers{true, false, false, std::nullopt, true};
    int probes = 0;
    service.setFocusProbeForTesting([&]() -> QCoro::Task<std::optional<bool>> {
        ++probes;
        co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    });
    openLive();
    const auto ime = [&] {
        QList<bool> on;
        for (const Json &m : control().of("ime")) on << m["on"].get<bool>();
        return on;
    };
    control().receive(R"({"t":"touch","a":1,"x":0.5,"y":0.5})");
    control().receive(R"({"t":"touch","a":1,"x":0.5,"y":0.5})");
    clock->advance(std::chrono::milliseconds(219));
    EXPECT_EQ(probes, 0);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(probes, 1);
    for (const char *key : {R"({"t":"key","a":0,"k":61})", R"({"t":"key","a":0,"k":61})", R"({"t":"key","a":0,"k":61})",
                            R"({"t":"touch","a":1,"x":0,"y":0})"}) {
        control().receive(key);
        clock->advance(ScreenShareService::FocusProbeDelay);
    }
    EXPECT_EQ(probes, 5);
    EXPECT_EQ(ime(), (QList<bool>{true, false, true})) << "the second no and the unknown say nothing";
}

TEST_F(ScreenShareServiceTest, ClipboardTextGoesBothWaysWithoutEcho) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    openLive();
    control().receive(R"({"t":"hello","caps":["clip"]})");
    takeInjected();
    control().receive(R"({"t":"clip","s":"from the viewer","paste":true})");
    ASSERT_TRUE(test::waitUntil([&] { return !injected->isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "from the viewer");
    EXPECT_EQ(takeInjected(), QStringList({"kffe3 down", "k76 down", "k76 up", "kffe3 up"}));
    clock->advance(1s);
    EXPECT_TRUE(control().of("clip").empty());  // not sent back

    QGuiApplication::clipboard()->setText("copied here");
    test::drainEvents();
    clock->advance(600ms);
    ASSERT_EQ(control().of("clip").size(), 1u);
    EXPECT_EQ(control().of("clip")[0]["s"], "copied here");
}

TEST_F(ScreenShareServiceTest, TheSelfTestLogsEachScreenAndItsVerdict) {
    if (RemoteInput::waylandSession()) GTEST_SKIP() << "the host refuses Wayland sessions";
    script->offer = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
    const auto lines = [](const test::MessageCapture &capture) {
        QStringList out;
        for (const QString &t : capture.texts())
            if (t.startsWith("[screenshare-selftest] ")) out << t.mid(23);
        return out;
    };
    {
        test::MessageCapture capture;
        runTask(service.selfTest());
        const QStringList got = lines(capture);
        EXPECT_EQ(got.value(1), "sources=2");
        EXPECT_EQ(got.value(2), "  screen id=0 \"HDMI-1\" -> 2560x1440 @0,0");
        EXPECT_EQ(got.value(3), "  screen id=1 \"eDP-1\" -> 1000x500 @2560,0 PRIMARY");
        EXPECT_TRUE(got.contains("  MAP eDP-1: centre -> 3060,250 INSIDE Rect(2560, 0, 1000x500)")) << got.join("\n").toStdString();
        EXPECT_TRUE(got.contains("ice servers=1 relay=NO (stun only)"));
        EXPECT_TRUE(got.contains("offer bytes=87 video=true datachannel=true source=eDP-1")) << got.join("\n").toStdString();
        EXPECT_TRUE(got.contains("closed; activeSession=false"));
        EXPECT_EQ(got.value(got.size() - 1), "PASS");
    }
    service.setScreensForTesting([] { return QList<ScreenShareService::Screen>{{"0", "Virtual", QRect(), true}}; });
    {
        test::MessageCapture capture;
        runTask(service.selfTest());
        const QStringList got = lines(capture);
        EXPECT_TRUE(got.contains("  screen id=0 \"Virtual\" -> UNRESOLVED"));
        EXPECT_TRUE(got.contains("  MAP Virtual: unresolved — input would go to the main display"));
        EXPECT_EQ(got.value(got.size() - 1), "FAIL: input would land on the wrong screen");
    }
    service.setRtcFactory(nullptr);
    {
        test::MessageCapture capture;
        runTask(service.selfTest());
        EXPECT_EQ(lines(capture).value(lines(capture).size() - 1), "FAIL: Screen sharing is not available on this computer yet.");
    }
}

} // namespace
