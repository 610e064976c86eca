// Presence between two of one person's computers: each lists the other online in its roster,
// with its name, apps and skills, lists itself once, agrees on the one picked to run tasks, and
// sees the other go when it quits.
#include "two_computers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>

namespace qh::test {
namespace {

using namespace std::chrono_literals;

class TwoComputersPresence : public TwoComputers {
protected:
    void SetUp() override {
        // B has a skill of the person's own that A does not: its count crosses to A.
        const QString skill = homeOf("b") + QStringLiteral("/.claude/skills/plant-care");
        ASSERT_TRUE(QDir().mkpath(skill));
        QFile file(skill + QStringLiteral("/SKILL.md"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("---\nname: plant-care\ndescription: Waters the plants on the balcony.\n---\nWater them.\n");
        file.close();
        // And an app (an MCP server the person set up in Quarnhold's own file).
        ASSERT_TRUE(QDir().mkpath(homeOf("b") + QStringLiteral("/.quarnhold")));
        QFile apps(homeOf("b") + QStringLiteral("/.quarnhold/mcp.json"));
        ASSERT_TRUE(apps.open(QIODevice::WriteOnly));
        apps.write(R"({"mcpServers": {"garden": {"command": "/bin/true"}}})");
        apps.close();
        TwoComputers::SetUp();
    }

    // The roster's rows as one computer's popup lists them, once it lists `count` devices
    // whose shared screens have all come in: a Watch on each row but its own.
    std::vector<QStringList> rosterOf(AppPeer &peer, size_t count) {
        std::vector<QStringList> rows;
        for (int i = 0; i < 200; ++i) {
            rows = peer.texts("rosterDevice");
            if (rows.size() == count && peer.texts("rosterDeviceWatch").size() == count - 1) break;
            QThread::msleep(100);
        }
        return rows;
    }

    static int countOf(const QString &subline, const QString &what) {
        static const QRegularExpression number(QStringLiteral("(\\d+) (apps|skills)"));
        for (auto it = number.globalMatch(subline); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(2) == what) return m.captured(1).toInt();
        }
        return 0;
    }
};

std::string rosterShown(const std::vector<QStringList> &rows) {
    QStringList out;
    for (const QStringList &row : rows) out << u'[' + row.join(QStringLiteral(" | ")) + u']';
    return out.join(u' ').toStdString();
}

// A roster row as the popup shows it: its icon, the name, then the sub-line when there is one.
struct RosterRow {
    QString name, subline;
};
std::vector<RosterRow> rosterRowsOf(const std::vector<QStringList> &items) {
    std::vector<RosterRow> rows;
    for (const QStringList &item : items) {
        const QString subline = item.value(2);
        rows.push_back({item.value(1), subline == QLatin1String("visibility") ? QString() : subline});
    }
    return rows;
}

TEST_P(TwoComputersPresence, EachListsBothOnceAgreesWhoRunsTasksAndSeesTheOtherQuit) {
    enterBoth();
    if (HasFatalFailure()) return;

    // On A: both computers, two devices online, the pill naming one and counting the other.
    ASSERT_TRUE(a.waitText(QStringLiteral("  +1"), 30s));
    ASSERT_TRUE(a.clickIn("titleBarPresence", "presencePill"));
    ASSERT_TRUE(a.wait("rosterHeader"));
    const std::vector<QStringList> items = rosterOf(a, 2);
    ASSERT_EQ(items.size(), 2u) << rosterShown(items);
    EXPECT_TRUE(a.waitText(QStringLiteral("2 devices online · click one to run tasks there")));
    // This computer is listed once: among the devices, not again as a cloud computer.
    EXPECT_TRUE(a.texts("rosterCloudComputer").empty()) << rosterShown(a.texts("rosterCloudComputer"));
    // The other desktop's screen is watched from its row; this computer's own row offers none.
    EXPECT_EQ(a.texts("rosterDeviceWatch").size(), 1u) << "one Watch, on the other computer's row";
    a.shot("roster-both");

    const std::vector<RosterRow> rows = rosterRowsOf(items);
    const auto self = std::find_if(rows.begin(), rows.end(), [](const RosterRow &r) { return r.subline.startsWith("This device"); });
    ASSERT_NE(self, rows.end()) << rosterShown(items);
    const RosterRow &other = rows[self == rows.begin() ? 1 : 0];
    EXPECT_FALSE(other.subline.contains(QStringLiteral("This device"))) << rosterShown(items);
    // Each named after its computer (one host name for both over loopback).
    EXPECT_EQ(self->name, computerName("a"));
    EXPECT_EQ(other.name, computerName("b"));
    // What B offers reaches A: its app and its own skill besides the ones every computer has.
    EXPECT_EQ(countOf(other.subline, "apps"), 1) << rosterShown(items);
    EXPECT_EQ(countOf(self->subline, "apps"), 0) << rosterShown(items);
    EXPECT_EQ(countOf(other.subline, "skills"), countOf(self->subline, "skills") + 1) << rosterShown(items);

    // A picks B to run tasks: the server marks it in both computers' rosters.
    ASSERT_TRUE(a.clickAt("rosterDevice", int(&other - rows.data())));
    const auto runsTasks = [](const std::vector<RosterRow> &list, bool self) {
        return std::any_of(list.begin(), list.end(), [&](const RosterRow &r) {
            return r.subline.startsWith("This device") == self && r.subline.contains("Runs tasks");
        });
    };
    std::vector<RosterRow> chosen;
    for (int i = 0; i < 200 && !runsTasks(chosen, false); ++i, QThread::msleep(100)) chosen = rosterRowsOf(a.texts("rosterDevice"));
    EXPECT_TRUE(runsTasks(chosen, false)) << rosterShown(a.texts("rosterDevice"));
    EXPECT_FALSE(runsTasks(chosen, true));
    ASSERT_TRUE(a.key("Escape"));
    ASSERT_TRUE(a.waitGone("rosterHeader"));

    // B sees the same two, itself once, and itself as the one that runs tasks.
    ASSERT_TRUE(b.clickIn("titleBarPresence", "presencePill"));
    const std::vector<QStringList> fromB = rosterOf(b, 2);
    ASSERT_EQ(fromB.size(), 2u) << rosterShown(fromB);
    EXPECT_TRUE(b.texts("rosterCloudComputer").empty());
    const std::vector<RosterRow> rowsB = rosterRowsOf(fromB);
    EXPECT_EQ(std::count_if(rowsB.begin(), rowsB.end(), [](const RosterRow &r) { return r.subline.startsWith("This device"); }), 1)
        << rosterShown(fromB);
    EXPECT_TRUE(runsTasks(rowsB, true)) << rosterShown(fromB);

    // B quits: A's roster is down to itself at once (its channel closed), and so is the pill.
    ASSERT_TRUE(b.quit());
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("  +1"), 20s)) << a.screen().toStdString();
    ASSERT_TRUE(a.clickIn("titleBarPresence", "presencePill"));
    EXPECT_TRUE(a.waitText(QStringLiteral("Only this device is online")));
    const std::vector<RosterRow> left = rosterRowsOf(a.texts("rosterDevice"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].subline.startsWith(QStringLiteral("This device"))) << left[0].subline.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersPresence,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
