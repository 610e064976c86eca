#include <gtest/gtest.h>

#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/markdown/markdown_cache.h"

using namespace qh;

namespace qh {
void PrintTo(const MdBlock &b, std::ostream *os) {
    *os << "{kind " << int(b.kind) << ", level " << b.level << ", content \"" << b.content.toStdString() << "\", items ["
        << b.items.join(" | ").toStdString() << "], meta " << (b.meta ? "\"" + b.meta->toStdString() + "\"" : "none") << "}";
}
} // namespace qh

namespace {

using Blocks = QList<MdBlock>;

MdBlock mdOf(MdType kind, QString content = {}, QStringList items = {}, int level = 1) {
    MdBlock b = MdBlock::of(kind, std::move(content), level);
    b.items = std::move(items);
    return b;
}
MdBlock codeOf(QString content, QString meta) {
    MdBlock b = MdBlock::of(MdType::codeBlock, std::move(content));
    b.meta = std::move(meta);
    return b;
}
MdBlock tableOf(std::initializer_list<QStringList> rows) {
    MdBlock b = MdBlock::of(MdType::table);
    for (const QStringList &r : rows) b.items.append(r.join(MdBlock::CellSeparator));
    return b;
}

Blocks parse(const QString &text) { return AgentChatUIElements::parseMarkdownBlocks(text); }

TEST(ChatTrimText, RemovesTheChatWhiteSpaceIncludingTheByteOrderMarkButNotOtherFormatCharacters) {
    EXPECT_EQ(ChatTrim::trim(QString::fromUtf16(u"\uFEFF\u0085 \u3000x y\u2029\u00A0\t")), "x y");
    EXPECT_EQ(ChatTrim::trim(QString::fromUtf16(u"\u200Bx\u200B")), QString::fromUtf16(u"\u200Bx\u200B"));
    EXPECT_EQ(ChatTrim::left(QStringLiteral("  a  ")), "a  ");
    EXPECT_EQ(ChatTrim::right(QStringLiteral("  a \r")), "  a");
}

struct BlockCase {
    const char *name;
    const char *text;
    Blocks want;
};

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

TEST(MarkdownBlocks, DraftMarkersAndDiffFences) {
    EXPECT_TRUE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "**Post draft:**")));
    EXPECT_TRUE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::heading, "POST DRAFT " + QString(200, u'x'))));
    EXPECT_TRUE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "post draft" + QString(110, u'x'))));
    EXPECT_FALSE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "post draft" + QString(111, u'x'))));
    EXPECT_FALSE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::unorderedList, "POST DRAFT", {"POST DRAFT"})));
    EXPECT_FALSE(AgentChatUIElements::isDraftMarkerBlock(mdOf(MdType::paragraph, "post_draft")));

    for (const char *lang : {"diff", " Patch ", "UDIFF"}) EXPECT_TRUE(AgentChatUIElements::isDiffFence(codeOf("x", lang))) << lang;
    EXPECT_FALSE(AgentChatUIElements::isDiffFence(codeOf("--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y", "python")));
    EXPECT_TRUE(AgentChatUIElements::isDiffFence(codeOf("--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y", ""))) << "no language: by content";
    EXPECT_FALSE(AgentChatUIElements::isDiffFence(codeOf("print(1)", "")));
}

TEST(MarkdownBlocks, RenderingDropsDraftMarkersAndFitsTableRowsToTheHeader) {
    const MarkdownRendering r = AgentChatUIElements::render(
        parse("**POST DRAFT**\n\n|a|b|\n|-|-|\n|1|2|3|\n|only|\n\n- **x**"));
    ASSERT_EQ(r.blocks.size(), 2);
    const RenderedBlock &table = r.blocks[0];
    ASSERT_EQ(table.rows.size(), 3);
    for (const auto &row : table.rows) EXPECT_EQ(row.size(), 2);
    EXPECT_EQ(table.rows[1][1].first().text, "2");
    EXPECT_EQ(table.rows[2][1].first().text, "");
    const RenderedBlock &list = r.blocks[1];
    ASSERT_EQ(list.texts.size(), 1);
    EXPECT_EQ(list.texts[0].first().text, "x");
    EXPECT_EQ(list.texts[0].first().weight, 700);
}

TEST(MarkdownCacheTest, KeysBySizeColourAndTextAndEvictsInInsertionOrder) {
    MarkdownCache &cache = MarkdownCache::instance();
    EXPECT_EQ(MarkdownCache::keyFor("hi", 15.0, QColor(0xFF, 0, 0)), "15.0|4294901760|hi");
    EXPECT_EQ(MarkdownCache::keyFor("hi", std::nullopt, std::nullopt), "null|null|hi");

    const qsizetype before = cache.size();
    EXPECT_EQ(cache.build(" \n ", 15, std::nullopt), nullptr);
    EXPECT_EQ(cache.size(), before);

    // A lone draft marker is an empty rendering, and it is cached.
    const auto marker = cache.build("**POST DRAFT** evict-test", 15, std::nullopt);
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->blocks.isEmpty());
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor("**POST DRAFT** evict-test", 15, std::nullopt)));

    const auto first = cache.build("evict-0", 15, std::nullopt);
    EXPECT_EQ(cache.build("evict-0", 15, std::nullopt), first);  // a hit is the same rendering
    EXPECT_NE(cache.build("evict-0", 16, std::nullopt), first);  // another size is another entry
    for (int i = 1; i < 47; ++i) cache.build(QStringLiteral("evict-%1").arg(i), 15, std::nullopt);
    EXPECT_EQ(cache.size(), MarkdownCache::Capacity);
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor("evict-0", 15, std::nullopt)));
    cache.build("evict-0", 15, std::nullopt);  // a hit does not refresh its age
    cache.build("evict-47", 15, std::nullopt);
    EXPECT_FALSE(cache.contains(MarkdownCache::keyFor("evict-0", 15, std::nullopt)));
    EXPECT_TRUE(cache.contains(MarkdownCache::keyFor("evict-0", 16, std::nullopt)));
    EXPECT_EQ(cache.size(), MarkdownCache::Capacity);
}

} // namespace
