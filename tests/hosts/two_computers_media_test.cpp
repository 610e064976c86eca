// One person's media on two computers: a song made on A is in B's music library and plays there,
// its audio fetched from the server (through the app's relay when the server has a certificate
// of its own); a picture added to the cloud on A is already in the cloud library on B.
#include "two_computers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include "fake_model_provider.h"
#include "song_writer.h"
#include "platform/json_fields.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

constexpr const char *kSongTitle = "Kettle Rain";

class TwoComputersMedia : public TwoComputers {
protected:
    void SetUp() override {
        TwoComputers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The server's song maker asks the model for one song with two short tunes.
        answerSongRequests(model->provider(), QString::fromLatin1(kSongTitle));
    }

    // Brings the pictures folder of a computer into its media library and selects the one picture.
    static ::testing::AssertionResult importAndSelect(AppPeer &peer) {
        if (auto r = peer.click(QStringLiteral("railItem_4")); !r) return r;
        if (auto r = peer.wait(QStringLiteral("mediaLibraryScreen")); !r) return r;
        if (auto r = peer.waitText(QStringLiteral("No media library on this computer yet"), 60s); !r) return r;
        if (auto r = peer.click(QStringLiteral("libraryAddFirst")); !r) return r;
        if (auto r = peer.waitText(QStringLiteral("COMMON PLACES"), 30s); !r) return r;
        if (auto r = peer.click(QStringLiteral("importPlace_Pictures")); !r) return r;
        if (auto r = peer.waitText(QStringLiteral("What should we bring in?"), 30s); !r) return r;
        if (auto r = peer.click(QStringLiteral("importStart")); !r) return r;
        if (auto r = peer.waitText(QStringLiteral("Your media is in the library"), 60s); !r) return r;
        if (auto r = peer.click(QStringLiteral("importDone")); !r) return r;
        QString tile;
        for (int i = 0; i < 300 && tile.isEmpty(); ++i) {
            const Json answer = peer.call({{"op", "namedTexts"}, {"pattern", "^libraryTile_"}});
            for (const Json &item : answer.value("items", Json::array()))
                tile = QString::fromStdString(item.value("name", std::string()));
            if (tile.isEmpty()) QThread::msleep(100);
        }
        if (tile.isEmpty()) return ::testing::AssertionFailure() << "no tile on " << peer.name().toStdString() << ": " << peer.screen().toStdString();
        if (auto r = peer.click(tile); !r) return r;
        return peer.waitText(QStringLiteral("Add to cloud"));
    }

    // The song rows a computer's music table shows, by title.
    static QStringList songRows(AppPeer &peer) {
        QStringList titles;
        const Json answer = peer.call({{"op", "namedTexts"}, {"pattern", "^trackRow_"}});
        for (const Json &item : answer.value("items", Json::array()))
            titles << QString::fromStdString(item.value("name", std::string())).mid(int(qstrlen("trackRow_")));
        return titles;
    }
};

