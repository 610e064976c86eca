/*
 * Checks how the paths in a shell command are brought to one comparable form and then judged:
 * inside a folder or not, the app's own place or a control file, a whole folder, a write target, a
 * download. Most cases build a Where from the workspace, a working folder that may be empty, and a
 * probe that supplies the home folder. Relative words resolve against that working folder, while
 * the CommandRules calls need no Where and read absolute paths straight from the text. Expected
 * values are exact, so a change in quoting, case or slash handling shows up here first.
 */
#include <gtest/gtest.h>

#include "services/shell/command_rules.h"
#include "services/shell/where.h"
#include "shell_probe.h"

using qh::CommandRules;
using qh::Where;
using namespace Qt::StringLiterals;

// A key is for comparing, not for opening files: quotes go, backslashes become slashes, letters
// are lowered and trailing slashes are dropped. The root alone keeps its slash, since without it
// the key would be empty.
TEST(Where, KeysAndContainment) {
    EXPECT_EQ(Where::key(u"'C:\\Temp\\'"_s), u"c:/temp"_s);
    EXPECT_EQ(Where::key(u"/"_s), u"/"_s);
    EXPECT_EQ(Where::key(u"/Users/Me/Docs//"_s), u"/users/me/docs"_s);
    // The sibling's name only adds a "2", so a bare prefix test would call it contained. The match
    // has to end at a slash or at the end of the path.
    EXPECT_FALSE(Where::within(u"/users/me/quarnhold2"_s, u"/users/me/quarnhold"_s));
    EXPECT_TRUE(Where::within(u"/users/me/quarnhold/a"_s, u"/users/me/quarnhold"_s));
    // An empty folder holds nothing. Otherwise an unknown home or working folder would contain
    // every path.
    EXPECT_FALSE(Where::within(u"/x"_s, QString()));
    EXPECT_EQ(Where::dirname(u"/a/b"_s), u"/a"_s);
    EXPECT_EQ(Where::dirname(u"/a"_s), u"/"_s);
    EXPECT_EQ(Where::dirname(u"a"_s), u"."_s);
    EXPECT_EQ(Where::normalise(u"/a/./b/../c//"_s), u"/a/c"_s);
    // ".." at the root has nothing left to remove and is dropped, so the path cannot climb above
    // "/".
    EXPECT_EQ(Where::normalise(u"/../x"_s), u"/x"_s);
}

TEST(Where, HomeExpansionAndOwnPlaces) {
    const Where w(kWorkspace, {}, ShellProbe().probe());
    EXPECT_EQ(w.expand(u"cat ~/x"_s), u"cat /Users/me/x"_s);
    // A tilde in the middle of a word and one followed by a user name both stay as written.
    EXPECT_EQ(w.expand(u"echo a~b; cd ~other"_s), u"echo a~b; cd ~other"_s);
    // The variable name has to match in full: $HOME_DIR begins with $HOME but is another variable,
    // so it is kept.
    EXPECT_EQ(w.expand(u"$HOME_DIR ${HOME}/x $HOME/y"_s), u"$HOME_DIR /Users/me/x /Users/me/y"_s);
    // The Windows spellings are replaced in any letter case, and the backslash that follows stays
    // as typed.
    EXPECT_EQ(w.expand(u"%userprofile%\\a $env:USERPROFILE\\b"_s), u"/Users/me\\a /Users/me\\b"_s);
    EXPECT_FALSE(w.ours(u"/Users/me/Quarnhold2"_s));
    // What decides the agent's permissions and what runs for it is never its own place.
    for (const QString &control : {u"/Users/me/.quarnhold"_s, u"/Users/me/.quarnhold/device-policy.json"_s,
                                   u"/Users/me/.quarnhold/MCP.json"_s, u"/Users/me/.quarnhold/skills/x/SKILL.md"_s,
                                   u"/Users/me/.quarnhold/runtime"_s, u"/Users/me/.quarnhold/runtime/python/bin/python3"_s,
                                   u"/Users/me/.quarnhold/cache/x"_s, u"/Users/me/.quarnhold/approval.json"_s,
                                   u"/Users/me/.bashrc"_s, u"/Users/me/.claude/mcp.json"_s,
                                   u"/Users/me/.config/autostart/x.desktop"_s,
                                   u"/Users/me/Quarnhold/proj/.git/hooks/pre-push"_s}) {
        EXPECT_TRUE(w.isControl(control)) << control.toStdString();
        EXPECT_FALSE(w.ours(control)) << control.toStdString();
    }
    EXPECT_FALSE(w.isControl(u"/Users/me/.quarnhold-notes/x"_s));
    // A hooks folder counts as control inside .git, not under a plain project folder.
    EXPECT_FALSE(w.isControl(u"/Users/me/Quarnhold/proj/hooks/x"_s));
    EXPECT_FALSE(w.isControl(u"/Users/me/Quarnhold/mcp.json"_s));

    // With no home the tilde stays, yet the workspace is still the app's own. An empty home joined
    // to the settings folder's name would give a path at the root, which must not be taken for its
    // own either.
    const Where homeless(kWorkspace, {}, ShellProbe().probe(QString()));
    EXPECT_EQ(homeless.expand(u"cat ~/x"_s), u"cat ~/x"_s);
    EXPECT_TRUE(homeless.ours(u"/Users/me/Quarnhold/a"_s));
    EXPECT_FALSE(homeless.ours(u"/.quarnhold/a"_s));
}

