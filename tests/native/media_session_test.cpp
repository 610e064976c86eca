/*
 * Runs the media session against a private D-Bus daemon and looks at it from two sides: the
 * application's, through channel calls, and that of a desktop player control, through MPRIS
 * properties and methods. Metadata and playback calls end up in the now-playing info that the bus
 * shows, while presses on the bus come back as "command" calls on the channel. A manual clock
 * makes positions exact, and covers come from a small HTTP server that can hold back an answer.
 * The last tests cover a bus that is absent or arrives late.
 */
#include <QDBusObjectPath>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>

#include "channel_call.h"
#include "native/mpris_service.h"
#include "native/quarnhold_media_session.h"
#include "picture_bytes.h"
#include "platform/time/clock.h"
#include "private_bus.h"

using namespace qh;
using qh::test::Answer;
using qh::test::callChannel;
using qh::test::ChannelRecorder;
using qh::test::waitUntil;

namespace {

// A plain coloured square, so a single pixel tells which picture arrived.
QByteArray pngBytes(QColor color) { return qh::test::pngBytes(4, 4, color); }

// Serves cover pictures on 127.0.0.1; a held path answers only when released.
class ArtServer : public QObject {
public:
    // Body by path; a path that is not listed is answered with 404.
    QHash<QString, QByteArray> bodies;
    QStringList held;
    // Paths in order of arrival, noted before the answer, so a held request is listed too.
    QStringList requests;

    ArtServer() {
        // Port 0 lets the system pick a free one, which is why addresses must be built with url().
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // Only peeked at: if the head arrives in pieces, the next readyRead sees it
                    // again from the start. The bytes are consumed once the blank line is there,
                    // so the same request is not answered twice.
                    const QByteArray head = socket->peek(64 * 1024);
                    if (!head.contains("\r\n\r\n")) return;
                    socket->readAll();
                    // "GET /a.png HTTP/1.1" splits at the spaces into three parts, and the second
                    // is the path.
                    const QString path = QString::fromLatin1(head.split(' ').value(1));
                    requests.append(path);
                    if (held.contains(path)) _waiting.append({path, socket});
                    else respond(socket, path);
                });
            }
        });
    }
    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }
    // Lifts the hold first, so that later requests for the path are answered at once, then answers
    // those that wait.
    void release(const QString &path) {
        held.removeAll(path);
        // Runs backwards because takeAt shifts the entries behind the one it removes.
        for (qsizetype i = _waiting.size() - 1; i >= 0; --i)
            if (_waiting[i].first == path) respond(_waiting.takeAt(i).second, path);
    }

private:
    void respond(QTcpSocket *socket, const QString &path) {
        const bool found = bodies.contains(path);
        const QByteArray body = found ? bodies.value(path) : QByteArray("not here");
        socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                      QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        // Bytes still waiting to be written are sent before the connection closes.
        socket->disconnectFromHost();
    }
    QTcpServer _server;
    QList<QPair<QString, QTcpSocket *>> _waiting;
};

const QString Player = MprisService::PlayerInterface;

// The order of the members matters: the session is declared last and so is destroyed first, while
// the messenger, the bus and the clock it works with still exist. It is made in SetUp, once the
// bus is known to run.
struct MediaFixture : ::testing::Test {
    platform::ScopedManualClock clock;
    test::PrivateBus bus;
    platform::channels::Messenger messenger;
    std::unique_ptr<QuarnholdMediaSession> session;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty session pointer.
        ASSERT_TRUE(bus.isUp()) << "dbus-daemon did not start";
        session = std::make_unique<QuarnholdMediaSession>(messenger, bus.service(), QDir::homePath() + "/art");
    }
    Answer call(const QString &method, const QVariant &args = {}) {
        return callChannel(messenger, QuarnholdMediaSession::ChannelName, method, args);
    }
    // Read by service name over the bus and not from the session object, so the tests see what
    // another program would see.
    QVariant prop(const QString &name) {
        return bus.property(MprisService::ServiceName, MprisService::ObjectPath, Player, name);
    }
    QVariantMap metadata() { return prop("Metadata").toMap(); }
    // An error reply fails here. A call that the player merely ignores still has to get a normal
    // reply, which the command test relies on.
    void player(const QString &method, const QVariantList &args = {}) {
        const QDBusMessage reply = bus.call(MprisService::ServiceName, MprisService::ObjectPath, Player, method, args);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
};

} // namespace

