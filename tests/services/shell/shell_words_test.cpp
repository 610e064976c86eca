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
