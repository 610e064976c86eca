/*
 * Drives the demo recorder end to end against an in-process WebSocket server that plays the
 * browser, and checks its pure helpers with tables of cases. The fake server logs each request it
 * receives, replies with canned results and pushes load and frame events, so a test can check both
 * the returned JSON and the order of requests the recorder sent. A small wrapper supplies the
 * signed-in user and the browser address through replaceable callbacks, which lets a test change
 * either one between runs. The recorder permits one recording at a time, so several tests end by
 * checking that it is idle again.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include "base/config/env_config.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/demo/app_demo_recorder.h"

using namespace qh;
using test::runTask;

namespace {

// A browser's DevTools endpoint that answers every request, fires the load event on a
// navigation, paints frames once the screencast starts, and finds elements by a label table.
class FakeDevTools {
public:
    FakeDevTools() : _server(QStringLiteral("devtools"), QWebSocketServer::NonSecureMode) {
        // Port 0 lets the system pick a free port, so address() only gives a usable result after
        // this call.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QWebSocketServer::newConnection, &_server, [this] {
            QWebSocket *socket = _server.nextPendingConnection();
            // The socket is the context object, so the handler goes away together with the
            // connection it answers.
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString &text) { answer(socket, Json::parse(text.toStdString())); });
        });
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&_jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        // The member first receives the raw JPEG bytes through the buffer and from here on holds
        // their base64 text, which is the form paint() puts into each frame's data field.
        _jpeg = _jpeg.toBase64();
    }
    QString address() const { return QStringLiteral("ws://127.0.0.1:%1/devtools/browser/x").arg(_server.serverPort()); }
    // Requests in order of arrival, across all connections. Tests read it for ordering as well as
    // content.
    QList<Json> received;
    // Probe text (lower case) → label of the element found; anything else is not found.
    QHash<QString, QString> labels;

private:
    // Logs the request, builds a result by method name, replies, and only then sends the events
    // that the request triggers. A method without a special case still gets an empty result
    // object, so the caller is not left waiting for a reply.
    void answer(QWebSocket *socket, const Json &message) {
        received << message;
        const QString method = json::text(message, "method");
        Json result = Json::object();
        if (method == "Target.createTarget") result = {{"targetId", "T1"}};
        if (method == "Target.attachToTarget") result = {{"sessionId", "S1"}};
        if (method == "Runtime.evaluate") {
            const QString expression = json::text(json::path(message, {"params", "expression"}));
            Json value = {{"error", "not found"}, {"visible", Json::array({{{"label", "play video"}}})}};
            // The key must match the complete quoted value, with case: "Play" is found in an
            // expression holding "text":"Play", but not in one holding "text":"Play now". With no
            // match the "not found" value above stays in place.
            for (auto it = labels.cbegin(); it != labels.cend(); ++it)
                if (expression.contains("\"text\":\"" + it.key() + "\""))
                    value = {{"box", {100, 200, 40, 20}}, {"moved", false}, {"label", toStd(it.value())}};
            // Comes after the label loop so that a listing request gets the page summary whatever
            // labels are set.
            if (expression.contains("\"list\":true")) value = {{"visible", Json::array()}, {"title", "App"}, {"url", "http://localhost/ai"}};
            result = {{"result", {{"value", value}}}};
        }
        // The reply repeats the request's id, which is how a DevTools client pairs answers with
        // requests on a shared socket.
        socket->sendTextMessage(QString::fromUtf8(dumpJson(Json{{"id", message["id"]}, {"result", result}})));
        if (method == "Page.navigate")
            socket->sendTextMessage(QString::fromUtf8(dumpJson(Json{{"method", "Page.loadEventFired"}, {"sessionId", "S1"}, {"params", Json::object()}})));
        if (method == "Page.startScreencast") paint(socket, 1);
    }
    // Sends frame n and schedules the next 30 ms later until frame 40, so one screencast lasts a
    // little over a second (39 gaps of 30 ms). The socket is the timer's context, so a pending
    // frame is dropped if the connection is destroyed.
    void paint(QWebSocket *socket, int n) {
        // DevTools frame timestamps are in seconds with a fraction, hence the division of the
        // millisecond clock.
        const double stamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // Two different ids share one name here: the outer sessionId is the page session handed
        // out on attach, the inner one is the frame's number, which a client uses to acknowledge
        // it.
        socket->sendTextMessage(QString::fromUtf8(dumpJson(Json{{"method", "Page.screencastFrame"}, {"sessionId", "S1"},
            {"params", {{"data", _jpeg.toStdString()}, {"sessionId", n}, {"metadata", {{"timestamp", stamp}}}}}})));
        if (n < 40) QTimer::singleShot(30, socket, [this, socket, n] { paint(socket, n + 1); });
    }
    QWebSocketServer _server;
    QByteArray _jpeg;
};

// Holds a recorder wired to test callbacks. The browserStart lambda captures this, so an instance
// has to stay where it was constructed.
struct Recorder {
    AppDemoRecorder recorder;
    std::optional<QString> browser;
    // Without an address browserStart yields nullopt, which the recorder reports as a browser that
    // could not be started.
    Recorder(std::optional<QString> address = std::nullopt) : browser(std::move(address)) {
        recorder.signedInUid = [] { return QStringLiteral("u1"); };
        recorder.browserStart = [this]() -> QCoro::Task<std::optional<QString>> {
            // Read at each call, so assigning browser between runs takes effect on the next
            // recording.
            const std::optional<QString> address = browser;
            co_return address;
        };
    }
    Json run(Json args) { return runTask(recorder.record(std::move(args), {}), std::chrono::seconds(60)); }
};

TEST(AppDemoRecorder, OpensOnlyTheProductsAppOrThisComputer) {
    EnvConfig::ScopedOverride origins(QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("https://www.quarnhold.com"));
    // A bare path is trimmed and resolved against the second origin above. Subdomains pass only at
    // a dot boundary: a host that merely ends in the same letters, or has the domain as a prefix
    // of a longer one, is refused, as are schemes other than http and https.
    const struct {
        const char *text;
        const char *opened;  // "" for refused
    } cases[] = {
        {" /ai/video ", "https://www.quarnhold.com/ai/video"},
        {"https://quarnhold.com/ai", "https://quarnhold.com/ai"},
        {"https://studio.quarnhold.com/x", "https://studio.quarnhold.com/x"},
        {"http://localhost:5173/ai", "http://localhost:5173/ai"},
        {"http://127.0.0.1:8787/ai", "http://127.0.0.1:8787/ai"},
        {"https://evilquarnhold.com/ai", ""},
        {"https://quarnhold.com.evil.io/", ""},
        {"ftp://quarnhold.com/ai", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"https://example.com/", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const std::optional<QString> opened = AppDemoRecorder::allowedUrl(QString::fromUtf8(c.text));
        EXPECT_EQ(opened.value_or(QString()), QString::fromUtf8(c.opened)) << c.text;
    }
}

TEST(AppDemoRecorder, FramePresetsAndScaleBounds) {
    // Named variables because the table stores pointers to them; nullptr in the table means that
    // no scale was given.
    const Json five = 5, half = 0.5, nan = Json(std::nan("")), text = "2";
    // The viewport is the output size divided by the scale: 1920 / 1.2 = 1600 and 1080 / 1.2 =
    // 900. A scale of 5 is clamped to 3, giving 640 × 360, and 0.5 is raised to 1. NaN and a
    // numeric string fall back to the preset's own scale, and the unlisted aspect 4:3 gets the
    // 16:9 preset.
    const struct {
        const char *aspect;
        const Json *scale;
        int w, h, vw, vh;
        double s;
    } cases[] = {
        {"16:9", nullptr, 1920, 1080, 1600, 900, 1.2}, {"4:3", nullptr, 1920, 1080, 1600, 900, 1.2},
        {"9:16", nullptr, 1080, 1920, 432, 768, 2.5},  {"1:1", nullptr, 1080, 1080, 864, 864, 1.25},
        {"16:9", &five, 1920, 1080, 640, 360, 3.0},    {"16:9", &half, 1920, 1080, 1920, 1080, 1.0},
        {"1:1", &nan, 1080, 1080, 864, 864, 1.25},     {"1:1", &text, 1080, 1080, 864, 864, 1.25},
    };
    for (const auto &c : cases) {
        const AppDemoRecorder::Frame f = AppDemoRecorder::frameFor(c.aspect, c.scale);
        EXPECT_EQ(f.width, c.w) << c.aspect;
        EXPECT_EQ(f.height, c.h) << c.aspect;
        EXPECT_DOUBLE_EQ(f.scale, c.s) << c.aspect;
        EXPECT_EQ(f.viewportWidth(), c.vw) << c.aspect;
        EXPECT_EQ(f.viewportHeight(), c.vh) << c.aspect;
    }
}

TEST(AppDemoRecorder, RefusesControlsThatPublishDeleteOrPayAtWordBounds) {
    for (const char *label : {"delete photo", "Publish", "log out", "logout", "buy now", "cancel subscription", "send money"})
        EXPECT_TRUE(AppDemoRecorder::refused(label)) << label;
    // Each of these contains or resembles a refused word, but not as a word of its own: "deleted"
    // is not "delete", "payment" is not "pay".
    for (const char *label : {"play video", "deleted items", "payment history", "repost", "preview"})
        EXPECT_FALSE(AppDemoRecorder::refused(label)) << label;
    // The two points mirror each other around the middle and fit a cubic ease-in-out: 4 × 0.25³ =
    // 0.0625, and 1 − 0.0625 = 0.9375.
    EXPECT_DOUBLE_EQ(AppDemoRecorder::ease(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(AppDemoRecorder::ease(0.75), 0.9375);
}

TEST(AppDemoRecorder, RefusalsComeInOrderAndLeaveItIdle) {
    EnvConfig::ScopedOverride origins(std::nullopt, QStringLiteral("https://quarnhold.com"));
    Recorder r;
    Json steps60 = Json::array(), steps61 = Json::array();
    for (int i = 0; i < 60; ++i) steps60.push_back({{"action", "wait"}});
    // Copied before the stray 7 is added, so this array ends with 61 objects while the other has
    // 61 entries of which 60 are objects.
    steps61 = steps60;
    steps61.push_back({{"action", "wait"}});
    steps60.push_back(7);  // not an object: does not count
    EXPECT_EQ(json::text(r.run({{"url", "https://example.com"}}), "error"),
              "record_app_demo only opens the Quarnhold app (a path like \"/ai/video\" or a quarnhold.com URL). "
              "To browse other sites use browser_use.");
    EXPECT_EQ(json::text(r.run({{"url", "/ai"}, {"steps", steps61}}), "error"),
              "at most 60 steps per recording — split it into shots");
    // Getting as far as the browser start proves that the 60 objects passed the step limit.
    EXPECT_EQ(json::text(r.run({{"url", "/ai"}, {"steps", steps60}}), "error"),
              "Chrome could not be started on this computer, so there is nothing to record.");
    // The browser is still unavailable here, so getting the sign-in message shows that the user is
    // checked before the browser is started.
    r.recorder.signedInUid = [] { return QString(); };
    EXPECT_EQ(json::text(r.run({{"url", "/ai"}}), "error"), "not signed in — cannot file the recording");
    EXPECT_FALSE(r.recorder.busy());

    // A second call while one runs is refused at once.
    r.recorder.signedInUid = [] { return QStringLiteral("u1"); };
    r.browser = QStringLiteral("ws://127.0.0.1:1/none");
    // The task starts running as soon as it is created and suspends with the recorder already
    // marked busy, which the next line relies on. It is kept in a variable so the second call can
    // be made while it is pending.
    auto first = r.recorder.record({{"url", "/ai"}}, {});
    EXPECT_TRUE(r.recorder.busy());
    EXPECT_EQ(json::text(r.run({{"url", "/ai"}}), "error"),
              "A recording is already running on this computer. Wait for it to finish.");
    const Json failed = runTask(std::move(first));
    // Only the prefix is compared, since the rest depends on how the connection failed.
    EXPECT_TRUE(json::text(failed, "error").startsWith("recording failed: ")) << dumpJson(failed).toStdString();
    EXPECT_FALSE(r.recorder.busy());
}

TEST(AppDemoRecorder, RecordsTheStepsFilesTheVideoAndStopsAtARefusedControl) {
    EnvConfig::ScopedOverride origins(std::nullopt, QStringLiteral("http://localhost:5173"));
    FakeDevTools devtools;
    devtools.labels = {{"Play", "play video"}, {"search", "search"}, {"delete", "delete photo"}};
    Recorder r(devtools.address());
    // Merged into each step to keep pointer travel and pauses short; these values overwrite
    // same-named ones in the step.
    const Json fast = {{"moveMs", 32}, {"pauseAfterMs", 0}};
    auto step = [&](Json s) {
        s.update(fast);
        return s;
    };
    QList<Json> progress;
    const Json args = {{"url", "/ai/video"}, {"title", "Launch"}, {"settleMs", 0}, {"leadInMs", 0}, {"tailMs", 300},
                       {"steps", Json::array({step({{"action", "click"}, {"target", "Play"}, {"caption", "Press play"}, {"zoom", 1.5}}),
                                              step({{"action", "type"}, {"target", "search"}, {"text", "héllo"}, {"charMs", 0}, {"submit", true}}),
                                              step({{"action", "press"}, {"key", "F5"}, {"optional", true}}),
                                              step({{"action", "hover"}, {"target", "delete"}}),
                                              step({{"action", "click"}, {"target", "delete"}}),
                                              step({{"action", "wait"}, {"ms", 0}})})}};
    const Json result = runTask(r.recorder.record(args, [&](const Json &p) { progress << p; }), std::chrono::seconds(60));

    // A path and an error come back together: the failing step ends the run, but what was filmed
    // before it is still filed.
    ASSERT_TRUE(json::present(result, "path")) << dumpJson(result).toStdString();
    EXPECT_EQ(json::text(result, "error"),
              "step 5 failed: refused to press \"delete photo\" — a demo never publishes, deletes or pays in the real "
              "account — the recording up to that point was kept");
    const QString file = json::text(result, "file");
    EXPECT_TRUE(QFileInfo(file).size() > 0);
    // The manifest lies beside the video under the same base name, with .mp4 replaced by
    // .demo.json.
    QFile manifest(QString(file).replace(QRegularExpression("\\.mp4$"), ".demo.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly)) << manifest.fileName().toStdString();

    // Falls back to an empty array so that a missing manifest fails the size check with a readable
    // dump instead of dereferencing a null pointer.
    const Json events = json::path(result, {"manifest", "events"}) ? *json::path(result, {"manifest", "events"})
                                                                    : Json::array();
    ASSERT_EQ(events.size(), 5u) << dumpJson(result).toStdString();  // the step after the refusal never ran
    const Json &click = events[0];
    EXPECT_EQ(click["box"], Json({100, 200, 40, 20}));
    // The pointer aims at the centre of the box: 100 + 40 / 2 = 120 and 200 + 20 / 2 = 210.
    EXPECT_EQ(click["x"], 120);
    EXPECT_EQ(click["y"], 210);
    EXPECT_EQ(click["from"], Json({992, 648}));  // 62 % and 72 % of the 1600 × 900 viewport
    EXPECT_EQ(click["caption"], "Press play");
    EXPECT_EQ(click["zoom"], 1.5);
    EXPECT_LE(click["t0"].get<qint64>(), click["tMove"].get<qint64>());
    EXPECT_LE(click["tMove"].get<qint64>(), click["t"].get<qint64>());
    EXPECT_LE(click["t"].get<qint64>(), click["t1"].get<qint64>());
    EXPECT_FALSE(events[1].contains("error"));
    // Each move begins where the previous one ended, here at the centre of the clicked control.
    EXPECT_EQ(events[1]["from"], Json({120, 210}));
    // An optional step that fails keeps its error in its event and the run goes on, unlike the
    // refused click in step 5.
    EXPECT_EQ(json::text(events[2], "error"),
              "unsupported key \"F5\" (Enter, Escape, Tab, Backspace, Delete, Space, ArrowUp, ArrowDown, ArrowLeft, ArrowRight)");
    EXPECT_EQ(events[2]["optional"], true);
    EXPECT_FALSE(events[3].contains("error"));  // hovering a delete control is fine
    EXPECT_TRUE(events[4].contains("error"));

    // What the browser was asked: the page session on page requests, Ctrl-select-all and
    // Backspace before the typed characters, Enter after them, the window closed at the end.
    QStringList typed;
    bool selectAllBeforeTyping = false, enterAfter = false;
    for (const Json &m : devtools.received) {
        const QString method = json::text(m, "method");
        if (method == "Page.enable") {
            EXPECT_EQ(m["sessionId"], "S1");
        }
        if (method == "Target.createTarget") {
            // The window is asked for larger than the 1600 × 900 viewport, by 40 in width and 140
            // in height.
            EXPECT_EQ(m["params"]["width"], 1640);
            EXPECT_EQ(m["params"]["height"], 1040);
            // Creating a target is a request to the browser itself, made before a page session
            // exists.
            EXPECT_FALSE(m.contains("sessionId"));
        }
        if (method == "Input.dispatchKeyEvent" && m["params"]["key"] == "a") {
            EXPECT_EQ(m["params"]["modifiers"], 2);
            // Reassigned at each "a" key event, so one arriving after text was inserted would turn
            // it false. The typed word has no "a" and its characters go through Input.insertText,
            // so they do not interfere.
            selectAllBeforeTyping = typed.isEmpty();
        }
        if (method == "Input.insertText") typed << json::text(m["params"], "text");
        if (method == "Input.dispatchKeyEvent" && m["params"]["key"] == "Enter" && m["params"]["type"] == "keyDown")
            enterAfter = typed.join("") == "héllo" && m["params"]["text"] == "\r";
    }
    EXPECT_TRUE(selectAllBeforeTyping);
    EXPECT_TRUE(enterAfter);
    // One insert request per character, with the accented letter kept whole.
    EXPECT_EQ(typed, QStringList({"h", "é", "l", "l", "o"}));
    EXPECT_EQ(json::text(devtools.received.last(), "method"), "Target.closeTarget");

    QStringList summaries;
    for (const Json &p : progress) summaries << json::text(p, "summary");
    EXPECT_EQ(summaries.first(), "Opening the app");
    EXPECT_TRUE(summaries.contains("Step 5 failed"));
    EXPECT_TRUE(summaries.contains("Encoding the recording"));
    EXPECT_FALSE(r.recorder.busy());
}

TEST(AppDemoRecorder, ScoutReportsTheVisibleControlsAndRecordsNothing) {
    EnvConfig::ScopedOverride origins(std::nullopt, QStringLiteral("http://localhost:5173"));
    FakeDevTools devtools;
    devtools.labels = {{"play", "play"}};
    Recorder r(devtools.address());
    const Json result = r.run({{"url", "/ai"}, {"scout", true}, {"settleMs", 0}, {"aspect", "9:16"},
                               {"prep", Json::array({{{"action", "click"}, {"target", "play"}, {"moveMs", 0}, {"pauseAfterMs", 0}}})}});
    EXPECT_EQ(result["scout"], true) << dumpJson(result).toStdString();
    // The 9:16 preset at its default scale: 1080 / 2.5 = 432 and 1920 / 2.5 = 768.
    EXPECT_EQ(result["viewport"], Json({{"w", 432}, {"h", 768}}));
    EXPECT_EQ(result["title"], "App");
    // Checked before the second run below, because the log would then also hold that run's
    // requests.
    for (const Json &m : devtools.received) EXPECT_NE(json::text(m, "method"), "Page.startScreencast");

    // A failed required prep step ends the call with its number.
    const Json prepFailed = r.run({{"url", "/ai"}, {"settleMs", 0}, {"prep", Json::array({{{"action", "jump"}}})}});
    // Prep steps are counted from 1 and carry their own prefix, which sets them apart from
    // failures in the recorded steps.
    EXPECT_EQ(json::text(prepFailed, "error"), "prep step 1: unknown action \"jump\"");
}

} // namespace