TEST_F(MediaFixture, MetadataIsMergedIntoWhatTheBusShows) {
    EXPECT_EQ(call("enable").value, QVariant(true));
    // No title is given and the artist is a number, so the bus shows the title "quarnhold" and an
    // empty artist list. The channel counts in milliseconds and MPRIS in microseconds: 200000
    // becomes 200'000'000.
    EXPECT_EQ(call("setMetadata", QVariantMap{{"artist", 5}, {"album", "Blue"}, {"durationMs", 200000}}).kind,
              Answer::Value);
    QVariantMap m = metadata();
    EXPECT_EQ(m.value("xesam:title"), "quarnhold");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList());
    EXPECT_EQ(m.value("xesam:album"), "Blue");
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 200'000'000);

    // An empty album is removed; a zero or non-integer duration keeps the one shown.
    call("setMetadata", QVariantMap{{"title", "Song"}, {"artist", "Ann"}, {"album", ""}, {"durationMs", 0}});
    m = metadata();
    EXPECT_EQ(m.value("xesam:title"), "Song");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList({"Ann"}));
    EXPECT_FALSE(m.contains("xesam:album"));
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 200'000'000);
    // 3000.0 is a double and not an integer, so the length stays. The artist is not kept in the
    // same way: left out here, it is gone, as the empty middle field in the playerctl output
    // shows.
    call("setMetadata", QVariantMap{{"title", "Song"}, {"durationMs", 3000.0}});
    EXPECT_EQ(metadata().value("mpris:length").toLongLong(), 200'000'000);
    EXPECT_EQ(session->center().nowPlayingInfo()->value(NowPlayingCenter::MediaType), 1);

    // Runs only if the command gives a result, so the test does not depend on playerctl.
    if (auto out = bus.run("playerctl", {"--player=quarnhold", "metadata", "--format",
                                         "{{title}}|{{artist}}|{{mpris:length}}"})) {
        EXPECT_EQ(*out, "Song||200000000");
    }
}

