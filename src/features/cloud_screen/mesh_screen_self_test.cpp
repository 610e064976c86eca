/*
 * Drives one full screen-sharing round trip against this computer's own roster entry and turns
 * what it saw into a single PASS or FAIL line. The run waits for the channel, refreshes the
 * roster, lists sources, opens the screen, looks at the roster again, closes the session and looks
 * once more. Each outside call goes through a replaceable function, so the same sequence can run
 * with other presence, roster, clock and log functions. The steps depend on each other: the entry
 * found first is what gets opened and closed, and the offer's session id is what closes it.
 */
#include "features/cloud_screen/mesh_screen_self_test.h"

#include <QDebug>
#include "platform/async/error_text.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/channel/device_presence.h"

namespace qh {

using namespace std::chrono_literals;

// Only the exact value "2" asks for the test; an unset variable or another value such as "1" does
// not.
bool MeshScreenSelfTest::requested() { return qgetenv("QUARNHOLD_SCREENSHARE_SELFTEST") == "2"; }

MeshScreenSelfTest::Seams MeshScreenSelfTest::defaults() {
    Seams s;
    s.connected = [] { return DevicePresence::instance().connected(); };
    // The name comes from the payload this computer registers with, and run() compares it with
    // each roster entry's node, not with its display name.
    s.me = [] { return json::string(DevicePresence::instance().registerPayload(), "name"); };
    s.refresh = [] { return CloudComputers::instance().refresh(true); };
    s.computers = [] { return CloudComputers::instance().computers(); };
    s.error = [] { return CloudComputers::instance().error(); };
    s.sources = [](CloudComputer c) { return CloudComputers::instance().screenSources(std::move(c)); };
    s.open = [](CloudComputer c) { return CloudComputers::instance().screenOpen(std::move(c), 640, 5); };
    s.close = [](CloudComputer c, QString id) { return CloudComputers::instance().screenClose(std::move(c), std::move(id)); };
    s.sleep = [](std::chrono::milliseconds d) { return platform::Clock::current().sleep(std::chrono::duration_cast<platform::Micros>(d)); };
    // Info, not debug: the app silences debug output, and a self-test is asked for to be read.
    s.say = [](const QString &line) { qInfo().noquote() << QStringLiteral("[mesh-selftest] ") + line; };
    return s;
}

QCoro::Task<> MeshScreenSelfTest::start() {
    QCoro::Task<QString> running = run(defaults());
    co_await std::move(running);
}

// The four-argument arg() fills the places in one pass, so a name that itself contains "%1" is not
// expanded again. A node n1 named Desk in state online and in use gives: n1 / "Desk" online
// IN-USE, after two leading spaces.
QString MeshScreenSelfTest::rosterLine(const CloudComputer &c) {
    return QStringLiteral("  %1 / \"%2\" %3%4").arg(c.node, c.name, c.state, c.inUse ? QStringLiteral(" IN-USE") : QString());
}

QString MeshScreenSelfTest::sourceLine(const ScreenSource &s) {
    QString line = QStringLiteral("  %1 %2 \"%3\"").arg(s.type, s.id, s.label);
    // Size and position are added only when both dimensions are present and at least 1; a missing
    // offset reads as 0. Width 1920 and height 1080 with no offsets add " 1920x1080@0,0".
    if (s.width.value_or(0) >= 1 && s.height.value_or(0) >= 1)
        line += QStringLiteral(" %1x%2@%3,%4").arg(*s.width).arg(*s.height).arg(s.left.value_or(0)).arg(s.top.value_or(0));
    return line;
}

QString MeshScreenSelfTest::verdict(bool offerHasVideo, bool inUseWhile, bool cleared) {
    // The checks follow the order of the run, so the earliest failure is the one named: without
    // video the in-use results are not considered, and clearing matters only if the tag was seen.
    if (!offerHasVideo) return QStringLiteral("FAIL: the mesh returned an offer with no video");
    if (!inUseWhile) return QStringLiteral("FAIL: a live session did not show as in use");
    if (cleared) return QStringLiteral("PASS");
    return QStringLiteral("FAIL: the in-use tag never cleared");
}

QCoro::Task<QString> MeshScreenSelfTest::run(Seams s) {
    // Logs the closing line and hands it back, so the returned text and the last logged line are
    // the same. It refers to s, which lives in the coroutine's frame as a by-value parameter and
    // so outlasts every suspension.
    const auto end = [&](const QString &line) {
        s.say(line);
        return line;
    };
    try {
        bool connected = false;
        // Looks up to 60 times with half a second after each miss, so the wait gives up after
        // about 30 seconds. A channel that is already connected costs no sleep.
        for (int look = 0; look < 60 && !connected; ++look) {
            connected = s.connected();
            if (!connected) co_await s.sleep(500ms);
        }
        s.say(QStringLiteral("device channel connected=") + (connected ? QStringLiteral("true") : QStringLiteral("false")));
        if (!connected) co_return end(QStringLiteral("FAIL: this machine never joined the mesh"));
        co_await s.refresh();
        const QList<CloudComputer> roster = s.computers();
        s.say(QStringLiteral("roster=%1").arg(roster.size()));
        for (const CloudComputer &c : roster) s.say(rosterLine(c));
        // A roster error is only reported here; the run goes on, and whether this computer is in
        // the list decides the outcome.
        if (const auto error = s.error()) s.say(QStringLiteral("roster error: ") + *error);
        const QString me = s.me();
        s.say(QStringLiteral("this machine is \"%1\"").arg(me));
        const auto mine = [&](const QList<CloudComputer> &list) -> std::optional<CloudComputer> {
            for (const CloudComputer &c : list)
                if (c.node == me) return c;
            return std::nullopt;
        };
        const std::optional<CloudComputer> first = mine(roster);
        if (!first)
            co_return end(QStringLiteral("FAIL: this machine is not in its own roster — the desktop.screen manifest entry never reached the hub"));
        const QList<ScreenSource> sources = co_await s.sources(*first);
        s.say(QStringLiteral("sources over the mesh=%1").arg(sources.size()));
        for (const ScreenSource &src : sources) s.say(sourceLine(src));
        const ScreenOffer offer = co_await s.open(*first);
        // The video check looks for a media section in the offer text, as SDP marks it. Its result
        // is kept for the verdict instead of ending the run, so the opened session still gets
        // closed.
        const bool video = offer.offer.contains(QStringLiteral("m=video"));
        s.say(QStringLiteral("offer bytes=%1 video=%2 size=%3x%4 ice=%5 policy=%6")
                  .arg(offer.offer.size())
                  .arg(video ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(offer.width)
                  .arg(offer.height)
                  .arg(offer.iceServers.is_array() ? offer.iceServers.size() : 0)
                  .arg(offer.iceTransportPolicy));
        // The in-use tag is read from a fresh roster after a pause of four seconds, which gives
        // the state time to get there. The same wait follows the close.
        co_await s.sleep(4s);
        co_await s.refresh();
        const std::optional<CloudComputer> during = mine(s.computers());
        // A computer absent from the second roster counts as not in use, which leads to the in-use
        // failure.
        const bool inUseWhile = during && during->inUse;
        s.say(QStringLiteral("while sharing, roster says inUse=") + (inUseWhile ? QStringLiteral("true") : QStringLiteral("false")));
        co_await s.close(*first, offer.sessionId);
        s.say(QStringLiteral("closed ") + offer.sessionId);
        co_await s.sleep(4s);
        co_await s.refresh();
        const std::optional<CloudComputer> after = mine(s.computers());
        // Here absence counts against the test: the tag has cleared only if the entry is still
        // listed and no longer in use.
        const bool cleared = after && !after->inUse;
        s.say(QStringLiteral("after closing, roster says inUse=") + (cleared ? QStringLiteral("false") : QStringLiteral("true")));
        co_return end(verdict(video, inUseWhile, cleared));
    } catch (...) {
        // An exception from any awaited step ends as a FAIL line too, so a caller of run() gets a
        // verdict string and not the exception.
        const QString why = platform::errorText(std::current_exception());
        co_return end(QStringLiteral("FAIL: ") + why);
    }
}

} // namespace qh
