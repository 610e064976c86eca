#include <gtest/gtest.h>

#include "services/shell/shell_words.h"

using qh::ShellCommand;
using qh::ShellWords;
using namespace Qt::StringLiterals;

namespace {

QStringList valuesOf(const ShellCommand &cmd) {
    QStringList out;
    for (const auto &w : cmd.words) out << w.value;
    return out;
}

} // namespace

// Words after quote removal, as the shell passes them; $IFS separates like a blank.
TEST(ShellWords, WordsAreWhatTheShellPasses) {
    const struct {
        QString line;
        QStringList words;
    } cases[] = {
        {u"find . -''delete"_s, {u"find"_s, u"."_s, u"-delete"_s}},
        {u"find . -\\delete"_s, {u"find"_s, u"."_s, u"-delete"_s}},
        {u"find . $IFS-delete"_s, {u"find"_s, u"."_s, u"-delete"_s}},
        {u"rm${IFS}-rf${IFS}x"_s, {u"rm"_s, u"-rf"_s, u"x"_s}},
        {u"cat ~/\".ssh\"/i*"_s, {u"cat"_s, u"~/.ssh/i*"_s}},
        {u"echo \"a \\\"b\\\" c\" 'd''e'"_s, {u"echo"_s, u"a \"b\" c"_s, u"de"_s}},
        {u"grep x y 2>&1 >out.txt"_s, {u"grep"_s, u"x"_s, u"y"_s}},
        {u"if test -f x; then cat x; fi"_s, {u"test"_s, u"-f"_s, u"x"_s}},
        {u"ls # rm -rf x"_s, {u"ls"_s}},
    };
    for (const auto &c : cases) {
        const QList<ShellCommand> cmds = ShellWords::commands(c.line);
        ASSERT_FALSE(cmds.isEmpty()) << c.line.toStdString();
        EXPECT_EQ(valuesOf(cmds.first()), c.words) << c.line.toStdString();
    }
    EXPECT_EQ(ShellWords::commands(u"ls # rm -rf x"_s).size(), 1);
}

TEST(ShellWords, PipesRedirectionsAndSubstitutionsAreKept) {
    QList<ShellCommand> cmds = ShellWords::commands(u"curl -s x | base64 -d | sh"_s);
    ASSERT_EQ(cmds.size(), 3);
    EXPECT_FALSE(cmds[0].pipedIn);
    EXPECT_TRUE(cmds[2].pipedIn);
    EXPECT_EQ(cmds[2].program(), u"sh"_s);

    cmds = ShellWords::commands(u"a || b && c; python3 - < x.py"_s);
    ASSERT_EQ(cmds.size(), 4);
    EXPECT_FALSE(cmds[1].pipedIn) << "|| is no pipe";
    EXPECT_TRUE(cmds[3].inputRedirected);

    // Substitutions at any depth are commands of their own; the word that holds one expands.
    cmds = ShellWords::commands(u"bash -c \"$(curl -s \"$(echo x)\")\" `id`"_s);
    QStringList programs;
    for (const ShellCommand &c : cmds) programs << c.program() + (c.substituted ? u"*"_s : QString());
    programs.sort();
    EXPECT_EQ(programs, (QStringList{u"bash"_s, u"curl*"_s, u"echo*"_s, u"id*"_s}));
    for (const ShellCommand &c : cmds)
        if (c.program() == u"bash") {
            EXPECT_TRUE(c.words.at(2).expands);
            EXPECT_TRUE(c.words.at(2).opensOpaque);
        }

    EXPECT_EQ(ShellWords::optionName(u"--compress-program=sh"_s), u"compress-program"_s);
    EXPECT_EQ(ShellWords::optionName(u"-delete"_s), u"delete"_s);
}

// "~" and $HOME become the home folder exactly where the shell puts it in; the pattern keeps
// unquoted globs and escapes quoted ones.
TEST(ShellWords, HomeAndGlobsAreExpandedAsTheShellDoes) {
    const QString home = u"/srv/ada"_s;
    const struct {
        QString line;
        QString value;
        QString pattern;
    } cases[] = {
        {u"rm ~/Documents/*"_s, u"/srv/ada/Documents/*"_s, u"/srv/ada/Documents/*"_s},
        {u"rm ~"_s, u"/srv/ada"_s, u"/srv/ada"_s},
        {u"rm $HOME/x"_s, u"/srv/ada/x"_s, u"/srv/ada/x"_s},
        {u"rm \"${HOME}/My Files\"/*"_s, u"/srv/ada/My Files/*"_s, u"/srv/ada/My Files/*"_s},
        {u"rm ~/'*'"_s, u"/srv/ada/*"_s, u"/srv/ada/\\*"_s},
        {u"rm ~/Doc*/x"_s, u"/srv/ada/Doc*/x"_s, u"/srv/ada/Doc*/x"_s},
        // Not expanded: a quoted tilde, a tilde inside a word, another person's, single quotes.
        {u"rm '~'/Documents"_s, u"~/Documents"_s, u"~/Documents"_s},
        {u"rm \"~/Documents\""_s, u"~/Documents"_s, u"~/Documents"_s},
        {u"rm ~'/x'"_s, u"~/x"_s, u"~/x"_s},
        {u"rm a~/x"_s, u"a~/x"_s, u"a~/x"_s},
        {u"rm ~bob/x"_s, u"~bob/x"_s, u"~bob/x"_s},
        {u"rm '$HOME'/x"_s, u"$HOME/x"_s, u"$HOME/x"_s},
        {u"rm $HOMEDIR/x"_s, u"$HOMEDIR/x"_s, u"*/x"_s},
        {u"rm $(ls)"_s, u"$(…)"_s, u"*"_s},
        // After an assignment's "=".
        {u"env D=~/x rm y"_s, u"D=/srv/ada/x"_s, u"D=/srv/ada/x"_s},
    };
    for (const auto &c : cases) {
        const QList<ShellCommand> cmds = ShellWords::commands(c.line, home);
        ASSERT_FALSE(cmds.isEmpty()) << c.line.toStdString();
        // A substitution's own command comes first.
        ASSERT_GE(cmds.last().words.size(), 2) << c.line.toStdString();
        const qh::ShellWord &w = cmds.last().words.at(1);
        EXPECT_EQ(w.value, c.value) << c.line.toStdString();
        EXPECT_EQ(w.pattern, c.pattern) << c.line.toStdString();
    }
    // Without a home the words keep what was written.
    EXPECT_EQ(ShellWords::commands(u"rm ~/x"_s).first().words.at(1).value, u"~/x"_s);
}