TEST(Where, AbsolutePathsWholeFoldersAndTargets) {
    // Quotes keep a path with a space together. Unquoted, the path ends at the space, so the
    // second one is cut to "/Users/me/My".
    EXPECT_EQ(CommandRules::absolutePaths(u"cat '/Users/me/My Documents/a.txt' /Users/me/My Documents/b.txt"_s),
              (QStringList{u"/Users/me/My Documents/a.txt"_s, u"/Users/me/My"_s}));
    // A file: URL is not listed as a path, although it contains one.
    EXPECT_EQ(CommandRules::absolutePaths(u"curl -o /Users/me/Downloads/a.pkg file:///Users/me/a"_s),
              QStringList{u"/Users/me/Downloads/a.pkg"_s});
    EXPECT_TRUE(CommandRules::absolutePaths(u"cp a.txt /tmp/b.txt"_s).isEmpty());

    const Where docs(kWorkspace, u"/Users/me/Documents"_s, ShellProbe().probe());
    EXPECT_EQ(docs.wholeFolder({u"C:\\"_s}, u"del C:\\"_s), u"C:\\"_s);
    for (const QString &c : {u"rm -r ./*"_s, u"rm -r ."_s, u"del /s /q *"_s})
        EXPECT_EQ(docs.wholeFolder({}, c), u"/Users/me/Documents"_s) << c.toStdString();
    EXPECT_EQ(docs.wholeFolder({}, u"rm -r ./old"_s), std::nullopt);

    const Where app(kWorkspace, u"/Users/me/app"_s, ShellProbe().probe());
    EXPECT_EQ(app.relativeTargets(u"rm -rf build dist"_s), (QStringList{u"/Users/me/app/build"_s, u"/Users/me/app/dist"_s}));
    // A pattern names no single file, so it gives no target.
    EXPECT_TRUE(app.relativeTargets(u"rm -rf *.log"_s).isEmpty());
    // Words such as /s and /q are switches to del, not absolute paths.
    EXPECT_EQ(app.relativeTargets(u"del /s /q a.txt"_s), QStringList{u"/Users/me/app/a.txt"_s});
    // Only standard output's file is returned; the one after "2>" is left out.
    EXPECT_EQ(app.redirectTargets(u"cmd > out.txt 2> err.log"_s), QStringList{u"/Users/me/app/out.txt"_s});
    EXPECT_TRUE(app.redirectTargets(u"cmd > $OUT"_s).isEmpty());
    EXPECT_EQ(app.redirectTargets(u"cmd >> /tmp/log"_s), QStringList{u"/tmp/log"_s});

    // Each command is paired with the targets expected from its relative words. touch reports its
    // first file, a destination held in a variable falls back to the working folder, and an
    // absolute destination gives an empty list here.
    const QList<std::pair<QString, QStringList>> writes = {
        {u"echo hi | tee out.txt"_s, {u"/Users/me/app/out.txt"_s}},
        {u"touch a.txt b.txt"_s, {u"/Users/me/app/a.txt"_s}},
        {u"Set-Content -Path notes.txt -Value x"_s, {u"/Users/me/app/notes.txt"_s}},
        {u"Copy-Item a.txt -Destination out/b.txt"_s, {u"/Users/me/app/out/b.txt"_s}},
        {u"cp a.txt $DEST"_s, {u"/Users/me/app"_s}},
        {u"cp a.txt /tmp/b.txt"_s, {}},
        {u"New-Item -ItemType Directory -Path x"_s, {}},
        {u"/usr/bin/touch x"_s, {}},
    };
    for (const auto &[command, expected] : writes)
        EXPECT_EQ(app.relativeWriteTargets(command), expected) << command.toStdString();
}

TEST(Where, DownloadedPrograms) {
    const Where w(kWorkspace, {}, ShellProbe().probe());
    EXPECT_TRUE(w.isDownloaded(u"~/Downloads/setup.sh"_s));
    EXPECT_TRUE(w.isDownloaded(u"/tmp/x/install.sh"_s));
    EXPECT_TRUE(w.isDownloaded(u"./tmp/run.sh"_s));
    const Where inDownloads(kWorkspace, u"/Users/me/Downloads"_s, ShellProbe().probe());
    // A relative script does not count as downloaded merely because the working folder is
    // Downloads.
    EXPECT_FALSE(inDownloads.isDownloaded(u"./setup.sh"_s));
}
