/*
 * Checks how output bytes become text lines, and which encoding variables are added to a child's
 * environment.
 */
#include <gtest/gtest.h>

#include "services/shell/shell_output_lines.h"

using qh::ShellOutputLines;
using namespace Qt::StringLiterals;

namespace {
QStringList linesOf(const QList<QByteArray> &chunks) {
    ShellOutputLines lines;
    QStringList out;
    for (const QByteArray &c : chunks) out << lines.push(c);
    // `push` hands back finished lines only; without `finish` the unterminated "c" below would be
    // lost.
    if (const auto last = lines.finish()) out << *last;
    return out;
}
} // namespace

TEST(ShellOutputLines, CutsAtEveryKindOfLineBreak) {
    EXPECT_EQ(linesOf({"a\nb\r\nc"}), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // A break split between chunks is still one break, with no empty line between a and b.
    EXPECT_EQ(linesOf({"a\r", "\nb\n"}), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(linesOf({"a\n\nb\n"}), (QStringList{u"a"_s, QString(), u"b"_s}));
    EXPECT_EQ(linesOf({"10%\r20%\r30%\n"}), (QStringList{u"10%"_s, u"20%"_s, u"30%"_s}));
    // The two bytes of é arrive separately, so decoding must wait for the second.
    EXPECT_EQ(linesOf({"\xc3", "\xa9t\xc3\xa9\n"}), QStringList{u"\u00e9t\u00e9"_s});
    EXPECT_EQ(linesOf({"ok\nbad\xff!\nok2"}), (QStringList{u"ok"_s, u"bad\ufffd!"_s, u"ok2"_s}));
}

TEST(ShellOutputLines, ChildTextEnvironmentAddsOnlyWhatIsMissing) {
    QProcessEnvironment env;
    auto add = qh::childTextEnvironment(env);
    EXPECT_EQ(add.value(u"PYTHONUTF8"_s), u"1"_s);
    EXPECT_EQ(add.value(u"PYTHONIOENCODING"_s), u"utf-8"_s);
    // A differently cased name counts as set, even to 0; an empty value counts as missing.
    env.insert(u"PythonUtf8"_s, u"0"_s);
    env.insert(u"PYTHONIOENCODING"_s, QString());
    add = qh::childTextEnvironment(env);
    EXPECT_FALSE(add.contains(u"PYTHONUTF8"_s));
    EXPECT_EQ(add.value(u"PYTHONIOENCODING"_s), u"utf-8"_s);
}