TEST_F(MediaFixture, PlaybackStateRateAndPosition) {
    call("setMetadata", QVariantMap{{"title", "Song"}});
    // 90500 ms is shown as 90'500'000 µs. The duration given here replaces the length just as one
    // in setMetadata does.
    call("setPlayback", QVariantMap{{"state", "playing"}, {"positionMs", 90500}, {"durationMs", 180000}});
    EXPECT_EQ(prop("PlaybackStatus"), "Playing");
    EXPECT_EQ(prop("Rate").toDouble(), 1.0);
    EXPECT_EQ(prop("Position").toLongLong(), 90'500'000);
    EXPECT_EQ(metadata().value("mpris:length").toLongLong(), 180'000'000);
    // The position moves on with the clock while playing.
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(prop("Position").toLongLong(), 92'500'000);

    // Only "paused" gives Paused. An unknown word, a missing state and one of the wrong type all
    // count as stopped, and the rate is 0 in each case.
    const std::tuple<QVariantMap, QString, double> cases[] = {
        {{{"state", "paused"}}, "Paused", 0.0},
        {{{"state", "buffering"}}, "Stopped", 0.0},
        {{}, "Stopped", 0.0},
        {{{"state", 1}}, "Stopped", 0.0},
    };
    // No case gives a position, so the stored 90500 ms outlives them all. The position read
    // afterwards is 90'500'000 again, without the two seconds that passed while playing.
    for (const auto &[args, status, rate] : cases) {
        call("setPlayback", args);
        EXPECT_EQ(prop("PlaybackStatus"), status);
        EXPECT_EQ(prop("Rate").toDouble(), rate);
    }
    // Without a position the stored elapsed time stays; negative positions are taken as given.
    EXPECT_EQ(prop("Position").toLongLong(), 90'500'000);
    call("setPlayback", QVariantMap{{"state", "paused"}, {"positionMs", -250}});
    EXPECT_EQ(prop("Position").toLongLong(), -250'000);

    call("clear");
    EXPECT_EQ(prop("PlaybackStatus"), "Stopped");
    const QVariantMap cleared = metadata();
    // The track id is the one key left, with the path MPRIS reserves for "no track"; title, length
    // and artwork must be gone.
    EXPECT_EQ(cleared.keys(), QStringList({"mpris:trackid"}));
    EXPECT_EQ(cleared.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST_F(MediaFixture, ArtworkDownloadsOnceAndAStaleDownloadIsDropped) {
    ArtServer art;
    art.bodies["/a.png"] = pngBytes(Qt::red);
    art.bodies["/b.png"] = pngBytes(Qt::blue);
    art.bodies["/text"] = "not a picture";
    art.held = {"/a.png"};

    call("setMetadata", QVariantMap{{"title", "A"}, {"artworkUrl", art.url("/a.png")}});
    // The same URL while its download is still open must not start a second one.
    call("setMetadata", QVariantMap{{"title", "A"}, {"artworkUrl", art.url("/a.png")}});
    EXPECT_EQ(session->artworkDownloadsStarted(), 1);
    EXPECT_FALSE(metadata().contains("mpris:artUrl"));
    art.release("/a.png");
    ASSERT_TRUE(waitUntil([&] { return session->artwork().has_value(); }));
    // The bus is given the address of a local file that the session wrote, not the address of the
    // server.
    const QString aFile = QUrl(metadata().value("mpris:artUrl").toString()).toLocalFile();
    EXPECT_TRUE(QImage(aFile).pixelColor(0, 0) == QColor(Qt::red));
    // The same URL again keeps the picture.
    call("setMetadata", QVariantMap{{"title", "A"}, {"artworkUrl", art.url("/a.png")}});
    EXPECT_EQ(metadata().value("mpris:artUrl").toString(), QUrl::fromLocalFile(aFile).toString());

    // A's second download is still running when the track switches to B.
    art.held = {"/a.png"};
    // Three switches without a pause: B, A, B. The request for A is held back, so its answer can
    // come only after B is on show.
    call("setMetadata", QVariantMap{{"title", "B"}, {"artworkUrl", art.url("/b.png")}});
    call("setMetadata", QVariantMap{{"title", "A"}, {"artworkUrl", art.url("/a.png")}});
    call("setMetadata", QVariantMap{{"title", "B"}, {"artworkUrl", art.url("/b.png")}});
    // A's old picture must have been dropped at the switch, or this wait would end at once with
    // the wrong one.
    ASSERT_TRUE(waitUntil([&] { return session->artwork().has_value(); }));
    // The cancelled download of A may have reached the server; let it answer now.
    art.release("/a.png");
    // A late answer needs several turns of the event loop to get from the socket to the session,
    // so a single drain might miss a wrong picture.
    for (int i = 0; i < 5; ++i) test::drainEvents();
    const QString bFile = QUrl(metadata().value("mpris:artUrl").toString()).toLocalFile();
    EXPECT_TRUE(QImage(bFile).pixelColor(0, 0) == QColor(Qt::blue));
    // The file of the previous picture is deleted once it is replaced, so covers do not pile up in
    // the folder.
    EXPECT_FALSE(QFileInfo::exists(aFile));

    // An invalid URL leaves everything as it was; data that is not a picture shows none.
    session->fetchArtwork("http://exa mple/x.png");
    EXPECT_EQ(session->artworkUrl(), art.url("/b.png"));
    call("setMetadata", QVariantMap{{"title", "T"}, {"artworkUrl", art.url("/text")}});
    call("setMetadata", QVariantMap{{"title", "T"}, {"artworkUrl", art.url("/text")}});
    // Seeing the request shows that the download was really tried, so a missing picture is the
    // result and not just an early look.
    ASSERT_TRUE(waitUntil([&] { return art.requests.contains("/text"); }));
    test::drainEvents();
    EXPECT_FALSE(session->artwork().has_value());
    EXPECT_FALSE(metadata().contains("mpris:artUrl"));

    // A file URL works too; a track without a URL has no artwork.
    const QString local = QDir::homePath() + "/cover.png";
    // The pixels are left unset, since only the presence of an artwork is checked.
    QImage(2, 2, QImage::Format_RGB32).save(local);
    call("setMetadata", QVariantMap{{"title", "L"}, {"artworkUrl", QUrl::fromLocalFile(local).toString()}});
    ASSERT_TRUE(waitUntil([&] { return session->artwork().has_value(); }));
    call("setMetadata", QVariantMap{{"title", "L"}});
    EXPECT_FALSE(session->artworkUrl().has_value());
    EXPECT_FALSE(metadata().contains("mpris:artUrl"));
}

TEST_F(MediaFixture, PlayerMethodsComeBackAsCommands) {
    call("setMetadata", QVariantMap{{"title", "Song"}, {"durationMs", 100000}});
    // Before "enable" the controls do nothing.
    EXPECT_FALSE(prop("CanPlay").toBool());
    EXPECT_EQ(call("enable").value, QVariant(true));
    // Enabling twice must not connect the controls twice: each press would then come back as two
    // commands and the count of seven below would not hold.
    EXPECT_EQ(call("enable").value, QVariant(true));
    EXPECT_TRUE(prop("CanPlay").toBool());
    EXPECT_TRUE(prop("CanSeek").toBool());

    // The application's end of the channel.
    ChannelRecorder app(messenger, QuarnholdMediaSession::ChannelName);
    // Six commands in this order. PlayPause comes back as "toggle", the others under their own
    // names in lower case.
    for (const char *method : {"Play", "Pause", "PlayPause", "Next", "Previous", "Stop"}) player(method);
    // SetPosition names the track it is meant for, so the id has to be read after the metadata was
    // set.
    const auto track = metadata().value("mpris:trackid").value<QDBusObjectPath>();
    // 12'345'600 µs are 12345.6 ms; the fraction is cut and 12345 is sent.
    player("SetPosition", {QVariant::fromValue(track), qlonglong(12'345'600)});
    // An id that is not the current track's: the call gets a normal reply but no command follows.
    player("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/quarnhold/track/999")),
                           qlonglong(1'000'000)});
    // Seek, which moves by an offset, sends no command either. That leaves seven calls: the six
    // above and one "seek".
    player("Seek", {qlonglong(5'000'000)});
    ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 7; }));
    // The wait ends at seven, so the loop is run once more to let an eighth call show up before
    // the exact count.
    test::drainEvents();
    ASSERT_EQ(app.calls.size(), 7);
    QStringList names;
    for (const auto &[method, args] : app.calls) {
        EXPECT_EQ(method, "command");
        names << args.toMap().value("command").toString();
    }
    EXPECT_EQ(names, QStringList({"play", "pause", "toggle", "next", "previous", "stop", "seek"}));
    EXPECT_EQ(app.calls.last().second, QVariant(QVariantMap{{"command", "seek"}, {"positionMs", 12345}}));

    if (bus.run("playerctl", {"--player=quarnhold", "play-pause"})) {
        // The tool takes seconds: 12.3456 s is 12'345'600 µs and again ends as 12345 ms.
        bus.run("playerctl", {"--player=quarnhold", "position", "12.3456"});
        ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 9; }));
        EXPECT_EQ(app.calls[7].second, QVariant(QVariantMap{{"command", "toggle"}}));
        EXPECT_EQ(app.calls[8].second, QVariant(QVariantMap{{"command", "seek"}, {"positionMs", 12345}}));
    }
}

