/*
 * Runs the real git and diff programs on small files in a temporary folder and feeds their output,
 * along with hand-written fragments, to AgentDiffView. The checks follow a text through detection
 * and path lookup, then parsing into DiffLine entries with old and new numbers, then layout into
 * the rows that are drawn. The RealDiffs tests need git and diff to be installed; the others work
 * on literals alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "features/agent_chat/turn/steps/agent_diff_view.h"

using namespace qh;

namespace {

using Kind = DiffKind;
// Stands for a number a line does not have: an added line has no old number, a removed line no new
// one, a hunk header neither.
constexpr std::nullopt_t none = std::nullopt;

// Returns void because gtest's ASSERT macros leave the function with a bare return. The text is
// flushed when f goes out of scope, so it is on disk before the caller starts a program that reads
// it.
void writeText(const QString &path, const QByteArray &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Returns standard output and ignores the exit code, because diff exits with 1 when the files
// differ. A program that cannot start yields an empty string, which the callers catch by asserting
// that the text contains an expected piece.
QString run(const QString &dir, const QString &program, const QStringList &args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForFinished(30'000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A SQL file whose removed comment starts with "--", and a markdown list whose kept items
// start with "-" and "+" after the context line's own space.
const QByteArray kOldSql = "SELECT 1;\n-- old comment\n--- banner\nSELECT 2;\n";
// Dropping the two comment lines makes git print "--- old comment" and "---- banner". The first
// looks like a file header, so a parser going by the prefix alone would lose it.
const QByteArray kNewSql = "SELECT 1;\nSELECT 2;\n";
const QByteArray kOldMd = "# List\n- one\n+ two\n  indented\nend\n";
const QByteArray kNewMd = "# List\n- one\n+ two\n  indented\nnew end\n";

class RealDiffs : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(RealDiffs, GitDiffKeepsDashCommentsAndSignedContextLines) {
    const QString d = dir.path();
    run(d, "git", {"init", "-q"});
    writeText(d + "/q.sql", kOldSql);
    writeText(d + "/list.md", kOldMd);
    run(d, "git", {"add", "."});
    // The identity is passed on the command line so that the commit works on a machine with no git
    // user configured.
    run(d, "git", {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "one"});
    writeText(d + "/q.sql", kNewSql);
    writeText(d + "/list.md", kNewMd);
    // The files were rewritten after the commit, so the diff compares the index with the working
    // copy. Git lists paths in order, which puts list.md before q.sql, and pathFrom gives the
    // first one.
    const QString text = run(d, "git", {"-c", "core.quotepath=off", "diff", "--no-color"});
    ASSERT_TRUE(text.contains("diff --git a/list.md b/list.md")) << text.toStdString();
    EXPECT_TRUE(AgentDiffView::looksLikeDiff(text));
    EXPECT_EQ(AgentDiffView::pathFrom(text), QString("list.md"));

    // Eleven entries are expected: a header and five lines for list.md, then a header and four
    // lines for q.sql. The "diff --git", "index", "---" and "+++" lines give no entry.
    QList<DiffLine> lines = AgentDiffView::parse(text);
    // The hunk header's text depends on git's function-context guess; the rest is exact.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0].kind, Kind::hunk);
    EXPECT_TRUE(lines[0].text.startsWith("@@ -2,4 +2,4 @@"));
    EXPECT_EQ(lines[6].kind, Kind::hunk);
    EXPECT_TRUE(lines[6].text.startsWith("@@ -1,4 +1,2 @@"));
    // Index 6 goes first; removing index 0 before it would move the second header to 5.
    lines.removeAt(6);
    lines.removeAt(0);
    const QList<DiffLine> expected{
        {Kind::context, "- one", 2, 2},  {Kind::context, "+ two", 3, 3},
        {Kind::context, "  indented", 4, 4},  {Kind::removed, "end", 5, none}, {Kind::added, "new end", none, 5},
        {Kind::context, "SELECT 1;", 1, 1},   {Kind::removed, "-- old comment", 2, none},
        {Kind::removed, "--- banner", 3, none}, {Kind::context, "SELECT 2;", 4, 2},
    };
    // Stops the test on a mismatch, so the loop below cannot index past the end of expected.
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i << " " << lines[i].text.toStdString();
}

TEST_F(RealDiffs, DiffUHeadersAndTheMissingNewlineMarker) {
    const QString d = dir.path();
    // Both files end in the same line without a newline, so diff prints "last" as context followed
    // by its marker. The marker must give no entry.
    writeText(d + "/a", "keep\n-- gone\nlast");
    writeText(d + "/b", "keep\n-- kept\nlast");
    const QString text = run(d, "diff", {"-u", "a", "b"});
    ASSERT_TRUE(text.contains("\\ No newline at end of file")) << text.toStdString();
    EXPECT_TRUE(AgentDiffView::looksLikeDiff(text));
    // Plain diff names the new file "b", without the "b/" prefix git puts before a path, and no
    // path is returned.
    EXPECT_EQ(AgentDiffView::pathFrom(text), std::nullopt);
    const QList<DiffLine> expected{
        {Kind::hunk, "@@ -1,3 +1,3 @@", none, none}, {Kind::context, "keep", 1, 1},
        {Kind::removed, "-- gone", 2, none},          {Kind::added, "-- kept", none, 2},
        {Kind::context, "last", 3, 3},
    };
    EXPECT_EQ(AgentDiffView::parse(text), expected);
}

TEST(AgentDiffParse, HunkCountersAndHeaderlessDiffs) {
    // The counts are left out of this header and the lines end in CRLF. Old starts at 10 and new
    // at 12: the context line takes both, the added line takes new 13 and the removed line old 11.
    EXPECT_EQ(AgentDiffView::parse("@@ -10 +12 @@ fn main()\r\n ctx\r\n+add\r\n-rem\r\n"),
              (QList<DiffLine>{{Kind::hunk, "@@ -10 +12 @@ fn main()", none, none},
                               {Kind::context, "ctx", 10, 12},
                               {Kind::added, "add", none, 13},
                               {Kind::removed, "rem", 11, none}}));
    // Blank lines at the start and end are dropped, while the one between changes stays as an
    // empty context line. Without a hunk header there is nothing to count from, so no line has
    // numbers.
    EXPECT_EQ(AgentDiffView::parse("\n\n+a\n-b\n\n x\n\n  \n"),
              (QList<DiffLine>{{Kind::added, "a", none, none},
                               {Kind::removed, "b", none, none},
                               {Kind::context, "", none, none},
                               {Kind::context, "x", none, none}}));
    // A new file: no old numbers.
    EXPECT_EQ(AgentDiffView::parse("--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n"),
              (QList<DiffLine>{{Kind::hunk, "@@ -0,0 +1,2 @@", none, none},
                               {Kind::added, "a", none, 1},
                               {Kind::added, "b", none, 2}}));
    // Without a header, an indented diff reads as it was detected: signs after spaces count.
    EXPECT_EQ(AgentDiffView::parse("  -b\n  +c\n   same\n"),
              (QList<DiffLine>{{Kind::removed, "b", none, none}, {Kind::added, "c", none, none}, {Kind::context, "same", none, none}}));
    EXPECT_EQ(AgentDiffView::parse("+a\n  -b"), (QList<DiffLine>{{Kind::added, "a", none, none}, {Kind::removed, "b", none, none}}));
    // Indented as a whole (inside a list item): read from the common indentation.
    EXPECT_EQ(AgentDiffView::parse("    @@ -1,2 +1,2 @@\n     same\n    -old\n    +new\n"),
              (QList<DiffLine>{{Kind::hunk, "@@ -1,2 +1,2 @@", none, none},
                               {Kind::context, "same", 1, 1},
                               {Kind::removed, "old", 2, none},
                               {Kind::added, "new", none, 2}}));
}

TEST(AgentDiffParse, DetectionAndPaths) {
    // Detection needs both an added and a removed line, a hunk header or "diff --git". The "+++"
    // and "---" pair does not count as a change, and a bare "@@" inside prose is not enough.
    const std::pair<const char *, bool> cases[] = {
        {"", false},           {"  \n ", false},          {"+a\n+b", false},    {"+++ x\n--- y", false},
        {"+a\n  -b", true},    {"text\n@@ -1 +1 @@", true}, {"x diff --git y", true}, {"a @@ b", false},
    };
    for (const auto &[text, yes] : cases) EXPECT_EQ(AgentDiffView::looksLikeDiff(text), yes) << text;
    EXPECT_EQ(AgentDiffView::pathFrom("+++ b/src/x.cpp\n"), QString("src/x.cpp"));
    // The new side of a deleted file is /dev/null, so there is no path, although the old side
    // names one.
    EXPECT_EQ(AgentDiffView::pathFrom("--- a/x\n+++ /dev/null\n"), std::nullopt);
    EXPECT_EQ(AgentDiffView::pathFrom(" diff --git a/x b/x\n"), std::nullopt);
}

TEST(AgentDiffLayout, HeaderGutterAndFooter) {
    const QList<DiffLine> ctx{{Kind::hunk, "@@ -1 +1 @@", none, none}, {Kind::context, "a\tb", 1, 1}};
    DiffLayout l = AgentDiffView::layout(ctx, std::nullopt, 60);
    EXPECT_FALSE(l.showHeader);
    EXPECT_EQ(l.gutterDigits, 2);
    EXPECT_EQ(l.rows[1].text, "a  b");
    EXPECT_EQ(l.rows[1].sign, " ");
    EXPECT_TRUE(l.rows[0].number.isEmpty());
    EXPECT_TRUE(l.footer.isEmpty());

    EXPECT_TRUE(AgentDiffView::layout({}, QString("p"), 60).showHeader);

    QList<DiffLine> many;
    for (int i = 0; i < 11; ++i) many << DiffLine{Kind::added, "x", none, 995 + i};
    many << DiffLine{Kind::removed, "y", 7, none};
    l = AgentDiffView::layout(many, std::nullopt, 6);
    EXPECT_TRUE(l.showHeader);
    EXPECT_EQ(l.added, 11);
    EXPECT_EQ(l.removed, 1);
    EXPECT_EQ(l.rows.size(), 6);
    EXPECT_EQ(l.gutterDigits, 4);  // 1000 is among the drawn lines
    EXPECT_EQ(l.footer, "\u2026 6 more lines");
    EXPECT_EQ(AgentDiffView::layout(many, std::nullopt, 11).footer, "\u2026 1 more line");
    EXPECT_EQ(AgentDiffView::layout(many, std::nullopt, 12).footer, "");
    // Skipping the eleven added lines leaves the removed one, whose drawn sign is the minus
    // character U+2212 and not the ASCII hyphen of the diff.
    EXPECT_EQ(AgentDiffView::layout(many.mid(11), std::nullopt, 5).rows[0].sign, "\u2212");
    EXPECT_EQ(AgentDiffView::fromVariant(AgentDiffView::toVariant(many)), many);
}

} // namespace
