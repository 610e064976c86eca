// QUARNHOLD_SCREENSHARE_SELFTEST=3: a real share of each screen, watched by a viewer in this
// process. Every line goes to the log with the "[loopback-selftest] " prefix; nothing throws.
#include "services/screen_share/loopback_self_test.h"
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <cmath>
#include <memory>
#include "platform/async/error_text.h"
#include "platform/async/result_slot.h"
#include "platform/async/sleep_for.h"
#include "platform/json_fields.h"
#include "services/screen_share/gst_rtc.h"
#include "services/screen_share/screen_share_service.h"
#include "services/screen_share/xtest_input_backend.h"

namespace qh {

using namespace std::chrono_literals;

namespace {
// One round sleeps a second, so a share that decodes nothing is given at least 22 seconds before
// its verdict; a working one leaves earlier.
constexpr int StatsRounds = 22;
constexpr auto GatherLimit = 6s;
constexpr auto ControlLimit = 10s;
// The pointer lands on a whole pixel; the mapping may round either way.
constexpr double LandingTolerance = 2.0;

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }
} // namespace

ScreenShareLoopbackTest::Seams ScreenShareLoopbackTest::defaults() {
    Seams seams;
    seams.service = &ScreenShareService::instance();
    seams.viewer = gst_rtc::viewerFactory();
    // The lambda shares ownership of the backend, which therefore lives as long as any copy of
    // `pointer`.
    auto backend = std::make_shared<XTestInputBackend>();
    seams.pointer = [backend] { return backend->pointer(); };
    // Info, not debug: the app silences debug output, and a self-test is asked for to be read.
    seams.say = [](const QString &line) { qInfo().noquote() << QStringLiteral("[loopback-selftest] ") + line; };
    return seams;
}

bool ScreenShareLoopbackTest::requested() { return qEnvironmentVariable("QUARNHOLD_SCREENSHARE_SELFTEST") == QLatin1String("3"); }

// Zero means a size that was not known and counts as a match. Otherwise the ratios must differ by
// less than 0.02, which leaves room for rounding in a scaled picture: 1366x768 (1.779) against
// 1280x720 (1.778) matches, 16:9 against 16:10 (1.600) does not. The result is only logged and
// does not decide the verdict.
bool ScreenShareLoopbackTest::aspectMatches(double asked, double got) {
    return asked == 0 || got == 0 || std::abs(asked - got) < 0.02;
}

// The axes are checked apart: with 480,810 expected, a pointer at 482,808 has landed and one at
// 483,810 has missed.
bool ScreenShareLoopbackTest::landed(QPoint at, QPointF expected) {
    return std::abs(at.x() - expected.x()) <= LandingTolerance && std::abs(at.y() - expected.y()) <= LandingTolerance;
}

QCoro::Task<> ScreenShareLoopbackTest::start() {
    QCoro::Task<bool> running = run(defaults());
    co_await std::move(running);
}

// Screens are tested one after another, so one share is closed before the next opens, and a failed
// one does not stop the rest. No screen at all is a failure rather than an empty success.
QCoro::Task<bool> ScreenShareLoopbackTest::run(Seams seams) {
    Json screens = Json::array();
    for (const Json &s : seams.service->sources())
        if (json::string(s, "type") == QLatin1String("screen")) screens.push_back(s);
    if (screens.empty()) {
        seams.say(QStringLiteral("FAIL: no screens"));
        co_return false;
    }
    bool all = true;
    for (const Json &screen : screens) {
        QCoro::Task<bool> one = testOne(seams, screen);
        if (!co_await std::move(one)) all = false;
    }
    seams.say(all ? QStringLiteral("ALL SCREENS PASS") : QStringLiteral("FAIL: at least one screen failed"));
    co_return all;
}