TEST(MediaSession, WithoutASessionBusTheBridgeIsUnavailable) {
    platform::channels::Messenger messenger;
    auto session = std::make_unique<QuarnholdMediaSession>(messenger, QDBusConnection(QString()), QDir::homePath());
    const auto call = [&](const QString &method, const QVariant &args = {}) {
        return callChannel(messenger, QuarnholdMediaSession::ChannelName, method, args);
    };
    EXPECT_EQ(call("enable").value, QVariant(false));
    // Without a bus the metadata is still accepted and kept in the now-playing info; only "enable"
    // tells the application that no controls will come.
    EXPECT_EQ(call("setMetadata", QVariantMap{{"title", "x"}}).kind, Answer::Value);
    EXPECT_EQ(session->center().nowPlayingInfo()->value(NowPlayingCenter::Title), "x");
    EXPECT_EQ(call("seekForward").kind, Answer::NotImplemented);
    session.reset();
    // Once the session is gone its channel still answers, but with null, which differs from both
    // the false above and a MissingPlugin.
    const Answer gone = call("enable");
    EXPECT_EQ(gone.kind, Answer::Value);
    EXPECT_FALSE(gone.value.isValid());
}

namespace {
// Used in place of callChannel, which would block until an answer that cannot come before the test
// supplies the bus. The pointers refer to the caller's variables, which must live until the answer
// is in.
QCoro::Task<> askEnable(const platform::channels::MethodChannel *channel, QVariant *answer, bool *answered) {
    *answer = co_await channel->invokeMethod(QStringLiteral("enable"));
    *answered = true;
}
} // namespace

