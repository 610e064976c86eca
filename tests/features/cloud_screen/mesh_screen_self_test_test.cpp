#include <gtest/gtest.h>
#include "features/cloud_screen/mesh_screen_self_test.h"
#include "run_task.h"

using namespace qh;
using test::runTask;

namespace {

// The mesh as the test tells it: this computer's roster entry and its in-use tag over time.
struct MeshStandIn {
    bool connected = true;
    QList<bool> inUseAfterRefresh{false, true, false};
    int refreshes = 0;
    QString offer = QStringLiteral("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n");
    QStringList lines, closed;
    MeshScreenSelfTest::Seams seams() {
        MeshScreenSelfTest::Seams s;
        s.connected = [this] { return connected; };
        s.me = [] { return QStringLiteral("studio"); };
        s.refresh = [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        s.computers = [this] {
            CloudComputer c;
            c.node = "studio";
            c.name = "Screen";
            c.kind = "desktop.screen";
            c.state = "running";
            c.inUse = inUseAfterRefresh.value(refreshes - 1, inUseAfterRefresh.last());
            return QList<CloudComputer>{c};
        };
        s.error = [] { return std::optional<QString>(); };
        s.sources = [](CloudComputer) -> QCoro::Task<QList<ScreenSource>> {
            ScreenSource src;
            src.id = "0";
            src.label = "Xvfb";
            src.width = 1280;
            src.height = 720;
            src.left = 0;
            src.top = 0;
            co_return QList<ScreenSource>{src};
        };
        s.open = [this](CloudComputer) -> QCoro::Task<ScreenOffer> {
            ScreenOffer o;
            o.sessionId = "s1";
            o.offer = offer;
            o.width = 640;
            o.height = 360;
            co_return o;
        };
        s.close = [this](CloudComputer, QString id) -> QCoro::Task<> {
            closed << id;
            co_return;
        };
        s.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        s.say = [this](const QString &line) { lines << line; };
        return s;
    }
};

TEST(MeshScreenSelfTest, PassesWhenTheInUseTagComesAndGoes) {
    MeshStandIn mesh;
    EXPECT_EQ(runTask(MeshScreenSelfTest::run(mesh.seams())), "PASS");
    EXPECT_EQ(mesh.closed, QStringList({"s1"}));
    EXPECT_TRUE(mesh.lines.contains("  studio / \"Screen\" running")) << mesh.lines.join("\n").toStdString();
    EXPECT_TRUE(mesh.lines.contains("  screen 0 \"Xvfb\" 1280x720@0,0"));
    EXPECT_TRUE(mesh.lines.contains("while sharing, roster says inUse=true"));
    EXPECT_TRUE(mesh.lines.contains("after closing, roster says inUse=false"));
}

TEST(MeshScreenSelfTest, SaysWhyItFails) {
    MeshStandIn stuck;
    stuck.inUseAfterRefresh = {false, true, true};
    EXPECT_EQ(runTask(MeshScreenSelfTest::run(stuck.seams())), "FAIL: the in-use tag never cleared");
    MeshStandIn offline;
    offline.connected = false;
    EXPECT_EQ(runTask(MeshScreenSelfTest::run(offline.seams())), "FAIL: this machine never joined the mesh");
    EXPECT_EQ(offline.lines, QStringList({"device channel connected=false", "FAIL: this machine never joined the mesh"}));
    MeshStandIn audioOnly;
    audioOnly.offer = "v=0\r\nm=audio 9\r\n";
    EXPECT_EQ(runTask(MeshScreenSelfTest::run(audioOnly.seams())), "FAIL: the mesh returned an offer with no video");
    MeshStandIn never;
    never.inUseAfterRefresh = {false, false, false};
    EXPECT_EQ(runTask(MeshScreenSelfTest::run(never.seams())), "FAIL: a live session did not show as in use");
}

TEST(MeshScreenSelfTest, OnlyTheValueTwoAsksForIt) {
    for (const auto &[value, wanted] : std::vector<std::pair<const char *, bool>>{{"2", true}, {" 2", false}, {"02", false}, {"3", false}}) {
        qputenv("QUARNHOLD_SCREENSHARE_SELFTEST", value);
        EXPECT_EQ(MeshScreenSelfTest::requested(), wanted) << value;
    }
    qunsetenv("QUARNHOLD_SCREENSHARE_SELFTEST");
    EXPECT_FALSE(MeshScreenSelfTest::requested());
}

} // namespace