// The arguments are taken by value, so they live in the coroutine's frame: `say` refers into that
// copy and stays valid across each co_await. `step` names the stage under way for the failure
// line, so it has to be set before the work it describes.
QCoro::Task<bool> ScreenShareLoopbackTest::testOne(Seams seams, Json screen) {
    const auto &say = seams.say;
    ScreenShareService *service = seams.service;
    const QString id = json::text(json::member(screen, "id"));
    say(QStringLiteral("--- %1 (id=%2) ---").arg(json::string(screen, "label"), id));
    QString sessionId;
    std::unique_ptr<RtcViewer> viewer;
    QString step = QStringLiteral("open");
    bool passed = false;
    qint64 frames = 0;
    try {
        QCoro::Task<Json> opening = service->open(10, id);
        const Json opened = co_await std::move(opening);
        sessionId = json::text(json::member(opened, "sessionId"));
        Json ice = Json::array();
        if (const Json *list = json::array(json::member(opened, "iceServers")))
            for (const Json &entry : *list)
                if (entry.is_object()) ice.push_back(entry);
        step = QStringLiteral("viewer");
        if (!seams.viewer) throw std::runtime_error("this computer cannot decode the share: " + gst_rtc::missingForViewer().join(", ").toStdString());
        viewer = seams.viewer(ice);
        if (!viewer) throw std::runtime_error("the viewer did not start");

        // The first data channel that is open, or becomes open.
        auto control = std::make_shared<QPointer<RtcDataChannel>>();
        // The handlers hold the slot and the pointer by shared_ptr, so a late signal still finds
        // them alive. QPointer turns null if the channel is destroyed, hence the second look at it
        // after the wait.
        auto controlOpen = std::make_shared<platform::ResultSlot<bool>>();
        // Connected before answer(), so that a channel announced during the negotiation is not
        // missed.
        QObject::connect(viewer.get(), &RtcViewer::dataChannel, viewer.get(), [control, controlOpen](RtcDataChannel *ch) {
            const auto take = [control, controlOpen, ch] {
                if (*control) return;
                *control = ch;
                controlOpen->setValue(true);
            };
            if (ch->isOpen()) take();
            else QObject::connect(ch, &RtcDataChannel::opened, ch, take);
        });

        step = QStringLiteral("answer");
        QCoro::Task<QString> answering = viewer->answer(json::string(opened, "offer"), GatherLimit);
        const QString answer = co_await std::move(answering);
        QCoro::Task<> handing = service->answer(sessionId, answer);
        co_await std::move(handing);
        say(QStringLiteral("answered; waiting for frames"));

        step = QStringLiteral("stats");
        std::map<QString, QString> codecs;
        qint64 bytes = 0, width = 0, height = 0, lastBytes = 0;
        double kbps = 0;
        qint64 measuredAt = 0;
        QString codecId;
        for (int round = 0; round < StatsRounds; ++round) {
            co_await platform::sleepFor(1s);
            QCoro::Task<Json> reading = viewer->stats();
            const Json reports = co_await std::move(reading);
            // Codec names are gathered in a pass of their own and looked up after the loop, so the
            // order of the reports does not matter.
            for (const Json &r : reports)
                if (json::string(r, "type") == QLatin1String("codec") && !json::string(r, "mimeType").isEmpty())
                    codecs[json::string(r, "id")] = json::string(r, "mimeType");
            for (const Json &r : reports) {
                if (json::string(r, "type") != QLatin1String("inbound-rtp")) continue;
                const QString kind = json::present(r, "kind") ? json::string(r, "kind") : json::string(r, "mediaType");
                if (kind != QLatin1String("video")) continue;
                // A figure missing from a report keeps its last value instead of falling to zero.
                frames = json::truncatedInt(json::member(r, "framesDecoded")).value_or(frames);
                bytes = json::truncatedInt(json::member(r, "bytesReceived")).value_or(bytes);
                width = json::truncatedInt(json::member(r, "frameWidth")).value_or(width);
                height = json::truncatedInt(json::member(r, "frameHeight")).value_or(height);
                if (json::present(r, "codecId")) codecId = json::text(json::member(r, "codecId"));
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                const double seconds = double(now - measuredAt) / 1000.0;
                // The rate covers the span between two readings, so the first one yields none.
                // Bytes going from 1,000,000 to 1,250,000 in one second give 250,000 * 8 / 1000 =
                // 2000 kbit/s. The half-second minimum keeps two reports of one round from being
                // set against each other.
                if (measuredAt > 0 && seconds > 0.5 && lastBytes > 0 && lastBytes < bytes) kbps = double(bytes - lastBytes) * 8 / 1000 / seconds;
                measuredAt = now;
                lastBytes = bytes;
            }
            // More than 25 decoded frames and a known width are enough to judge by and end the
            // wait early.
            if (frames > 25 && width > 0) break;
        }
        const QString codec = codecs.count(codecId) ? codecs[codecId] : QStringLiteral("?");
        say(QStringLiteral("framesDecoded=%1 bytesReceived=%2").arg(frames).arg(bytes));
        say(QStringLiteral("received %1x%2  codec=%3  ~%4 kbit/s").arg(width).arg(height).arg(codec, fixed(kbps, 0)));
        const qint64 askedW = json::intOr(json::member(screen, "width"), 0), askedH = json::intOr(json::member(screen, "height"), 0);
        const double asked = askedW > 0 && askedH > 0 ? double(askedW) / double(askedH) : 0;
        const double got = width >= 1 && height >= 1 ? double(width) / double(height) : 0;
        say(QStringLiteral("aspect asked=%1 got=%2 %3").arg(fixed(asked, 3), fixed(got, 3),
                                                            aspectMatches(asked, got) ? QStringLiteral("MATCH") : QStringLiteral("MISMATCH")));

        step = QStringLiteral("control channel");
        // The channel may have opened during the stats rounds, and then there is nothing to wait
        // for. Otherwise the slot is filled by whichever comes first, the channel with true or the
        // timer with false; the timer is cancelled so that it does not fire after the wait is
        // over.
        if (!*control) {
            platform::TimerHandle limit = platform::Clock::current().singleShot(
                std::chrono::duration_cast<platform::Micros>(ControlLimit), [controlOpen] { controlOpen->setValue(false); });
            const bool opened = co_await controlOpen->wait();
            limit.cancel();
            if (!opened || !*control) throw std::runtime_error("control channel never opened");
        }
        (*control)->send(QStringLiteral(R"({"t":"touch","a":2,"x":0.25,"y":0.75})"));
        co_await platform::sleepFor(450ms);
        co_await platform::sleepFor(180ms);

        step = QStringLiteral("pointer");
        bool landedRight = true;
        // A screen without geometry leaves `landedRight` true and so passes on its frames alone.
        if (!json::present(screen, "left") || askedW <= 0 || askedH <= 0) {
            say(QStringLiteral("cursor check skipped: no geometry for target"));
        } else {
            // The fractions must be those of the touch message sent above. A 1920x1080 screen at
            // 0,0 expects the pointer at 480,810; the same screen placed at left 1920 expects
            // 2400,810.
            const QPointF expected(json::intOr(json::member(screen, "left"), 0) + 0.25 * double(askedW),
                                   json::intOr(json::member(screen, "top"), 0) + 0.75 * double(askedH));
            const std::optional<QPoint> at = seams.pointer ? seams.pointer() : std::nullopt;
            if (!at) {
                say(QStringLiteral("cursor check skipped: the pointer's position cannot be read"));
            } else {
                landedRight = landed(*at, expected);
                say(QStringLiteral("cursor at %1,%2 expected %3,%4 %5")
                        .arg(at->x()).arg(at->y()).arg(fixed(expected.x(), 0), fixed(expected.y(), 0),
                                                       landedRight ? QStringLiteral("LANDED") : QStringLiteral("MISSED")));
            }
        }
        if (frames <= 0) say(QStringLiteral("FAIL: connected but no frame ever decoded"));
        else if (!landedRight) say(QStringLiteral("FAIL: the pointer did not land where it was told to"));
        else say(QStringLiteral("screen PASS"));
        passed = frames > 0 && landedRight;
    } catch (...) {
        say(QStringLiteral("FAIL: ") + platform::errorText(std::current_exception()));
        // No stack here: the step it failed in stands for it.
        say(QStringLiteral("at ScreenShareLoopbackTest.testOne | step %1 | screen %2").arg(step, id));
        passed = false;
    }
    // Placed after the try so that it runs on success and failure alike. The viewer is still null,
    // or the session id empty, when the failure came before they were set.
    if (viewer) viewer->close();
    if (!sessionId.isEmpty()) service->close(sessionId);
    co_return passed;
}

} // namespace qh
