#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "fake_server.h"
#include "run_task.h"
#include "services/agent/tools/local_reads.h"
#include "services/agent/runs/run_context.h"
#include "services/device/approval/device_policy.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using test::FakeServer;
using test::runTask;

namespace {

const QByteArray kPng = QByteArrayLiteral("\x89PNG\r\n\x1a\n") + QByteArray(24, 'p');
const QByteArray kJpeg = QByteArrayLiteral("\xff\xd8\xff\xe0") + QByteArray(24, 'j');

class LocalReadsTest : public ::testing::Test {
protected:
    std::shared_ptr<DeviceTools> devices = std::make_shared<DeviceTools>();

    // A file in the test's home folder.
    QString write(const QString &relative, const QByteArray &bytes) {
        const QString path = QDir::home().filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString inlined(const QString &source) { return runTask(local_reads::inlineLocalImage(source, devices)); }
};

} // namespace

TEST_F(LocalReadsTest, LocalPicturesGoInlineByTheirBytes) {
    const QString png = write(QStringLiteral("Pictures/Shot.PNG"), kPng);
    EXPECT_EQ(inlined(QStringLiteral("  ") + png + QStringLiteral(" ")),
              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng.toBase64()));
    EXPECT_EQ(inlined(QUrl::fromLocalFile(png).toString()).left(22), QStringLiteral("data:image/png;base64,"));
    // A JPEG saved under a .png name is sent as what it is.
    const QString renamed = write(QStringLiteral("Pictures/renamed.png"), kJpeg);
    EXPECT_TRUE(inlined(renamed).startsWith(QStringLiteral("data:image/jpeg;base64,")));
}

TEST_F(LocalReadsTest, EverythingElsePassesThroughUnchanged) {
    const QString text = write(QStringLiteral("notes.png"), QByteArrayLiteral("not a picture"));
    const QString empty = write(QStringLiteral("empty.png"), {});
    const QString gif = write(QStringLiteral("anim.gif"), QByteArrayLiteral("GIF89a......"));
    const QString hidden = write(QStringLiteral(".secrets/key.png"), kPng);
    const QString big = write(QStringLiteral("big.png"), kPng + QByteArray(local_reads::kInlineImageMax, 'x'));
    // A name that only holds ".png" somewhere is not a picture name.
    const QString misnamed = write(QStringLiteral("shot.png.txt"), kPng);
    for (const QString &source :
         {QStringLiteral("https://example.com/a.png"), QStringLiteral("C:\\Users\\me\\cat.gif"), text, empty, gif,
          hidden, big, misnamed, QDir::home().filePath(QStringLiteral("missing.png"))})
        EXPECT_EQ(inlined(source), source) << source.toStdString();
}

TEST_F(LocalReadsTest, PathsOutsideHomeOrThroughLinksAreNotRead) {
    QTemporaryDir outside;
    const QString secret = outside.filePath(QStringLiteral("secret.png"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPng);
    }
    ASSERT_FALSE(secret.startsWith(QDir::homePath()));
    EXPECT_EQ(inlined(secret), secret);
    const QString link = QDir::home().filePath(QStringLiteral("innocent.png"));
    ASSERT_TRUE(QFile::link(secret, link));
    EXPECT_EQ(inlined(link), link);
}

TEST_F(LocalReadsTest, SwitchedOffFileReadsRefuseEveryPath) {
    const QString png = write(QStringLiteral("shot.png"), kPng);
    DevicePolicy::instance().setMode(QStringLiteral("local_files"), DevicePolicy::Mode::Off);
    EXPECT_EQ(inlined(png), png);
    DevicePolicy::instance().setMode(QStringLiteral("local_files"), std::nullopt);
    EXPECT_NE(inlined(png), png);
}

