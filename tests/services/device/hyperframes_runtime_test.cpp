#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include "core/quarnhold_paths.h"
#include "local_files_fixture.h"
#include "run_task.h"
#include "services/device/composition/hyperframes_runtime.h"

using namespace qh;

namespace {

TEST(HyperframesHash, FoldsUtf16CodeUnits) {
    struct Case {
        QString text;
        const char *hash;
    } cases[] = {
        {QString(), "811c9dc5"},
        {QStringLiteral("a"), "e40c292c"},
        {QStringLiteral("foobar"), "bf9cf968"},
        // One step per UTF-16 unit, not per UTF-8 byte (which would give b6ebad7e).
        {QStringLiteral("€a"), "96df861e"},
        // A surrogate pair is two steps.
        {QStringLiteral("😀"), "cb31c4b8"},
    };
    for (const Case &c : cases) EXPECT_EQ(HyperframesRuntime::contentHash(c.text), QString::fromLatin1(c.hash)) << c.text.toStdString();
}

// The starter library as a test hands it over: a version text and the library JSON.
class StarterBlocksTest : public ::testing::Test {
protected:
    QString version = "1";
    Json library = Json::object();
    int libraryReads = 0;

    int install() {
        return test::runTask(HyperframesRuntime::_installStarterBlocks([this](const QString &name) -> std::optional<QByteArray> {
            if (name == "blocks/library.version") return (version + "\n").toUtf8();
            if (name == "blocks/library.json") {
                ++libraryReads;
                return dumpJson(library);
            }
            return std::nullopt;
        }));
    }
    static Json block(const QString &html, const QString &desc = "d") {
        return Json{{"html", toStd(html)}, {"meta", {{"name", "x"}, {"description", toStd(desc)}}}};
    }
    static QString dir(const QString &name) { return QuarnholdPaths::blockDir("starter", name); }
    static QString html(const QString &name) {
        QFile f(dir(name) + "/block.html");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }
    static Json marker() {
        QFile f(QuarnholdPaths::blocksDir("starter") + "/.starter-installed.json");
        return f.open(QIODevice::ReadOnly) ? parseJson(f.readAll()) : Json();
    }
};

TEST_F(StarterBlocksTest, FirstRunInstallsEverythingThenReadsOnlyTheMarker) {
    library = Json{{"blocks", {{"zq-b", block("<p>b</p>")}, {"zq-a", block("<p>a</p>")}, {"bad", 3}}}};
    EXPECT_EQ(install(), 2);
    EXPECT_EQ(html("zq-a"), "<p>a</p>");
    QFile meta(dir("zq-b") + "/block.json");
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    EXPECT_EQ(meta.readAll(), R"({"name":"x","description":"d"})");
    EXPECT_EQ(marker(), (Json{{"version", "1"}, {"names", {"zq-a", "zq-b"}}}));
    EXPECT_EQ(libraryReads, 1);

    EXPECT_EQ(install(), 0);
    EXPECT_EQ(libraryReads, 1) << "the same version answers from the marker alone";
}

TEST_F(StarterBlocksTest, NewVersionsAddBlocksUpgradeUntouchedOnesAndKeepEditsAndDeletions) {
    library = Json{{"blocks", {{"keep", block("<p>v1</p>")}, {"edited", block("<p>v1</p>")}, {"gone", block("<p>v1</p>")}}}};
    ASSERT_EQ(install(), 3);
    test::putFile(dir("edited") + "/block.html", "<p>mine</p>");
    ASSERT_TRUE(QDir(dir("gone")).removeRecursively());

    version = "2";
    const QString v1 = HyperframesRuntime::contentHash("<p>v1</p>");
    library = Json{{"blocks",
                    {{"keep", block("<p>v2</p>", "new")},
                     {"edited", block("<p>v2</p>")},
                     {"gone", block("<p>v2</p>")},
                     {"added", block("<p>new</p>")}}},
                   {"replaced", {{"keep", {toStd(v1)}}, {"edited", {toStd(v1)}}, {"gone", {toStd(v1)}}}}};
    EXPECT_EQ(install(), 2);
    EXPECT_EQ(html("keep"), "<p>v2</p>");
    QFile meta(dir("keep") + "/block.json");
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    EXPECT_EQ(parseJson(meta.readAll())["description"], "new");
    EXPECT_EQ(html("edited"), "<p>mine</p>");
    EXPECT_FALSE(QFileInfo::exists(dir("gone"))) << "a deleted starter block stays deleted";
    EXPECT_EQ(html("added"), "<p>new</p>");
    EXPECT_EQ(marker(), (Json{{"version", "2"}, {"names", {"added", "edited", "gone", "keep"}}}));
}

TEST_F(StarterBlocksTest, ALostMarkerAdoptsWhatIsOnDisk) {
    library = Json{{"blocks", {{"a", block("<p>a</p>")}}}};
    test::putFile(dir("a") + "/block.html", "<p>person's</p>");
    test::putFile(QuarnholdPaths::blocksDir("starter") + "/.starter-installed.json", "{not json");
    EXPECT_EQ(install(), 0);
    EXPECT_EQ(html("a"), "<p>person's</p>");
    EXPECT_EQ(marker(), (Json{{"version", "1"}, {"names", {"a"}}}));
}

TEST_F(StarterBlocksTest, ABrokenLibraryInstallsNothing) {
    for (const Json &broken : {Json::array(), Json{{"blocks", "x"}}, Json()}) {
        library = broken;
        EXPECT_EQ(install(), 0) << broken.dump();
    }
    EXPECT_TRUE(marker().is_null());
}

TEST(HyperframesShipped, TheAppsOwnLibraryScaffoldAndGsap) {
    const int written = test::runTask(HyperframesRuntime::ensureStarterBlocks());
    const Json library = parseJson(HyperframesRuntime::_shippedAsset("blocks/library.json").value());
    ASSERT_TRUE(library["blocks"].is_object());
    EXPECT_EQ(written, int(library["blocks"].size()));
    for (const auto &[name, entry] : library["blocks"].items()) {
        EXPECT_TRUE(QFileInfo::exists(QuarnholdPaths::blockDir("starter", fromStd(name)) + "/block.html")) << name;
        EXPECT_TRUE(QString::fromStdString(entry["html"]).contains("data-composition-id")) << name;
    }

    const QString scaffold = test::runTask(HyperframesRuntime::ensureScaffold());
    EXPECT_EQ(scaffold, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hyperframes");
    for (const QString &name : HyperframesRuntime::scaffoldFiles()) {
        QFile f(scaffold + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(parseJson(f.readAll()).is_object()) << name.toStdString();
    }
    // Remembered for the process: a deleted folder is not written again.
    ASSERT_TRUE(QDir(scaffold).removeRecursively());
    EXPECT_EQ(test::runTask(HyperframesRuntime::ensureScaffold()), scaffold);
    EXPECT_FALSE(QFileInfo::exists(scaffold));

    // A zero-byte copy is replaced by the shipped build.
    const QString project = QuarnholdPaths::hyperframesProject();
    test::putFile(project + "/assets/gsap-3.14.2.min.js", "");
    EXPECT_TRUE(test::runTask(HyperframesRuntime::ensureLocalGsap(project)));
    QFile gsap(project + "/assets/gsap-3.14.2.min.js");
    ASSERT_TRUE(gsap.open(QIODevice::ReadOnly));
    const QByteArray bytes = gsap.readAll();
    EXPECT_GT(bytes.size(), 10000);
    EXPECT_TRUE(bytes.contains("3.14.2"));
    EXPECT_FALSE(test::runTask(HyperframesRuntime::ensureLocalGsap("/proc/no-such-project")));
}

} // namespace
