/*
 * Loads the markdown view through a QML harness, feeds it text, and checks what it built from the
 * outside. Items are looked up by object names such as md_paragraph_1, which join a block's kind
 * to its zero-based place in the answer, so a change of kind or place shows as a change of name.
 * Events are drained after the text is set and before the blocks are read. The later tests turn to
 * height: a figure worked out ahead must equal what a finished view measures, because a deferred
 * row is sized by it before its blocks exist.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextCursor>
#include <QTextDocument>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <atomic>
#include <functional>
#include <QtQml/qqml.h>

#include "features/agent_chat/markdown/agent_markdown_presenter.h"
#include "features/agent_chat/markdown/markdown_heights.h"
#include "features/agent_chat/thread/chat_links.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

// An item without a text document gives an empty string, so a wrong lookup shows up as a failed
// comparison and not as a crash. The item itself must not be null.
QString plainOf(QQuickItem *textEdit) {
    auto *doc = textEdit->property("textDocument").value<QQuickTextDocument *>();
    return doc ? doc->textDocument()->toPlainText() : QString();
}

// A paragraph block is its text.
QQuickItem *textOf(QQuickItem *block) { return block && block->property("textDocument").isValid() ? block : nullptr; }

// Where a character of a TextEdit sits, in window coordinates.
QPoint pointOfChar(QQuickItem *textEdit, int position) {
    // The rectangle comes back in the item's own coordinates and stays empty if the call by name
    // fails. The call goes through the meta-object because the C++ class behind TextEdit is not
    // part of Qt's public API.
    QRectF r;
    QMetaObject::invokeMethod(textEdit, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, position));
    // The rectangle is that of the text cursor, which stands at the character's leading edge. Two
    // pixels to the right put the point on the character itself, so a click at position 0 falls
    // inside the first word and not on its border.
    return textEdit->mapToScene(r.center() + QPointF(2, 0)).toPoint();
}

TEST(AgentMarkdownView, DrawsBlocksAndKeepsTheDelegatesAStreamingAnswerDoesNotChange) {
    test::QmlHarness h;
    QObject *root = h.load("AgentMarkdown.qml", {{"text", "# Title\n\nFirst **bold** line"}, {"width", 400}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    EXPECT_EQ(root->property("blockCount").toInt(), 2);
    auto *heading = h.find<QQuickItem>("md_heading_0");
    auto *paragraph = h.find<QQuickItem>("md_paragraph_1");
    ASSERT_TRUE(heading && paragraph);
    auto *paragraphText = textOf(paragraph);
    ASSERT_NE(paragraphText, nullptr);
    EXPECT_EQ(plainOf(paragraphText), "First bold line");

    // The answer grows: the heading's delegate stays, the paragraph's text grows in place.
    root->setProperty("text", "# Title\n\nFirst **bold** line and more\n\n- item");
    test::drainEvents();
    EXPECT_EQ(root->property("blockCount").toInt(), 3);
    // Pointers taken before the change are compared with those found after it. Equal addresses
    // mean that the same item is still in use, which a check of the text alone would not show.
    EXPECT_EQ(h.find<QQuickItem>("md_heading_0"), heading);
    EXPECT_EQ(h.find<QQuickItem>("md_paragraph_1"), paragraph);
    // Read through the pointer taken before the answer grew, so the new words must have reached
    // the old document.
    EXPECT_EQ(plainOf(paragraphText), "First bold line and more");
    EXPECT_NE(h.find<QQuickItem>("md_unorderedList_2"), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A block whose kind changes inside the answer is made again in its place, the blocks around
// it keep their items and their order, and a shorter answer drops what it no longer has.
TEST(AgentMarkdownView, BlocksKeepTheAnswersOrderAsItChanges) {
    test::QmlHarness h;
    QObject *root = h.load("AgentMarkdown.qml", {{"text", "# Title\n\nmiddle words\n\nlast words"}, {"width", 400}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    auto *heading = h.find<QQuickItem>("md_heading_0");
    auto *last = h.find<QQuickItem>("md_paragraph_2");
    ASSERT_TRUE(heading && last && h.find<QQuickItem>("md_paragraph_1"));

    // The middle block stays second but turns from a paragraph into code. Its name must therefore
    // go from md_paragraph_1 to md_codeBlock_1, while the names on either side stay as they were.
    root->setProperty("text", "# Title\n\n```\ncode\n```\n\nlast words");
    test::drainEvents();
    // Qt Quick does its postponed layout just before a frame is drawn, so the positions and
    // heights below are read only after one.
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(root->property("blockCount").toInt(), 3);
    EXPECT_EQ(h.find<QQuickItem>("md_heading_0"), heading);
    EXPECT_EQ(h.find<QQuickItem>("md_paragraph_2"), last);
    EXPECT_EQ(h.find<QQuickItem>("md_paragraph_1"), nullptr);
    auto *code = h.find<QQuickItem>("md_codeBlock_1");
    ASSERT_NE(code, nullptr);
    // The extra pixel lets blocks touch. If the heading ends at 40, code starting at 40 passes as
    // 40 < 41, while code starting at 39 overlaps and fails as 40 < 40.
    EXPECT_LT(heading->y() + heading->height(), code->y() + 1);
    EXPECT_LT(code->y() + code->height(), last->y() + 1);
    EXPECT_EQ(plainOf(last), "last words");
    // Both heights are copied now, because the next text removes the code block and its item can't
    // be asked afterwards.
    const qreal tall = qobject_cast<QQuickItem *>(root)->height(), codeHeight = code->height();

    root->setProperty("text", "# Title");
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(root->property("blockCount").toInt(), 1);
    EXPECT_EQ(h.find<QQuickItem>("md_paragraph_2"), nullptr);
    // The last paragraph goes as well as the code, so the view must shrink by more than the code's
    // height: from 200 with a code block of 60, it has to end below 140.
    EXPECT_LT(qobject_cast<QQuickItem *>(root)->height(), tall - codeHeight);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(AgentMarkdownView, ATapOpensOnlyWebLinks) {
    test::QmlHarness h;
    QObject *root = h.load("AgentMarkdown.qml", {{"text", "[go](https://docs.example/a) and <a href=\"file:///etc/passwd\">local</a>"},
                                                 {"width", 500}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // A QML singleton exists once per engine. Asking the harness's engine gives the very object
    // the view calls, so the opener set below is the one a tap reaches.
    auto *links = h.engine().singletonInstance<ChatLinks *>(qmlTypeId("Quarnhold", 1, 0, "ChatLinks"));
    ASSERT_NE(links, nullptr);
    QList<QUrl> opened;
    // The replacement records the address and reports success, so a tap starts no browser.
    links->setOpenerForTesting([&opened](const QUrl &u) { opened << u; return true; });
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    auto *paragraph = h.find<QQuickItem>("md_paragraph_0");
    ASSERT_NE(paragraph, nullptr);
    auto *text = textOf(paragraph);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(plainOf(text), "go and local");

    // Position 0 is the "g" of "go", inside the web link.
    test::click(h.window(), pointOfChar(text, 0));
    test::drainEvents();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://docs.example/a")});
    // Counted from zero, "go and local" has its "l" at 7, so 8 lies within the last word.
    test::click(h.window(), pointOfChar(text, 8));  // "local": plain text, nothing to open
    test::drainEvents();
    EXPECT_EQ(opened.size(), 1);
    // This goes to the singleton directly, past the view: the scheme is refused there too, with
    // false returned and the opener left uncalled.
    EXPECT_FALSE(links->open("smb://host/share"));
    EXPECT_EQ(opened.size(), 1);
}

TEST(AgentMarkdownView, CodeBlocksCopyTheirContentAndSayCopiedForTwoSeconds) {
    // Declared ahead of the harness so that the manual clock is in place when the view loads and,
    // as locals are destroyed in reverse order, is still there when the view goes.
    platform::ScopedManualClock clock;
    test::QmlHarness h;
    QObject *root = h.load("AgentMarkdown.qml", {{"text", "```python\nprint('x')\n```\n\n|a|b|\n|-|-|\n|1|"}, {"width", 500}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QObject>("code_language")->property("text").toString(), "python");
    // The line break before the closing fence is not part of the code, neither here nor in what is
    // copied.
    EXPECT_EQ(h.find<QObject>("code_text")->property("text").toString(), "print('x')");
    auto *label = h.find<QObject>("code_copy_label");
    EXPECT_EQ(label->property("text").toString(), "Copy");

    test::clickItem(h.find<QQuickItem>("code_copy_button"));
    test::drainEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "print('x')");
    EXPECT_EQ(label->property("text").toString(), "Copied");
    // The first tap is at 0 and the second at 1000 ms. At 2000 ms the label must be back to
    // "Copy"; had the second tap started the two seconds again, it would read "Copied" until 3000.
    clock->advance(std::chrono::milliseconds(1000));
    test::clickItem(h.find<QQuickItem>("code_copy_button"));  // a second tap does not extend the first
    clock->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(label->property("text").toString(), "Copy");

    // The table pads the short body row to the header's two columns.
    EXPECT_NE(h.find<QQuickItem>("md_cell_1_1"), nullptr);
    // The last number in the name is the column, from zero, so this would be a third column that
    // the header doesn't have.
    EXPECT_EQ(h.find<QQuickItem>("md_cell_1_2"), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace

namespace {
TEST(AgentMarkdownView, ShotOfAMixedAnswer) {
    test::QmlHarness h;
    const char *answer = "## Plan\n\nHere is **what** I found on https://x.com/jack/status/1 and `code`:\n\n"
                         "- first *item*\n- second ~~item~~\n\n1. one\n2. two\n\n> a quote\n\n---\n\n"
                         "```js\nconst a = 1;\n```\n\n| Name | Score |\n|---|---|\n| Ann | 3 |\n| Bob |";
    QObject *root = h.load("AgentMarkdown.qml", {{"text", answer}, {"width", 520}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));
    // Heading, paragraph, bullet list, numbered list, quote, rule, code and table make eight. Each
    // list is one block, however many items it has.
    EXPECT_EQ(root->property("blockCount").toInt(), 8);
    // The picture is written only when the variable names a folder; otherwise the test just counts
    // the blocks.
    if (const QByteArray dir = qgetenv("QH_SHOT_DIR"); !dir.isEmpty()) h.savePng(QString::fromLocal8Bit(dir) + "/markdown.png");
}
} // namespace

// Each run's style reaches the paragraph's document: weight, link, code font and wash.
TEST(AgentMarkdownView, WritesEachRunsStyleIntoTheDocument) {
    test::QmlHarness h;
    QObject *root = h.load("AgentMarkdown.qml", {{"text", "a **bold** [go](https://docs.example/a) `code`"}, {"width", 500}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    auto *paragraph = h.find<QQuickItem>("md_paragraph_0");
    ASSERT_NE(paragraph, nullptr);
    auto *text = textOf(paragraph);
    ASSERT_NE(text, nullptr);
    QTextDocument *doc = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    ASSERT_EQ(doc->toPlainText(), "a bold go code");
    // QTextCursor reports the format of the character before it, so the cursor is set one further
    // on to read the character at the given position.
    const auto formatAt = [&](int position) {
        QTextCursor cursor(doc);
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    // In "a bold go code" the words start at 0, 2, 7 and 10. Each check reads the first character
    // of its word, and the plain "a" shows that bold and wash don't spread to their neighbours.
    EXPECT_LT(formatAt(0).fontWeight(), QFont::DemiBold);
    EXPECT_GE(formatAt(2).fontWeight(), QFont::DemiBold);
    EXPECT_FALSE(formatAt(2).isAnchor());
    EXPECT_TRUE(formatAt(7).isAnchor());
    EXPECT_EQ(formatAt(7).anchorHref(), "https://docs.example/a");
    EXPECT_FALSE(formatAt(10).fontFamilies().toStringList().isEmpty());
    EXPECT_TRUE(formatAt(10).background().style() != Qt::NoBrush);
    EXPECT_TRUE(formatAt(0).background().style() == Qt::NoBrush);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

namespace {

// Holds no table, since a table would make answerHeight return -1. The long title, paragraph, list
// item and quote bring wrapping into the sum, and the empty fence covers code with no lines. Its
// second block is a paragraph, the md_paragraph_1 that the deferred row test looks for.
const char *const kEveryKind =
    "# A title that is long enough to wrap at the narrow width of a side pane\n\n"
    "Some **bold** words, a [link](https://docs.example/a), `inline code` and *italics* in a paragraph that goes on "
    "for a while so that it wraps over more than one line at every width tried here.\n\n"
    "### A smaller heading\n\n- first item\n- a second item with `code` that is long enough to wrap once or twice at "
    "the narrow width\n\n1. one\n2. two\n3. three\n\n> a quoted line that is also long enough to wrap at the narrow width "
    "of the pane\n\n---\n\n```python\ndef water(bed):\n    for row in bed.rows:\n        row.pour(2)\n```\n\n"
    "```\n```\n\nThe last words.";

} // namespace

// The height told before an answer is made is the height it has once made, for every kind of
// block a thread can defer, at any width; a table, or an answer drawn a part at a time, is not told.
TEST(AnswerHeights, TellTheHeightAnAnswerHasOnceMade) {
    test::QmlHarness h;
    // Nothing reads this small view again. It is loaded for its engine, which the height teller
    // below borrows by pointer, so the harness has to outlive it.
    ASSERT_NE(h.load("AgentMarkdown.qml", {{"text", "x"}, {"width", 10}}), nullptr) << h.errors().join('\n').toStdString();
    MarkdownHeights heights(&h.engine());
    const QColor color(Qt::white);
    // The widths include a fractional one, 517.5, where rounding in only one of the two
    // calculations could show as a difference.
    const struct {
        const char *text;
        double width;
    } cases[] = {
        {kEveryKind, 240}, {kEveryKind, 517.5}, {kEveryKind, 720}, {"Just one line.", 400}, {"## Only a heading", 300},
        {"- a\n- b\n\n```\nx\ny\n```", 360},
    };
    for (const auto &c : cases) {
        // A new harness for each case keeps one view's layout out of the next, while the same
        // height teller serves them all, so anything it wrongly carried over from an earlier case
        // would show here.
        test::QmlHarness made;
        // Font size and colour must match those passed to answerHeight below, or two different
        // answers would be compared.
        QObject *root = made.load("AgentMarkdown.qml", {{"text", c.text}, {"width", c.width}, {"fontSize", 14}, {"color", color}});
        ASSERT_NE(root, nullptr) << made.errors().join('\n').toStdString();
        const double told = heights.answerHeight(QString::fromUtf8(c.text), c.width, 14, color);
        // Two zeros would pass the equality check that follows, so the told height must also be
        // above zero.
        EXPECT_GT(told, 0) << c.text;
        // Compared exactly, without tolerance: a row sized by the told height would move by any
        // difference once its blocks are made.
        EXPECT_EQ(told, root->property("height").toDouble()) << "width " << c.width << ": " << c.text;
    }
    // The return of -1 means "can't be told". The three cases are a table, a text ten characters
    // over kPartChars, and a width of zero.
    EXPECT_EQ(heights.answerHeight("| a | b |\n|---|---|\n| 1 | 2 |", 400, 14, color), -1);
    EXPECT_EQ(heights.answerHeight(QString(AgentMarkdownPresenter::kPartChars + 10, u'x'), 400, 14, color), -1);
    EXPECT_EQ(heights.answerHeight("words", 0, 14, color), -1);
}

// An answer row made as the thread scrolls stands at its final height at once, before any of
// its blocks, which come in the frames after, one row's a frame; a row whose height cannot be
// told is made whole.
TEST(AnswerHeights, ADeferredAnswerRowKeepsItsHeightWhenItsBlocksLand) {
    test::QmlHarness h;
    ASSERT_NE(h.load("AgentMarkdown.qml", {{"text", "x"}, {"width", 600}}), nullptr) << h.errors().join('\n').toStdString();
    QQmlComponent component(&h.engine());
    component.setData("import QtQuick\nimport Quarnhold\nAgentAnswerTextRow {}", QUrl());
    // Made in the window, as the thread's list makes its rows.
    const auto make = [&](const QString &text, bool deferred) {
        // Creation is split in two so that the row has its properties and its place in the window
        // before it completes. With a plain create() it would complete without either, and
        // deferMarkdown would be set too late to count.
        auto *row = qobject_cast<QQuickItem *>(component.beginCreate(h.engine().rootContext()));
        // An ASSERT can't be used in a lambda that returns a value, so a failure is recorded here
        // and a null pointer handed back for the caller to check.
        EXPECT_NE(row, nullptr) << component.errorString().toStdString();
        if (!row) return std::unique_ptr<QQuickItem>();
        component.setInitialProperties(row, {{"text", text}, {"width", 520}, {"sentAtMs", 1.76e12}, {"deferMarkdown", deferred}});
        row->setParentItem(h.window()->contentItem());
        component.completeCreate();
        // setParentItem sets only the visual parent. The unique_ptr owns the row and deletes it
        // before the harness and its window go.
        return std::unique_ptr<QQuickItem>(row);
    };
    // Walks down from one row instead of searching the whole harness, because several rows hold
    // blocks of the same name. It is a std::function so that the lambda can call itself.
    const std::function<bool(QQuickItem *)> hasBlocks = [&](QQuickItem *item) {
        if (item->objectName() == u"md_paragraph_1") return true;
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.begin(), children.end(), hasBlocks);
    };
    // The row made at once is the yardstick: its height is what the deferred rows must have before
    // and after their blocks land.
    const auto whole = make(kEveryKind, false);
    ASSERT_TRUE(whole && hasBlocks(whole.get()));
    // Each row's turn follows a frame's synchronisation: never more rows made than frames.
    std::atomic<int> syncs{0};
    // With a threaded render loop this signal comes from the render thread. The direct connection
    // counts it there and then, where a queued one would lag behind the frames, and the counter is
    // atomic because this thread reads it.
    QObject::connect(h.window(), &QQuickWindow::afterSynchronizing, h.window(), [&] { ++syncs; }, Qt::DirectConnection);
    std::vector<std::unique_ptr<QQuickItem>> deferred;
    for (int i = 0; i < 3; ++i) deferred.push_back(make(kEveryKind, true));
    for (const auto &row : deferred) {
        ASSERT_TRUE(row);
        // No frame has been waited for since the rows were made, so this sees them as they first
        // stand.
        EXPECT_FALSE(hasBlocks(row.get())) << "deferred, the blocks are made after the row";
        EXPECT_EQ(row->height(), whole->height());
    }
    int landed = 0;
    // Thirty frames are a ceiling, not a wait: the loop ends as soon as all three rows have their
    // blocks. After each frame the rows filled so far are held against the frames counted.
    for (int frame = 0; frame < 30 && landed < 3; ++frame) {
        ASSERT_TRUE(h.waitForFrames(1));
        landed = int(std::count_if(deferred.begin(), deferred.end(), [&](const auto &row) { return hasBlocks(row.get()); }));
        EXPECT_LE(landed, syncs.load()) << "more rows' blocks made than frames drawn";
    }
    EXPECT_EQ(landed, 3) << "the blocks never came";
    for (const auto &row : deferred) EXPECT_EQ(row->height(), whole->height()) << "the row moved when its blocks landed";
    // Deferral is asked for here as well, but the table's height can't be told. The blocks are
    // looked for with no frame in between, so they must have come with the row.
    const auto table = make("A table:\n\nSome words\n\n| a | b |\n|---|---|\n| 1 | 2 |", true);
    EXPECT_TRUE(table && hasBlocks(table.get())) << "a row whose height cannot be told is made with its blocks";
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