TEST_P(TwoComputersMedia, ASongMadeOnAIsInBsLibraryAndPlaysThere) {
    for (const char *program : {"abc2midi", "fluidsynth", "ffmpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << "the server plays songs with " << program << ", which this machine lacks";
    enterBoth();
    if (HasFatalFailure()) return;

    // B has its library open, with no song yet.
    ASSERT_TRUE(b.click(QStringLiteral("railItem_5")));
    ASSERT_TRUE(b.wait(QStringLiteral("desktopMusicView")));
    ASSERT_TRUE(b.waitText(QStringLiteral("Your library is empty"), 30s));

    // A makes a song with the form.
    ASSERT_TRUE(a.click(QStringLiteral("railItem_5")));
    ASSERT_TRUE(a.wait(QStringLiteral("desktopMusicView")));
    ASSERT_TRUE(a.click(QStringLiteral("musicCreateButton")));
    ASSERT_TRUE(a.wait(QStringLiteral("musicStudioScreen")));
    ASSERT_TRUE(a.type(QStringLiteral("musicStudioTitle"), QString::fromLatin1(kSongTitle)));
    ASSERT_TRUE(a.type(QStringLiteral("musicStudioDescription"), QStringLiteral("an afternoon of rain and tea")));
    ASSERT_TRUE(a.click(QStringLiteral("musicStudioCreate")));
    ASSERT_TRUE(a.waitGone(QStringLiteral("musicStudioPanel")));

    // Its two takes reach B's open library by themselves, and are ready to play there.
    ASSERT_TRUE(b.click(QStringLiteral("musicSidebarItem_All tracks")));
    const QString row = QStringLiteral("trackRow_") + QString::fromLatin1(kSongTitle);
    ASSERT_TRUE(b.wait(row, 180s)) << "B's rows: " << songRows(b).join(", ").toStdString();
    ASSERT_TRUE(b.waitGone(QStringLiteral("trackRowPill"), 180s)) << "the takes were never ready on B";
    EXPECT_EQ(songRows(b).size(), 2) << songRows(b).join(", ").toStdString();

    // Played from B's table, the audio comes through: the player reads the song's length from
    // its bytes and plays on (on a server with a certificate of its own only the app's relay
    // can fetch them).
    ASSERT_TRUE(b.call({{"op", "hover"}, {"name", row.toStdString()}}).value("ok", false)) << b.last().dump();
    ASSERT_TRUE(b.clickIn(row, QStringLiteral("trackRowPlay")));
    Json player;
    for (int i = 0; i < 300; ++i) {
        player = b.call({{"op", "player"}});
        if (player.value("playing", false) && player.value("durationMs", 0) > 0 && player.value("positionMs", 0) > 1000) break;
        QThread::msleep(100);
    }
    EXPECT_EQ(player.value("title", ""), kSongTitle) << player.dump();
    EXPECT_TRUE(player.value("playing", false)) << player.dump();
    // The takes last some ten seconds or more; an unreadable body leaves the length unknown (-1).
    EXPECT_GT(player.value("durationMs", 0), 5000) << player.dump() << "\n" << b.errors().right(3000).toStdString();
    EXPECT_GT(player.value("positionMs", 0), 1000) << "the song never played on: " << player.dump();
    b.shot("media-song-playing");
}

TEST_P(TwoComputersMedia, APictureAddedToTheCloudOnAIsAlreadyThereOnB) {
    // The same picture in each computer's pictures folder.
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(QColor(0x22, 0x66, 0x99));
    for (const char *peer : {"a", "b"}) {
        const QString folder = homeOf(QString::fromLatin1(peer)) + QStringLiteral("/Pictures");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(picture.save(folder + QStringLiteral("/harbour.png")));
    }
    enterBoth();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(importAndSelect(a));
    ASSERT_TRUE(a.click(QStringLiteral("detailAddToCloud")));
    ASSERT_TRUE(a.waitText(QStringLiteral("Add to cloud?"), 60s));
    ASSERT_TRUE(a.click(QStringLiteral("libraryConfirmYes")));
    ASSERT_TRUE(a.waitText(QStringLiteral("Added to your cloud library."), 120s)) << a.errors().right(3000).toStdString();
    ASSERT_TRUE(a.waitText(QStringLiteral("In your cloud")));
    EXPECT_TRUE(a.waitText(QStringLiteral("Share with creators")));
    a.shot("media-picture-in-cloud");

    // B finds the copy A made by its content: nothing is asked or uploaded again.
    ASSERT_TRUE(importAndSelect(b));
    ASSERT_TRUE(b.click(QStringLiteral("detailAddToCloud")));
    ASSERT_TRUE(b.waitText(QStringLiteral("Already in your cloud library."), 120s)) << b.errors().right(3000).toStdString();
    ASSERT_TRUE(b.waitText(QStringLiteral("In your cloud")));
    EXPECT_FALSE(b.shows(QStringLiteral("Add to cloud?")));
    b.shot("media-picture-already-in-cloud");

    // The copy's record, read on B, links to the server's stored bytes, and B opens them.
    QFile saved(homeOf(QStringLiteral("b")) + QStringLiteral("/Pictures/harbour.png"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const std::string digest = QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    const Json copy = b.call({{"op", "libraryCopy"}, {"sha256", digest}});
    ASSERT_TRUE(copy.value("exists", false)) << copy.dump();
    EXPECT_TRUE(QString::fromStdString(copy.value("url", std::string())).startsWith(origin())) << copy.dump();
    EXPECT_EQ(copy.value("status", 0), 200) << copy.dump();
    EXPECT_EQ(copy.value("bodySha256", std::string()), digest) << copy.dump();
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersMedia,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
