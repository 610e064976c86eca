/*
 * Checks that markdownToPreview flattens Markdown to a single line: markers go, the words stay and
 * runs of white space shrink to one space. Code keeps its content, links and images keep their
 * label, and escaped characters come out literally.
 */
#include <gtest/gtest.h>

#include "common/markdown_preview.h"

using qh::markdownToPreview;

// Numbers of ordered lists stay while bullets go. Markers inside a word or number survive
// (snake_case_name, 2*3*4), but unpaired ones at a word's edge are removed.
TEST(MarkdownPreview, OneLineOfPlainText) {
    const struct { const char *in, *out; } cases[] = {
        {"**Hello** _world_", "Hello world"},
        {"\\*not italic\\*", "*not italic*"},
        {"# Title\n- item", "Title item"},
        {"1. first\n2. second", "1. first 2. second"},
        {"> quoted\n>> deeper", "quoted deeper"},
        {"```js\nconst x = 1;\n```\nafter", "const x = 1; after"},
        {"![alt text](http://x/y.png \"t\") and [link](http://a.b) and [ref][1]", "alt text and link and ref"},
        {"see <https://example.com/a>", "see https://example.com/a"},
        {"above\n***\nbelow", "above below"},
        {"~~gone~~ but `code` and *it* and __bold__", "gone but code and it and bold"},
        {"snake_case_name stays", "snake_case_name stays"},
        {"2*3*4 = 24", "2*3*4 = 24"},
        {"**unclosed bold", "unclosed bold"},
        {"trailing* star_", "trailing star"},
        {"\\# not heading \\[x\\]", "# not heading [x]"},
        {"  lots   of\t\tspace \n\n ", "lots of space"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(markdownToPreview(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Private-use characters stand in for escapes during the conversion, so one that the text itself
// contains must not be mistaken for a saved escape.
TEST(MarkdownPreview, PrivateUseCharactersBeyondTheEscapesStay) {
    const QString in = QString::fromUtf16(u"\\* and \uE001");
    // One escape saved: U+E000 becomes "*", U+E001 has no saved escape and stays.
    EXPECT_EQ(markdownToPreview(in), QString::fromUtf16(u"* and \uE001"));
}