// Connecting to the session bus can take a bus daemon's start, so the session may be made
// before its bus: what the application sent in the meantime must be on the bus once it comes.
TEST(MediaSession, TheBusArrivingLateAnswersTheWaitingEnableAndShowsWhatCameBefore) {
    struct Case {
        const char *name;
        bool connected;
    };
    // Both ways the wait can end: with a working connection, where enable answers true, and with
    // one that belongs to no bus, where it must answer false and not hang.
    for (const Case &c : {Case{"a connected bus", true}, Case{"no bus", false}}) {
        SCOPED_TRACE(c.name);
        platform::ScopedManualClock clock;
        test::PrivateBus bus;
        ASSERT_TRUE(bus.isUp()) << "dbus-daemon did not start";
        platform::channels::Messenger messenger;
        QPromise<QDBusConnection> arriving;
        arriving.start();
        // Gets a future in place of a connection, so the test decides when the bus comes.
        QuarnholdMediaSession session(messenger, arriving.future(), QDir::homePath() + "/art");
        const platform::channels::MethodChannel channel(QuarnholdMediaSession::ChannelName, messenger);

        // Unlike "enable", this is answered at once, with the bus still outstanding; the title and
        // artist are kept until there is a bus to show them on.
        EXPECT_EQ(callChannel(messenger, QuarnholdMediaSession::ChannelName, "setMetadata",
                              QVariantMap{{"title", "Early"}, {"artist", "Ann"}})
                      .kind,
                  Answer::Value);
        bool answered = false;
        QVariant enabled;
        // The coroutine starts at once, runs to its co_await and hands control back here with the
        // call under way.
        QCoro::Task<> asking = askEnable(&channel, &enabled, &answered);
        // The call has reached the session and waits there for the bus.
        test::drainEvents();
        EXPECT_FALSE(answered);

        arriving.addResult(c.connected ? bus.service() : QDBusConnection(QString()));
        arriving.finish();
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        EXPECT_EQ(enabled, QVariant(c.connected));
        EXPECT_EQ(session.mpris().isRegistered(), c.connected);
        // With no bus there are no properties to read and no buttons to press.
        if (!c.connected) continue;
        const QVariantMap shown =
            bus.property(MprisService::ServiceName, MprisService::ObjectPath, Player, "Metadata").toMap();
        EXPECT_EQ(shown.value("xesam:title"), "Early");
        EXPECT_EQ(shown.value("xesam:artist").toStringList(), QStringList({"Ann"}));
        // An id other than the one for "no track" shows that the early metadata counts as a real
        // track.
        EXPECT_NE(shown.value("mpris:trackid").value<QDBusObjectPath>().path(),
                  "/org/mpris/MediaPlayer2/TrackList/NoTrack");
        // The controls were enabled by the answer, so a press comes back as a command.
        ChannelRecorder app(messenger, QuarnholdMediaSession::ChannelName);
        bus.call(MprisService::ServiceName, MprisService::ObjectPath, Player, "Play");
        ASSERT_TRUE(waitUntil([&] { return !app.calls.isEmpty(); }));
        EXPECT_EQ(app.calls.first().second, QVariant(QVariantMap{{"command", "play"}}));
    }
}
