#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "core/quarnhold_paths.h"
#include "local_files_fixture.h"
#include "services/device/composition/block_render.h"
#include "services/device/dispatcher/device_tools.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

class BlocksTest : public test::SignedInCloudTest {
protected:
    DeviceTools tools;
    DeviceToolResult save(Json args) { return test::runTask(tools._saveBlock(std::move(args))); }
    Json list() { return test::runTask(tools._listBlocks()).result.value(); }
    QStringList names(const Json &listing) {
        QStringList out;
        for (const Json &b : listing["blocks"]) out << QString::fromStdString(b["name"].get<std::string>()) + "/" + QString::fromStdString(b["tier"].get<std::string>());
        return out;
    }
    void putStarter(const QString &slug, const Json &meta) {
        const QString dir = QuarnholdPaths::blocksDir("starter") + "/" + slug;
        test::putFile(dir + "/block.html", "<div>starter</div>");
        test::putFile(dir + "/block.json", dumpJson(meta));
    }
};

TEST_F(BlocksTest, SaveSlugsTheFolderAndKeepsTheName) {
    signIn("ann");
    const DeviceToolResult saved = save(Json{
        {"name", " My Intro! "}, {"html", R"(<div data-composition-variables="[{&quot;id&quot;:&quot;title&quot;},{&quot;id&quot;:&quot;&quot;},{&quot;x&quot;:1}]"></div>)"},
        {"tags", {"intro", 3}}, {"aspects", "16:9"}});
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    const Json &r = *saved.result;
    EXPECT_EQ(r["name"], "My Intro!");
    EXPECT_EQ(r["variables"], Json::array({"title"}));
    EXPECT_TRUE(QString::fromStdString(r["path"]).endsWith("/.hyperframes/blocks/user/my-intro"));
    QFile metaFile(QString::fromStdString(r["path"]) + "/block.json");
    ASSERT_TRUE(metaFile.open(QIODevice::ReadOnly));
    const Json meta = parseJson(metaFile.readAll());
    QStringList keys;
    for (auto it = meta.begin(); it != meta.end(); ++it) keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, QString("name description tags variables aspects savedAt ownerUid").split(' '));
    EXPECT_EQ(meta["tags"], Json::array({"intro"}));
    EXPECT_EQ(meta["aspects"], Json::array());
    EXPECT_EQ(meta["ownerUid"], "ann");
    EXPECT_EQ(names(list()), QStringList{"My Intro!/user"});
}

TEST_F(BlocksTest, SaveRefusals) {
    EXPECT_EQ(save(Json{{"html", "<p/>"}}).error, "save_block needs a name");
    EXPECT_EQ(save(Json{{"name", "x"}}).error, "save_block needs the composition html");
    EXPECT_EQ(save(Json{{"name", "!!!"}, {"html", "<p/>"}}).error, "invalid block name: block name is empty after slugging");
    EXPECT_EQ(save(Json{{"name", ".."}, {"html", "<p/>"}}).error, "invalid block name: block name is empty after slugging");
    EXPECT_EQ(save(Json{{"name", "..."}, {"html", "<p/>"}}).error, "invalid block name: block name is empty after slugging");
    // Broken variable JSON still saves, with no variables.
    const DeviceToolResult broken = save(Json{{"name", "b"}, {"html", "<div data-composition-variables='[{'></div>"}});
    ASSERT_TRUE(broken.ok);
    EXPECT_EQ((*broken.result)["variables"], Json::array());
    EXPECT_FALSE(QFileInfo::exists(QuarnholdPaths::blocksDir("user") + "/block.html"));
}

TEST_F(BlocksTest, OwnershipRankingAndReadingByName) {
    signIn("bob");
    ASSERT_TRUE(save(Json{{"name", "Bobs"}, {"html", "<p>bob</p>"}}).ok);
    signOut();
    signIn("ann");
    ASSERT_TRUE(save(Json{{"name", "zq-intro"}, {"html", "<p>ann</p>"}}).ok);
    // A block without an owner belongs to everyone on this computer.
    test::putFile(QuarnholdPaths::blocksDir("user") + "/shared/block.html", "<p>shared</p>");
    putStarter("plain", Json{{"name", "plain"}});
    putStarter("zq-intro", Json{{"name", "zq-intro"}, {"tags", {"quarnhold-default"}}, {"slots", {{"title", Json::object()}}},
                                {"durationSec", 4}, {"overlay", true}});
    QDir().mkpath(QuarnholdPaths::blocksDir("starter") + "/empty");

    const Json listing = list();
    QStringList got = names(listing);
    // Own blocks first (listing order within a tier is the folder's), then defaults, then the rest.
    ASSERT_EQ(got.size(), 4);
    EXPECT_TRUE(got.mid(0, 2).contains("zq-intro/user"));
    EXPECT_TRUE(got.mid(0, 2).contains("shared/user"));
    EXPECT_EQ(got.mid(2), (QStringList{"zq-intro/starter", "plain/starter"}));
    EXPECT_FALSE(got.contains("Bobs/user"));
    const Json &starter = listing["blocks"][2];
    EXPECT_EQ(starter["slots"], Json::array({"title"}));
    EXPECT_EQ(starter["durationSec"], 4);
    EXPECT_EQ(starter["overlay"], true);
    EXPECT_EQ(starter["hasPreview"], false);

    auto read = [&](const QString &name) { return test::runTask(tools._readBlock(name)); };
    ASSERT_TRUE(read("zq-intro"));
    EXPECT_EQ(read("zq-intro")->html, "<p>ann</p>");
    EXPECT_FALSE(read("Bobs"));
    signOut();
    signIn("carl");
    EXPECT_EQ(read("zq-intro")->html, "<div>starter</div>") << "another person's block hides nothing";
}

TEST(BlockRenderRank, OwnThenDefaultsThenRest) {
    const Json ranked = BlockRender::rankBlocks(Json::parse(R"([
        {"name":"a","tier":"starter"},{"name":"b","tier":"starter","tags":["quarnhold-default"]},
        {"name":"c","tier":"user","tags":["quarnhold-default"]},{"name":"d","tier":"starter","tags":"quarnhold-default"}])"));
    QStringList order;
    for (const Json &e : ranked) order << QString::fromStdString(e["name"]);
    EXPECT_EQ(order, (QStringList{"c", "b", "a", "d"}));
}

} // namespace
