#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "run_task.h"
#include "local_files_fixture.h"
#include "services/device/files/local_files_tool.h"

using namespace qh;

namespace {

class LocalFilesSearch : public ::testing::Test {
protected:
    void SetUp() override { root = QDir::homePath() + "/proj"; }
    Json search(Json args) {
        if (!args.contains("path")) args["path"] = root.toStdString();
        return test::runTask(tool.execute("search", std::move(args)));
    }
    QStringList relatives(const Json &result) {
        QStringList out;
        for (const Json &m : result["matches"]) out << QString::fromStdString(m["relative"]);
        out.sort();
        return out;
    }
    QString failure(Json args) {
        if (!args.contains("path")) args["path"] = root.toStdString();
        return test::localFilesFailure(tool, "search", std::move(args));
    }
    LocalFilesTool tool{[](QString) -> QCoro::Task<LocalFilesTool::OpenOutcome> { co_return LocalFilesTool::OpenOutcome{}; }};
    QString root;
};

} // namespace

TEST(LocalFilesGlob, PatternsMatchRelativePaths) {
    const struct {
        const char *pattern, *path;
        bool matches;
    } cases[] = {
        {"*.md", "README.md", true},
        {"*.md", "docs/guide.MD", true},
        {"docs/*.md", "docs/a.md", true},
        {"docs/*.md", "docs/x/a.md", false},
        {"docs/*.md", "src/docs/a.md", false},
        {"**/test/*.py", "test/a.py", true},
        {"**/test/*.py", "src/test/b.py", true},
        {"src/**", "src/a/b/c.txt", true},
        {"src/**", "lib/src/a", false},
        {"*.{jpg,png}", "a/b.jpg", true},
        {"*.{jpg,png}", "b.png", true},
        {"*.{jpg,png}", "b.gif", false},
        {"report", "Q3-Report-final.pdf", true},
        {"report", "report/notes.txt", false},
        {"[ab].txt", "x[ab].txt", true},
        {"[ab].txt", "a.txt", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a{b", "dir/a{b", true},
        {"a{b", "xa{b", false},
        {"docs\\*.md", "docs/a.md", true},
        {"a+b.txt", "a+b.txt", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalFilesTool::_globMatch(c.path, c.pattern), c.matches) << c.pattern << " on " << c.path;
}

TEST_F(LocalFilesSearch, NamesAreFoundBelowTheFolderButNotInBuildFolders) {
    test::putFile(root + "/README.md");
    test::putFile(root + "/docs/guide.md");
    test::putFile(root + "/node_modules/pkg/README.md");
    test::putFile(root + "/app/build/out.md");
    test::putFile(root + "/dist");
    test::putFile(root + "/Build/kept.md");
    const Json r = search({{"name", " *.md "}});
    EXPECT_EQ(relatives(r), QStringList({"Build/kept.md", "README.md", "docs/guide.md"})) << "letter case counts for skipped names";
    EXPECT_EQ(r["files_with_matches"], 0);
    EXPECT_EQ(search(Json::object())["count"], 3) << "no name: every file outside the skipped folders";
    EXPECT_EQ(failure({{"path", (root + "/nope").toStdString()}}), "No such folder: " + root + "/nope");
}

TEST_F(LocalFilesSearch, ContentIsLiteralUnlessRegexIsOn) {
    test::putFile(root + "/a.txt", "a.b\naxb\nA.B\n");
    Json r = search({{"contains", "a.b"}});
    EXPECT_EQ(r["count"], 2) << "a.b and A.B: letter case ignored by default";
    EXPECT_EQ(r["files_with_matches"], 1);
    EXPECT_EQ(r["matches"][0], (Json{{"path", (root + "/a.txt").toStdString()}, {"relative", "a.txt"}, {"line", 1}, {"text", "a.b"}}));
    EXPECT_EQ(search({{"contains", "a.b"}, {"case_sensitive", true}})["count"], 1);
    EXPECT_EQ(search({{"contains", "a.b"}, {"regex", true}})["count"], 3);

    const QString bad = failure({{"contains", "("}, {"regex", true}});
    EXPECT_TRUE(bad.startsWith("Invalid argument(s): That is not a valid regular expression: ( — ")) << bad.toStdString();
    EXPECT_TRUE(bad.endsWith(". Pass regex: false to search for it as literal text.")) << bad.toStdString();
    test::putFile(root + "/b.txt", "call(x)\n");
    EXPECT_EQ(search({{"contains", "("}})["count"], 1);
}

TEST_F(LocalFilesSearch, TheLimitStopsTheSearchAndSaysSo) {
    test::putFile(root + "/five.txt", "hit 1\nhit 2\nhit 3\nhit 4\nhit 5\n");
    Json r = search({{"contains", "hit"}, {"limit", 3}});
    EXPECT_EQ(r["count"], 3);
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["note"], "Stopped at 3 results. Narrow it with `name`, or raise `limit`, rather than assuming this is everything.");
    EXPECT_EQ(r["matches"][2]["line"], 3);
    // Reached on the very last line of the last file: nothing was left out.
    r = search({{"contains", "hit"}, {"limit", 5}});
    EXPECT_EQ(r["truncated"], false);
    EXPECT_FALSE(r.contains("note"));
}

TEST_F(LocalFilesSearch, ContextLongLinesSingleFilesAndWhatIsSkipped) {
    test::putFile(root + "/ctx.txt", "match here\ntwo\nthree\nfour\n");
    Json r = search({{"contains", "match"}, {"context", 2}});
    EXPECT_EQ(r["matches"][0]["context"], (Json{"match here", "two", "three"}));
    EXPECT_EQ(r["matches"][0]["context_first_line"], 1);

    const QString longLine = QString(450, 'y') + "needle";
    test::putFile(root + "/long.txt", longLine.toUtf8());
    r = search({{"contains", "needle"}});
    EXPECT_EQ(QString::fromStdString(r["matches"][0]["text"]), QString(400, 'y') + "…");

    // Only across a line break: the file counts, no line does.
    test::putFile(root + "/split.txt", "foo\nbar\n");
    r = search({{"contains", "foo\\nbar"}, {"regex", true}});
    EXPECT_EQ(r["files_with_matches"], 1);
    EXPECT_EQ(r["count"], 0);

    test::putFile(root + "/bin.dat", QByteArray("needle\0", 7));
    test::putFile(root + "/huge.txt", "needle" + QByteArray(600000, 'z'));
    r = search({{"contains", "needle"}});
    EXPECT_EQ(relatives(r), QStringList{"long.txt"}) << "binary and oversized files are left out";

    r = search({{"path", (root + "/ctx.txt").toStdString()}, {"contains", "four"}, {"name", "*.md"}});
    EXPECT_EQ(r["path"], root.toStdString()) << "a single file is searched in its folder";
    EXPECT_EQ(relatives(r), QStringList{"ctx.txt"}) << "and the name is ignored";
}

TEST_F(LocalFilesSearch, AFolderTheWalkCannotOpenEndsItWithTheFileSystemsError) {
    test::putFile(root + "/gone/a.txt", "needle");
    // The folder goes between being listed and being entered: the walk cannot read it, and
    // says so rather than carrying on as if it were empty.
    QStringList seen;
    const auto walk = [&] {
        LocalFilesTool::_walk(root, true, [&](const QString &path, const QFileInfo &) {
            seen << path;
            QDir(root + "/gone").removeRecursively();
            return true;
        });
    };
    try {
        walk();
        FAIL() << "the walk went on past a folder it could not open";
    } catch (const LocalFilesError &e) {
        EXPECT_TRUE(e.toolText().contains("No such file or directory")) << e.toolText().toStdString();
    }
    EXPECT_EQ(seen, QStringList{root + "/gone"});
}
