/*
 * Exercises ProjectRegistry against a JSON list on disk under a temporary home. A test puts text
 * or folders there, builds a registry on the path, changes it through remember, noteSession or
 * confirm, and then checks the registry, the file or a second registry that reads the same file.
 * Finding a project by name or path and scanning for repositories are covered too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "platform/time/clock.h"
#include "platform/json.h"
#include "services/device/coding/project_registry.h"
#include "temp_home.h"

using namespace qh;

namespace {

class ProjectRegistryTest : public ::testing::Test {
protected:
    // home has to stay above file, since members are initialised in the order they are declared
    // and file is built from home.
    QString home = test::TempHome::current()->path();
    QString file = home + "/.quarnhold/code-projects.json";

    // ASSERT_TRUE needs a void function, as it leaves by a plain return; a failed open ends only
    // this helper and the test itself goes on.
    void write(const QByteArray &text) {
        QDir().mkpath(home + "/.quarnhold");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    Json stored() {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? parseJson(f.readAll()) : Json();
    }
    QString folder(const QString &relative) {
        const QString path = home + "/" + relative;
        QDir().mkpath(path);
        return path;
    }
    static QStringList names(const QList<CodeProject> &projects) {
        QStringList out;
        for (const CodeProject &p : projects) out << p.name;
        return out;
    }
};

TEST_F(ProjectRegistryTest, ReadsTolerantlyButAWrongKindEmptiesTheWholeList) {
    struct Case {
        const char *label;
        const char *file;
        QStringList names;
    };
    // Entries that are not objects or have a blank path are skipped one by one, so 7 and x go
    // while app stays. A path of the wrong kind, or 1e300 as a time, which no 64-bit integer can
    // hold, costs the whole list: a is lost along with b.
    const Case cases[] = {
        {"a bare array", R"([{"name":" app ","path":"/w/app/"},7,{"name":"x","path":"  "}])", {"app"}},
        {"nulls read as empty", R"({"projects":[{"name":null,"path":"/w/b","codexThreadId":null,"lastActiveAt":null}]})", {""}},
        {"a number as path", R"({"projects":[{"name":"a","path":"/w/a"},{"name":"b","path":5}]})", {}},
        {"a time out of range", R"({"projects":[{"name":"a","path":"/w/a","lastActiveAt":1e300}]})", {}},
        {"not JSON", "{", {}},
    };
    for (const Case &c : cases) {
        write(c.file);
        ProjectRegistry registry(file);
        EXPECT_EQ(names(registry.all()), c.names) << c.label;
    }

    // b is last active because a has no time at all, and the fraction in b's time does no harm.
    write(R"([{"name":"a","path":"/w/a/","confirmed":"true","codexThreadId":"  "},{"name":"b","path":"/w/b","lastActiveAt":1700000000000.9}])");
    ProjectRegistry registry(file);
    const QList<CodeProject> all = registry.all();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].path, "/w/a");
    EXPECT_FALSE(all[0].confirmed) << "only the literal true confirms";
    EXPECT_TRUE(all[0].codexThreadId.isEmpty());
    EXPECT_EQ(registry.lastActive()->name, "b");
}

TEST_F(ProjectRegistryTest, AnUnreadableFileIsKeptAsideAtTheNextSave) {
    write(R"({"projects":[{"name":"a","path":7}]})");
    ProjectRegistry registry(file);
    EXPECT_TRUE(registry.all().isEmpty());
    // Saving would replace the text that could not be read, so that text is first kept in a .bad
    // file beside the list, byte for byte.
    registry.remember("/w/new");
    EXPECT_EQ(stored()["projects"].size(), 1u);
    QFile aside(file + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), R"({"projects":[{"name":"a","path":7}]})");
}

// Tests may run as root, which writes through permission bits, so the list is made unwritable
// by its path: a plain file where its folder belongs, or a name longer than any the disk takes.
TEST_F(ProjectRegistryTest, AFailedWriteReachesTheCallerAndTheListKeepsTheChange) {
    const QString blocker = home + "/blocked/.quarnhold";
    ASSERT_TRUE(QDir().mkpath(home + "/blocked"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        const char *what;
        QString listFile;
    } cases[] = {
        {"the folder cannot be made", blocker + "/code-projects.json"},
        {"the file cannot be made", home + "/" + QString(300, 'a') + ".json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The three changes below build on each other in memory although each save throws, so one
        // project ends up both confirmed and tied to t1.
        ProjectRegistry registry(c.listFile);
        EXPECT_THROW(registry.remember("/w/app"), std::runtime_error);
        EXPECT_THROW(registry.noteSession("/w/app", "t1"), std::runtime_error);
        // said stays empty when confirm does not throw, and the check for the path then fails, so
        // both the throw and its message are tested.
        QString said;
        try {
            registry.confirm("/w/app");
        } catch (const std::runtime_error &e) {
            said = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(said.contains(c.listFile)) << said.toStdString();
        const QList<CodeProject> kept = registry.all();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(kept[0].confirmed);
        EXPECT_EQ(kept[0].codexThreadId, "t1");
    }

    // Once the folder can be made the next change writes the whole list.
    ProjectRegistry registry(blocker + "/code-projects.json");
    EXPECT_THROW(registry.remember("/w/app"), std::runtime_error);
    EXPECT_THROW(registry.noteSession("/w/app", "t1"), std::runtime_error);
    // With the plain file gone the folder can be created. confirm is given no thread, so t1 in the
    // saved list must come from the noteSession whose save failed.
    ASSERT_TRUE(QFile::remove(blocker));
    registry.confirm("/w/app");
    QFile written(blocker + "/code-projects.json");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const Json list = parseJson(written.readAll());
    ASSERT_EQ(list["projects"].size(), 1u);
    EXPECT_EQ(list["projects"][0].value("codexThreadId", ""), "t1");
}

TEST_F(ProjectRegistryTest, SessionsAreNotedPerFolderAndAnEmptyQueryResumesTheLastActive) {
    platform::ScopedManualClock clock;
    ProjectRegistry registry(file);
    EXPECT_FALSE(registry.resolve("  ").project) << "nothing was ever active";
    const CodeProject first = registry.remember("/w/api/");
    EXPECT_EQ(first.path, "/w/api");
    // Projects are matched by path without the closing slash, so these calls share one entry.
    // Confirmation moves only from false to true, and leaving the flag out later does not clear
    // it.
    EXPECT_FALSE(registry.remember("/w/api", false).confirmed);
    EXPECT_TRUE(registry.remember("/w/api/", true).confirmed);
    EXPECT_TRUE(registry.remember("/w/api").confirmed) << "never unconfirmed";
    registry.remember("/w/web");
    EXPECT_EQ(registry.all().size(), 2);

    registry.noteSession("/w/api/", " thread-1 ");
    // Five seconds set web apart from api; with equal times the last active project would hang on
    // how ties are broken.
    clock.clock.advance(std::chrono::seconds(5));
    registry.noteSession("/w/web", " ");
    registry.noteSession("/w/unknown", "t");
    EXPECT_EQ(registry.all().size(), 2) << "a session never adds a project";
    const ProjectMatch resumed = registry.resolve("");
    ASSERT_TRUE(resumed.project);
    EXPECT_EQ(resumed.project->name, "web");
    EXPECT_TRUE(resumed.project->codexThreadId.isEmpty()) << "a blank thread is none, the time still counts";

    // What was noted survives into the next process, as the janitor and the next start read it.
    const Json saved = stored()["projects"];
    EXPECT_EQ(saved[0]["codexThreadId"], "thread-1");
    EXPECT_TRUE(saved[0]["lastActiveAt"].is_number_integer());
    EXPECT_FALSE(saved[1].contains("codexThreadId"));
    ProjectRegistry next(file);
    EXPECT_EQ(next.all()[0].codexThreadId, "thread-1");
    EXPECT_EQ(next.lastActive()->name, "web");
}

TEST_F(ProjectRegistryTest, NamesResolveThroughExactTermsAndContainment) {
    ProjectRegistry registry(file);
    for (const char *path : {"/w/api", "/w/api-gateway", "/w/web-app", "/w/web_app", "/w/my_app"}) registry.remember(path);
    struct Case {
        const char *query;
        const char *chosen;
        QStringList candidates;
    };
    // api is chosen although api-gateway contains it too, since an exact name goes before
    // containment. web app fits web-app and web_app equally once separators are ignored, so both
    // come back as candidates and neither is chosen.
    const Case cases[] = {
        {"api", "api", {}},
        {"gate", "api-gateway", {}},
        {"web app", "", {"web-app", "web_app"}},
        {"My-App", "my_app", {}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases) {
        const ProjectMatch m = registry.resolve(c.query);
        EXPECT_EQ(m.project ? m.project->name : QString(), c.chosen) << c.query;
        EXPECT_EQ(names(m.candidates), c.candidates) << c.query;
        EXPECT_EQ(m.query, m.project ? QString() : QString(c.query)) << c.query;
    }
    // Paths are never matched by name.
    const ProjectMatch missing = registry.resolve(R"(C:\work\app)");
    EXPECT_FALSE(missing.project);
    EXPECT_EQ(missing.query, R"(C:\work\app)");
    // This folder was never remembered. Being on disk is enough for a full path to resolve,
    // already confirmed and without the closing slash.
    const QString real = folder("real/place");
    const ProjectMatch found = registry.resolve(real + "/");
    ASSERT_TRUE(found.project);
    EXPECT_TRUE(found.project->confirmed);
    EXPECT_EQ(found.project->path, real);
}

TEST_F(ProjectRegistryTest, ScanFindsRepositoriesToThreeLevelsAndSkipsHiddenAndVendoredFolders) {
    const QString root = folder("Projects");
    // deep is at the third level (a, b, deep) and is found; tooDeep is at the fourth and is not.
    // inner is near enough, but the walk does not go down into top, which is itself a repository.
    for (const char *repo : {"Projects/top/.git", "Projects/a/b/deep/.git", "Projects/a/b/c/tooDeep/.git",
                             "Projects/node_modules/lib/.git", "Projects/.hidden/repo/.git", "Projects/top/inner/.git"})
        folder(repo);
    // Here .git is a plain file, and such a folder is not listed as a repository.
    QFile notAFolder(folder("Projects/file-git") + "/.git");
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    ProjectRegistry registry(file, {root});
    EXPECT_EQ(names(registry.scan()), (QStringList{"deep", "top"}));

    // The walk stops growing at 200 found folders.
    const QString many = folder("Many");
    // Names are padded to three digits, r000 to r204, which gives 205 repositories, five over the
    // limit.
    for (int i = 0; i < 205; ++i) folder(QStringLiteral("Many/r%1/.git").arg(i, 3, 10, QLatin1Char('0')));
    ProjectRegistry crowded(home + "/other.json", {many});
    EXPECT_EQ(crowded.scan().size(), 200);
}

} // namespace
