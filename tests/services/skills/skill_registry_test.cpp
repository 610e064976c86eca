/*
 * Runs the skill registry against real SKILL.md files written below HOME, from parsing one front
 * matter to scanning the roots, switching skills off and staging the built-in ones. The helpers
 * write a skill and reduce a scan result to name@source strings, which show both what was found
 * and which root it came from. The exact lists and counts need a HOME that holds no skills from
 * elsewhere. The switch test also stores the disabled names in the shared KvBox before it creates
 * its registry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "run_task.h"
#include "services/skills/skill_registry.h"

using namespace qh;
using qh::test::runTask;

namespace {

// HOME is read at each call, so the files land wherever the environment points at that moment. The
// front matter name may differ from the folder's. The folder is returned so that a test can put
// more files beside SKILL.md.
QString writeSkill(const QString &relativeDir, const QString &name, const QString &description = "Does things") {
    const QString dir = qEnvironmentVariable("HOME") + u'/' + relativeDir;
    QDir().mkpath(dir);
    QFile file(dir + "/SKILL.md");
    file.open(QIODevice::WriteOnly);
    file.write(("---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n").toUtf8());
    return dir;
}

QStringList namesOf(const QList<Skill> &skills) {
    QStringList names;
    for (const Skill &s : skills) names << s.name + u'@' + s.source;
    return names;
}

} // namespace

TEST(SkillParse, FrontMatterRules) {
    // One input packs in the lenient rules: blanks before the opening dashes, text after them,
    // keys in capitals and quoted values. A repeated description takes the last value, while
    // repeated allowed-tools lists add up. The comma inside Bash(...) does not split the entry.
    const auto skill = SkillRegistry::parse("  \n--- trailing\nNAME: \"quoted\"\n\ndescription: one\ndescription: 'two'\n"
                                            "allowed-tools: [Read, Bash(git add, git commit)]\nother: x\n- ignored\n"
                                            "allowed-tools:\n  - A\n  - B\n  - C\n---\nbody",
                                            "/d", "quarnhold");
    ASSERT_TRUE(skill);
    EXPECT_EQ(skill->name, "quoted");
    EXPECT_EQ(skill->description, "two");
    EXPECT_EQ(skill->allowedTools, (QStringList{"Read", "Bash(git add, git commit)", "A", "B", "C"}));
    EXPECT_EQ(skill->skillFile(), "/d/SKILL.md");
    // Quotes are removed as a pair, so a single one remains as the value.
    EXPECT_EQ(SkillRegistry::parse("---\nname: a\ndescription: \"\n---\n", "/d", "x")->description, "\"");
    // Front matter without its closing dashes is no skill, and neither is one without a
    // description.
    EXPECT_FALSE(SkillRegistry::parse("---\nname: a\ndescription: b\n", "/d", "x"));
    EXPECT_FALSE(SkillRegistry::parse("---\nname: a\n---\n", "/d", "x"));
}

TEST(SkillScan, RootsDepthSyncedAndOverrides) {
    // The same name is written under both roots, and the copy whose source is quarnhold must win,
    // leaving one entry.
    writeSkill(".claude/skills/same", "same");
    // Anything below a folder called synced is skipped.
    writeSkill(".claude/skills/synced/hidden", "hidden");
    writeSkill(".claude/skills/only-claude", "Zeta");
    writeSkill(".quarnhold/skills/same", "same");
    // Seven levels below the root is the deepest folder searched, and the eighth is not reached.
    // Nesting is not the reason, since inner is found inside outer.
    writeSkill(".quarnhold/skills/1/2/3/4/5/6/7", "deep7");
    writeSkill(".quarnhold/skills/1/2/3/4/5/6/7/8", "deep8");
    writeSkill(".quarnhold/skills/outer", "outer");
    writeSkill(".quarnhold/skills/outer/inner", "inner");
    EXPECT_EQ(namesOf(SkillRegistry::scanAll()),
              (QStringList{"Zeta@claude", "deep7@quarnhold", "inner@quarnhold", "outer@quarnhold", "same@quarnhold"}));
}

TEST(SkillRegistry, ReadsSwitchesAndExplainsMissingSkills) {
    // The 400-letter description and the 60 extra files lie above the limits checked below, 300
    // letters and 40 files.
    const QString dir = writeSkill(".quarnhold/skills/big", "big", QString(400, u'd'));
    for (int i = 0; i < 60; ++i) {
        QFile f(dir + QStringLiteral("/f%1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
    }
    writeSkill(".quarnhold/skills/small", "small");
    // The built-in skills are switched off here, so that only the test's own skills are listed.
    platform::prefs::KvBox::instance().setStringList(SkillRegistry::DisabledKey, SkillRegistry::shippedNames());
    SkillRegistry registry;
    int changes = 0;
    QObject::connect(&registry, &SkillRegistry::changed, [&] { ++changes; });
    const Json big = runTask(registry.readSkill("big"));
    EXPECT_EQ(big["ok"], true);
    EXPECT_EQ(big["files"].size(), 40u);
    EXPECT_TRUE(json::text(big, "content").startsWith("---\nname: big"));
    // A skill that names no tools has no such key at all, rather than an empty list.
    EXPECT_FALSE(big.contains("allowed_tools"));
    const Json advertised = runTask(registry.advertisedSkills());
    EXPECT_EQ(json::text(advertised[0], "description"), QString(300, u'd') + "…");

    runTask(registry.setEnabled("big", false));
    // A skill that is switched off gets the same answer as one that does not exist, and the list
    // names only what is still enabled.
    EXPECT_EQ(json::text(runTask(registry.readSkill("big")), "error"),
              "No skill called \"big\" is installed and enabled. Installed skills: small. Apps such as BrowserOS are not "
              "skills: `plugins` lists them, then `mcp_tools` with the app name.");
    runTask(registry.setEnabled("small", false));
    EXPECT_TRUE(json::text(runTask(registry.readSkill("x")), "error").contains("Installed skills: none."));
    const Json rows = runTask(registry.status());
    // Unlike the list in the error text, status also shows disabled skills: the two written here
    // plus the built-in ones.
    ASSERT_EQ(rows.size(), 2u + SkillRegistry::shippedNames().size());
    for (const Json &row : rows) {
        EXPECT_EQ(row["enabled"], false);
        EXPECT_EQ(row["source"], "quarnhold");
    }
    // Five reads and two switches give three signals in all, so reading does not signal each time.
    EXPECT_EQ(changes, 3);
}

TEST(SkillRegistry, PutsTheBuiltInSkillsInPlaceAtEveryLoad) {
    const QString home = qEnvironmentVariable("HOME");
    SkillRegistry registry;
    runTask(registry.load());
    QStringList found;
    for (const Skill &skill : registry.skills()) found << skill.name + u'@' + skill.source;
    for (const QString &name : SkillRegistry::shippedNames()) {
        // Each asset is a valid skill whose name is its folder's.
        EXPECT_TRUE(found.contains(name + "@quarnhold")) << name.toStdString();
        // The ":/" path is the copy compiled into the program, and the staged file must equal it
        // byte for byte.
        QFile asset(":/assets/skills/" + name + "/SKILL.md");
        ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
        QFile staged(home + "/.quarnhold/skills/" + name + "/SKILL.md");
        ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
        EXPECT_EQ(staged.readAll(), asset.readAll());
    }
    // Equal counts show that nothing besides the built-in skills was found.
    EXPECT_EQ(found.size(), SkillRegistry::shippedNames().size());

    // The person's edit of a built-in SKILL.md goes back; their own files beside it stay.
    const QString dir = home + "/.quarnhold/skills/carousel-design";
    QFile edited(dir + "/SKILL.md");
    // WriteOnly truncates, so the edit replaces the whole text. The close below flushes it to disk
    // before the registry loads again.
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("---\nname: carousel-design\ndescription: mine\n---\n");
    edited.close();
    QFile extra(dir + "/notes.md");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    // The same registry loads a second time, so staging must not be limited to the first load.
    runTask(registry.load());
    const Json read = runTask(registry.readSkill("carousel-design"));
    EXPECT_FALSE(json::text(read, "content").contains("description: mine"));
    // The file list leaves out SKILL.md itself, as its text is already in content.
    EXPECT_EQ(read["files"], Json::array({"notes.md"}));
}

TEST(SkillRegistry, StagesNothingWithoutAHomeFolder) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "");
    SkillRegistry::_stageShipped();
    // HOME is put back before the check, so the tests that follow get their folder again. The
    // check itself needs a home in which no earlier test has staged anything.
    qputenv("HOME", home);
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(home) + "/.quarnhold/skills"));
}