TEST_F(LocalReadsTest, LoopbackPicturesAreReadWithinTheirLimit) {
    FakeServer server;
    server.on("GET", "/shot.png").reply(test::FakeReply::text(200, kPng, "image/png"));
    server.on("GET", "/huge.png").reply(test::FakeReply::text(200, kPng + QByteArray(local_reads::kInlineImageMax, 'x'), "image/png"));
    server.on("GET", "/gone.png").reply(404, "{}");
    const QString base = server.baseUrl().toString();
    EXPECT_TRUE(inlined(base + QStringLiteral("/shot.png")).startsWith(QStringLiteral("data:image/png;base64,")));
    EXPECT_EQ(inlined(base + QStringLiteral("/huge.png")), base + QStringLiteral("/huge.png"));
    EXPECT_EQ(inlined(base + QStringLiteral("/gone.png")), base + QStringLiteral("/gone.png"));
}

TEST(LoopsRouting, DrawsCardsAndPlanThroughWebsite) {
    EXPECT_TRUE(local_reads::loopsDrawsCards("loops", Json{{"action", "create"}}));
    EXPECT_FALSE(local_reads::loopsDrawsCards("loops", Json{{"action", " today "}}));
    EXPECT_FALSE(local_reads::loopsDrawsCards("connectors", Json{{"action", "create"}}));

    const Json series{{"plan", {{"boardId", "brd_1"}}}};
    EXPECT_TRUE(local_reads::loopsPlanThroughWebsite(
        "loops", Json{{"action", "plan"}, {"approve", {"r1"}}, {"series", series}, {"plan_rows", {1}}}));
    EXPECT_FALSE(local_reads::loopsPlanThroughWebsite("loops", Json{{"action", "plan"}, {"series", series}}));
    EXPECT_FALSE(local_reads::loopsPlanThroughWebsite(
        "loops", Json{{"action", "plan"}, {"approve", "yes"}, {"plan_rows", {1}}, {"loop_id", "lp_1"}}));
    EXPECT_TRUE(local_reads::loopsPlanThroughWebsite("loops", Json{{"action", "plan"}, {"approve", "yes"}, {"loop_id", "lp_1"}}));
    EXPECT_FALSE(local_reads::loopsPlanThroughWebsite("loops", Json{{"action", "plan"}, {"approve", "  "}, {"loop_id", "lp_1"}}));
}

TEST(NamedBoardLookup, ALoopRunUsesTheCardsWords) {
    EXPECT_EQ(local_reads::boardNamingWords("chat words", RunContext().withCardWords("card words")), "card words");
    EXPECT_EQ(local_reads::boardNamingWords("chat words", RunContext().withCardWords("  ")), "chat words");
}

TEST(NamedBoardLookup, ReopensTheBoardThePersonNamed) {
    QList<Json> asked;
    local_reads::BoardLookup lookup = [&asked](Json query, QString) -> QCoro::Task<Json> {
        asked << query;
        co_return Json{{"success", true},
                       {"items", Json::array({Json{{"id", " brd_1 "}, {"title", "Launch Plan"}},
                                              Json{{"kind", "doc"}, {"id", "d2"}, {"title", "Launch Plan"}}})}};
    };
    Json arguments{{"editor", "Board"}, {"title", "Launch Plan"}, {"new_document", true}};
    const auto note = runTask(local_reads::reopenNamedBoard(lookup, arguments, "c1", "put it on my launch plan board"));
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, QStringLiteral("You named \"Launch Plan\", so this opened that board instead of making a new one."));
    EXPECT_EQ(arguments, (Json{{"editor", "Board"}, {"doc_id", "brd_1"}}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], (Json{{"kind", "board"}, {"limit", 30}, {"query", "launch plan"}}));

    // A failed look-up is no match, and a call that names a document is left alone.
    local_reads::BoardLookup failing = [](Json, QString) -> QCoro::Task<Json> { co_return Json{{"success", false}}; };
    Json again{{"editor", "board"}, {"title", "Launch Plan"}};
    EXPECT_FALSE(runTask(local_reads::reopenNamedBoard(failing, again, "c1", "put it on my launch plan board")));
    Json named{{"editor", "board"}, {"title", "Launch Plan"}, {"doc_id", "d9"}};
    EXPECT_FALSE(runTask(local_reads::reopenNamedBoard(lookup, named, "c1", "put it on my launch plan board")));
    EXPECT_EQ(asked.size(), 1);
}
