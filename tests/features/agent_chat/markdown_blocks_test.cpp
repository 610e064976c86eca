/*
 * Checks the block side of chat Markdown, from raw text to what is drawn. parseMarkdownBlocks
 * splits the text line by line into MdBlock values, render turns those into styled rows and texts,
 * MarkdownCache keeps finished renderings, and AgentMarkdownPresenter draws a long answer in
 * parts. The cache is one shared instance that carries its entries from test to test, so its tests
 * use texts of their own and compare sizes with an earlier reading or with the limit. The helpers
 * at the top build the expected blocks.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/markdown/markdown_cache.h"
#include "features/agent_chat/markdown/agent_markdown_presenter.h"

using namespace qh;

namespace qh {
// googletest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of MdBlock; in the unnamed namespace below it would not be found. An absent meta prints as none
// and an empty one as a pair of quotes, which keeps the two apart in a failure message.
void PrintTo(const MdBlock &b, std::ostream *os) {
    *os << "{kind " << int(b.kind) << ", level " << b.level << ", content \"" << b.content.toStdString() << "\", items ["
        << b.items.join(" | ").toStdString() << "], meta " << (b.meta ? "\"" + b.meta->toStdString() + "\"" : "none") << "}";
}
} // namespace qh

namespace {

using Blocks = QList<MdBlock>;

// Leaves meta as MdBlock::of sets it, so code blocks go through codeOf instead.
MdBlock mdOf(MdType kind, QString content = {}, QStringList items = {}, int level = 1) {
    MdBlock b = MdBlock::of(kind, std::move(content), level);
    b.items = std::move(items);
    return b;
}
// Sets meta even when the fence names no language, so the expected block differs from one whose
// meta is absent.
MdBlock codeOf(QString content, QString meta) {
    MdBlock b = MdBlock::of(MdType::codeBlock, std::move(content));
    b.meta = std::move(meta);
    return b;
}
// A table is stored flat: one item per row, the header first, with the cells joined by
// CellSeparator. Rows may differ in length, because the parser keeps them as written and they are
// fitted to the header later, in render.
MdBlock tableOf(std::initializer_list<QStringList> rows) {
    MdBlock b = MdBlock::of(MdType::table);
    for (const QStringList &r : rows) b.items.append(r.join(MdBlock::CellSeparator));
    return b;
}

Blocks parse(const QString &text) { return AgentChatUIElements::parseMarkdownBlocks(text); }

// Both ends are stripped and the space between x and y stays. The zero-width space U+200B is a
// format character and not white space here, so it survives at either end.
TEST(ChatTrimText, RemovesTheChatWhiteSpaceIncludingTheByteOrderMarkButNotOtherFormatCharacters) {
    EXPECT_EQ(ChatTrim::trim(QString::fromUtf16(u"\uFEFF\u0085 \u3000x y\u2029\u00A0\t")), "x y");
    EXPECT_EQ(ChatTrim::trim(QString::fromUtf16(u"\u200Bx\u200B")), QString::fromUtf16(u"\u200Bx\u200B"));
    EXPECT_EQ(ChatTrim::left(QStringLiteral("  a  ")), "a  ");
    // The trailing carriage return goes too, which matters for text with CRLF line ends.
    EXPECT_EQ(ChatTrim::right(QStringLiteral("  a \r")), "  a");
}

// The name is printed when a row fails, since the text itself is often several lines long.
struct BlockCase {
    const char *name;
    const char *text;
    Blocks want;
};

// A line goes to the first rule it fits, and text or items gathered so far are flushed when
// another kind of block begins. In "- a\ntext\n- b" the text line ends the first list, so b opens
// a second one, while a blank line in the same place would have kept a single list.
TEST(MarkdownBlocks, ParsesEachLineByTheFirstRuleThatApplies) {
    const BlockCase cases[] = {
        {"two text lines keep their break", "one\ntwo", {mdOf(MdType::paragraph, "one\ntwo")}},
        {"numbers are renumbered, one list", "1. a\n3. b", {mdOf(MdType::orderedList, {}, {"a", "b"})}},
        {"a bullet splits a numbered list",
         "1. a\n- b\n2. c",
         {mdOf(MdType::orderedList, {}, {"a"}), mdOf(MdType::unorderedList, {}, {"b"}), mdOf(MdType::orderedList, {}, {"c"})}},
        {"a blank line keeps one list", "- a\n\n- b", {mdOf(MdType::unorderedList, {}, {"a", "b"})}},
        {"a text line splits the list; it is flushed before the new list starts",
         "- a\ntext\n- b",
         {mdOf(MdType::unorderedList, {}, {"a"}), mdOf(MdType::paragraph, "text"), mdOf(MdType::unorderedList, {}, {"b"})}},
        {"an intro line stays above its list", "Items:\n- a", {mdOf(MdType::paragraph, "Items:"), mdOf(MdType::unorderedList, {}, {"a"})}},
        {"nesting is flattened", "- a\n  - b", {mdOf(MdType::unorderedList, {}, {"a", "b"})}},
        {"an indented fence is code inside a block",
         "```js\nx\n  ```\ny\n```\nafter",
         {codeOf("x\n  ```\ny", "js"), mdOf(MdType::paragraph, "after")}},
        {"four backticks give a language of one", "````\nx\n```", {codeOf("x", "`")}},
        {"an opening fence on the last line yields nothing", "text\n```py", {mdOf(MdType::paragraph, "text")}},
        {"an unclosed fence runs to the end", "```\na\nb", {codeOf("a\nb", "")}},
        {"dashes under text are a rule", "Title\n---", {mdOf(MdType::paragraph, "Title"), mdOf(MdType::horizontalRule)}},
        {"mixed rule characters", " -*_ ", {mdOf(MdType::horizontalRule)}},
        {"three hashes make a level-3 heading", "### Three ", {mdOf(MdType::heading, "Three", {}, 3)}},
        {"seven hashes are text", "####### x", {mdOf(MdType::paragraph, "####### x")}},
        {"a hash glued to a word is text", "#tag", {mdOf(MdType::paragraph, "#tag")}},
        {"an indented heading is text", " # x", {mdOf(MdType::paragraph, "# x")}},
        {"quotes gather; a bare > is an empty line",
         "> a\n>\n  > b",
         {mdOf(MdType::blockquote, {}, {"a", "", "b"})}},
        {"quote without a space is text", ">x", {mdOf(MdType::paragraph, ">x")}},
        {"pending text starts a new quote", "> a\nt\n> b",
         {mdOf(MdType::blockquote, {}, {"a"}), mdOf(MdType::paragraph, "t"), mdOf(MdType::blockquote, {}, {"b"})}},
        {"a table with only its header", "|a|b|\n|---|:-:|", {tableOf({{"a", "b"}})}},
        {"rows are cells between pipes, trimmed",
         "| a | b |\n|---|---|\n| 1 || 3 |\n|x|",
         {tableOf({{"a", "b"}, {"1", "", "3"}, {"x"}})}},
        {"two rows without a separator are text", "|a|b|\n|c|d|", {mdOf(MdType::paragraph, "|a|b|\n|c|d|")}},
        {"a separator in the body ends the table and is read again",
         "|a|\n|-|\n|b|\n|-|\n|c|",
         {tableOf({{"a"}, {"b"}}), mdOf(MdType::paragraph, "|-|\n|c|")}},
        {"a table flushes pending text", "intro\n|a|\n|-|",
         {mdOf(MdType::paragraph, "intro"), tableOf({{"a"}})}},
        {"CRLF: headings and items fall through, rules match",
         "# H\r\n- item\r\n1. n\r\n---\r\n",
         {mdOf(MdType::paragraph, "# H\r\n- item\r\n1. n"), mdOf(MdType::horizontalRule)}},
        {"blank text", " \n\t\n", {}},
    };
    for (const BlockCase &c : cases) EXPECT_EQ(parse(QString::fromUtf8(c.text)), c.want) << c.name;
}

// A paragraph counts as a draft marker up to 120 characters: "post draft" is 10, so 110 more pass
// and 111 fail. A heading has no such limit, as the one with 200 extra characters shows, and a
// list is not a marker whatever it says.
TEST(MarkdownBlocks, DraftMarkersAndDiffFences) {
    EXPECT_TRUE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "**Post draft:**")));
    EXPECT_TRUE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::heading, "POST DRAFT " + QString(200, u'x'))));
    EXPECT_TRUE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "post draft" + QString(110, u'x'))));
    EXPECT_FALSE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "post draft" + QString(111, u'x'))));
    EXPECT_FALSE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::unorderedList, "POST DRAFT", {"POST DRAFT"})));
    EXPECT_FALSE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "post_draft")));

    // The language is trimmed and compared without regard to case.
    for (const char *lang : {"diff", " Patch ", "UDIFF"}) EXPECT_TRUE(AgentChatUIElements::isDiffFence(codeOf("x", lang))) << lang;
    // A named language settles the matter: the same diff text passes without a language and fails
    // under "python".
    EXPECT_FALSE(AgentChatUIElements::isDiffFence(codeOf("--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y", "python")));
    EXPECT_TRUE(AgentChatUIElements::isDiffFence(codeOf("--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y", ""))) << "no language: by content";
    EXPECT_FALSE(AgentChatUIElements::isDiffFence(codeOf("print(1)", "")));
}

// The marker paragraph yields no block, which leaves the table at index 0 and the list at index 1.
TEST(MarkdownBlocks, RenderingDropsDraftMarkersAndFitsTableRowsToTheHeader) {
    const MarkdownRendering r = AgentChatUIElements::render(
        parse("**POST DRAFT**\n\n|a|b|\n|-|-|\n|1|2|3|\n|only|\n\n- **x**"));
    ASSERT_EQ(r.blocks.size(), 2);
    const RenderedBlock &table = r.blocks[0];
    ASSERT_EQ(table.rows.size(), 3);
    // The header sets the width: "|1|2|3|" loses its third cell and "|only|" gains a second.
    for (const auto &row : table.rows) EXPECT_EQ(row.size(), 2);
    EXPECT_EQ(table.rows[1][1].first().text, "2");
    // The added cell holds a span of its own, so code that reads the first span of a cell needs no
    // special case for short rows.
    EXPECT_EQ(table.rows[2][1].first().text, "");
    const RenderedBlock &list = r.blocks[1];
    ASSERT_EQ(list.texts.size(), 1);
    EXPECT_EQ(list.texts[0].first().text, "x");
    EXPECT_EQ(list.texts[0].first().weight, 700);
}

TEST(MarkdownCacheTest, KeysBySizeColourAndTextAndEvictsInInsertionOrder) {
    MarkdownCache &cache = MarkdownCache::instance();
    // The key is the size with one decimal, the colour as a decimal ARGB number and the text.
    // Opaque red is 0xFFFF0000, which is 4294901760.
    EXPECT_EQ(MarkdownCache::keyFor("hi", 15.0, QColor(0xFF, 0, 0)), "15.0|4294901760|hi");
    EXPECT_EQ(MarkdownCache::keyFor("hi", std::nullopt, std::nullopt), "null|null|hi");

    const qsizetype before = cache.size();
    // Blank text gives a null pointer and takes no place in the cache, so callers have to expect
    // null.
    EXPECT_EQ(cache.build(" \n ", 15, std::nullopt), nullptr);
    EXPECT_EQ(cache.size(), before);

    // A lone draft marker is an empty rendering, and it is cached.
    const auto marker = cache.build("**POST DRAFT** evict-test", 15, std::nullopt);
    // Not null, unlike blank text: a rendering without blocks is still a result.
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->blocks.isEmpty());
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor("**POST DRAFT** evict-test", 15, std::nullopt)));

    const auto first = cache.build("evict-0", 15, std::nullopt);
    EXPECT_EQ(cache.build("evict-0", 15, std::nullopt), first);  // a hit is the same rendering
    EXPECT_NE(cache.build("evict-0", 16, std::nullopt), first);  // another size is another entry
    // Adds 46 entries to the two for evict-0, which makes 48. The cache is then full with evict-0
    // at size 15 as its oldest entry, so everything stored before this test's evict texts has been
    // pushed out.
    for (int i = 1; i < 47; ++i) cache.build(QStringLiteral("evict-%1").arg(i), 15, std::nullopt);
    EXPECT_EQ(cache.size(), MarkdownCache::Capacity);
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor("evict-0", 15, std::nullopt)));
    // Eviction goes by time of insertion and not by last use, so this hit does not save the entry
    // when evict-47 comes in.
    cache.build("evict-0", 15, std::nullopt);  // a hit does not refresh its age
    cache.build("evict-47", 15, std::nullopt);
    EXPECT_FALSE(cache.contains(MarkdownCache::keyFor("evict-0", 15, std::nullopt)));
    // Stored right after the evicted entry, and so the next to go.
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor("evict-0", 16, std::nullopt)));
    EXPECT_EQ(cache.size(), MarkdownCache::Capacity);
}

// The cache holds a bounded amount of text: the snapshots of a long answer streaming in evict
// each other, and a text over the whole budget is rendered but not kept.
TEST(MarkdownCacheTest, LongTextsStayWithinTheBudget) {
    MarkdownCache &cache = MarkdownCache::instance();
    // Each text is a third of the budget plus one digit, so four of them cannot fit together and
    // the first has to give way.
    const QString part = QString(MarkdownCache::CharBudget / 3, QLatin1Char('y'));
    for (int i = 0; i < 4; ++i) ASSERT_NE(cache.build(part + QString::number(i), 15, std::nullopt), nullptr);
    EXPECT_FALSE(cache.contains(MarkdownCache::keyFor(part + "0", 15, std::nullopt)));
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor(part + "3", 15, std::nullopt)));
    // One character over the budget. It must still be rendered for the caller, but storing it
    // would mean pushing out everything else, so the last part is expected to be there afterwards.
    const QString whole = QString(MarkdownCache::CharBudget + 1, QLatin1Char('z'));
    EXPECT_NE(cache.build(whole, 15, std::nullopt), nullptr);
    EXPECT_FALSE(cache.contains(MarkdownCache::keyFor(whole, 15, std::nullopt)));
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor(part + "3", 15, std::nullopt)));
}

// Where a long answer's drawn part ends: at a blank line, else a line break, else the limit,
// never inside a surrogate pair.
TEST(AgentMarkdownPresenterTest, ALongAnswerIsCutBetweenBlocks) {
    // The break itself is left out of the shown part: with a limit of 25 the cut falls at the
    // blank line after 15 characters. In the last row the pair takes positions 19 and 20, so a cut
    // at 20 would split it and 19 characters are shown.
    const struct {
        const char *name;
        QString text;
        qsizetype limit;
        QString shown;
    } cases[] = {
        {"short enough", "one\n\ntwo", 20, "one\n\ntwo"},
        {"at the blank line", "first paragraph\n\nsecond paragraph", 25, "first paragraph"},
        {"at a line break", "line one is here\nline two", 20, "line one is here"},
        {"no break at all", QString(30, u'x'), 20, QString(20, u'x')},
        {"a pair at the cut", QString(19, u'x') + QStringLiteral("🍮") + QString(9, u'x'), 20, QString(19, u'x')},
    };
    for (const auto &c : cases) EXPECT_EQ(AgentMarkdownPresenter::shownPart(c.text, c.limit), c.shown) << c.name;
}

// A reply of megabytes makes blocks for its first part only; more streaming past that part
// leaves the drawn blocks alone, and Show more draws the next part.
TEST(AgentMarkdownPresenterTest, AHugeAnswerIsDrawnAPartAtATime) {
    QString text;
    // One section is about 64 characters and three blocks: a heading, a paragraph and a list.
    for (int n = 0; text.size() < 2'000'000; ++n) text += QStringLiteral("## Part %1\n\nSome words about part %1.\n\n- a point\n- another\n\n").arg(n);
    AgentMarkdownPresenter presenter;
    presenter.setText(text.left(1'000'000));
    const int first = presenter.blocks()->rowCount();
    EXPECT_GT(first, 100);
    // The whole million characters would make more than 40,000 blocks, so a count below 3000 shows
    // that just the first part was parsed into rows.
    EXPECT_LT(first, 3000);
    EXPECT_GT(presenter.hiddenChars(), 900'000);
    EXPECT_EQ(presenter.moreLabel(), QStringLiteral("Show more (%1 KB left)").arg(qRound(presenter.hiddenChars() / 1024.0)));

    // Measured in characters of the source text. The longer text begins with the same million
    // characters, so this number should still hold after the next setText.
    const qsizetype drawn = 1'000'000 - presenter.hiddenChars();
    int resets = 0;
    // Resets and inserted rows are counted together, since either would make the view rebuild or
    // grow while the reader looks at it.
    QObject::connect(presenter.blocks(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(presenter.blocks(), &QAbstractItemModel::rowsInserted, [&] { ++resets; });
    presenter.setText(text);
    EXPECT_EQ(resets, 0) << "the drawn part did not change";
    EXPECT_EQ(presenter.hiddenChars(), text.size() - drawn);
    // The hidden rest has passed 1048576 characters, so the label changes from whole KB to MB with
    // one decimal.
    EXPECT_EQ(presenter.moreLabel(), QStringLiteral("Show more (%1 MB left)").arg(presenter.hiddenChars() / 1048576.0, 0, 'f', 1));

    presenter.showMore();
    EXPECT_GT(presenter.blocks()->rowCount(), first);
    // More than one part is drawn by now, so less is hidden than after the first part alone.
    EXPECT_LT(presenter.hiddenChars(), text.size() - AgentMarkdownPresenter::kPartChars);

    // A text that does not continue the old one starts afresh: the extra part opened by showMore
    // does not carry over, and with nothing hidden the label is empty.
    presenter.setText(QStringLiteral("A short reply."));
    EXPECT_EQ(presenter.hiddenChars(), 0);
    EXPECT_EQ(presenter.moreLabel(), QString());
    EXPECT_EQ(presenter.blocks()->rowCount(), 1);
}

} // namespace
