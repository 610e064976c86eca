/*
 * Checks how a long thread is replayed to the model: the newest messages stay whole, while older
 * ones shrink into a single message placed in front of them. That message quotes the person first
 * and then the replies, each within its own limits. A separate group covers media links, which are
 * written into a message's text so that they survive as plain words.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include "support/json_fixtures.h"
#include "services/agent/loop/turn_replay.h"

using namespace qh;

namespace {

using test::msg;

// Makes alternating user and assistant messages, the user first, with texts m0, m1 and so on. The
// number in a window's first message therefore equals the count of messages dropped before it.
Json numberedJson(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back(msg(i % 2 ? "assistant" : "user", QStringLiteral("m%1").arg(i)));
    return list;
}

QString contentOf(const Json &m) { return fromStd(m.at("content").get<std::string>()); }

} // namespace

TEST(TurnReplay, WindowStartMovesInWholeSteps) {
    // With 41 messages and 20 to keep, 21 are over; rounded down to a whole step that drops 20,
    // leaving 21 plus the condensed one, 22. At 59 still only 20 are dropped, and at 60 it becomes
    // 40. Exactly 40, keep plus step, is replayed whole, and a keep of -1 or a step of 0 turns
    // condensing off.
    const struct {
        int n, keep, step;
        int replayed;     // messages in the result
        int windowFirst;  // number in the first window message's text
    } cases[] = {
        {40, 20, 20, 40, 0}, {41, 20, 20, 22, 20}, {59, 20, 20, 40, 20}, {60, 20, 20, 21, 40},
        {100, -1, 20, 100, 0}, {100, 20, 0, 100, 0},
    };
    for (const auto &c : cases) {
        const Json all = numberedJson(c.n);
        const Json out = TurnReplay::replayedHistory(all, c.keep, c.step);
        // Stops the test on a wrong size, because the lines below index into the result.
        ASSERT_EQ(int(out.size()), c.replayed) << c.n;
        // In these rows a changed size is the sign of condensing. The condensed message then takes
        // index 0 and the window starts at index 1.
        const bool condensed = c.replayed != c.n;
        EXPECT_EQ(contentOf(out[condensed ? 1 : 0]), QStringLiteral("m%1").arg(c.windowFirst)) << c.n;
        if (condensed) {
            EXPECT_TRUE(contentOf(out[0]).startsWith(
                QStringLiteral("EARLIER IN THIS CONVERSATION: %1 earlier messages are not shown in full any more.")
                    .arg(c.windowFirst)));
            EXPECT_EQ(TurnReplay::stableHistoryWindow(all, c.keep, c.step).size(), size_t(c.n - c.windowFirst));
        }
    }
    // Consecutive turns share the condensed message until the thread grows by another step.
    EXPECT_EQ(TurnReplay::replayedHistory(numberedJson(41), 20, 20)[0], TurnReplay::replayedHistory(numberedJson(59), 20, 20)[0]);
}

TEST(TurnReplay, CondensedMessageKeepsTheFirstPersonMessagesAndTheNewestThatFit) {
    Json earlier = Json::array();
    for (int i = 0; i < 20; ++i) {
        // 600 characters each, the index at the front so lines are told apart.
        QString text = QStringLiteral("p%1 ").arg(i, 2, 10, QLatin1Char('0'));
        // Pads each text to exactly 600 characters, the longest that is still quoted without a
        // cut.
        text += QString(600 - text.size(), QLatin1Char('x'));
        earlier.push_back(msg("user", text));
    }
    // The tool message and the blank one are counted in the 22 of the heading but are never
    // quoted.
    earlier.push_back(msg("tool", "ignored"));
    earlier.push_back(msg("user", "   "));
    const QString text = contentOf(TurnReplay::earlierInThisConversation(earlier));
    const QStringList lines = text.split('\n');
    // Heading, lead-in, the first six messages, the gap line and the newest four make 13 lines.
    // The gap line accounts for the rest: 20 - 6 - 4 = 10.
    ASSERT_EQ(lines.size(), 1 + 1 + 6 + 1 + 4);
    EXPECT_EQ(lines[0], "EARLIER IN THIS CONVERSATION: 22 earlier messages are not shown in full any more.");
    EXPECT_EQ(lines[1], "What the person told you then, in their own words. Any rule, fact, name, number or decision in it "
                        "still stands:");
    EXPECT_TRUE(lines[2].startsWith("- p00 "));
    EXPECT_TRUE(lines[7].startsWith("- p05 "));
    EXPECT_EQ(lines[8], "…(10 of their messages from the middle of the conversation are left out here)");
    EXPECT_TRUE(lines[9].startsWith("- p16 "));
    EXPECT_TRUE(lines[12].startsWith("- p19 "));
    EXPECT_FALSE(text.contains("What you said")) << "no replies, no reply block";
}

TEST(TurnReplay, CondensedMessageCutsAndBudgetsReplies) {
    Json earlier = Json::array();
    // Line breaks inside a message collapse to spaces, so each quoted message stays on one line
    // and splitting by line is reliable.
    earlier.push_back(msg("user", "  first   ask\n\nwith  gaps "));
    earlier.push_back(msg("user", QString(700, QLatin1Char('a'))));
    // Each reply repeats a letter of its own, so the first one kept shows how many older ones were
    // dropped.
    for (int i = 0; i < 20; ++i) earlier.push_back(msg("assistant", QString(150, QChar('A' + i))));
    const QStringList lines = contentOf(TurnReplay::earlierInThisConversation(earlier)).split('\n');
    EXPECT_EQ(lines[2], "- first ask with gaps");
    EXPECT_EQ(lines[3], "- " + QString(600, QLatin1Char('a')) + "…");
    // 16 replies of 150 make 2400; the 17th goes over.
    EXPECT_EQ(lines[4], "What you said and did then, in short (oldest first):");
    EXPECT_EQ(lines[5], "…(4 earlier replies left out)");
    // 'A' + 4 is the fifth reply: the newest 16 are kept and the oldest four give way.
    EXPECT_EQ(lines[6], "- " + QString(150, QChar('A' + 4)));
    EXPECT_EQ(lines.size(), 6 + 16);

    // Replies are cut at 160 characters, shorter than the 600 for the person's messages. With no
    // user message, the block for the person's words is left out altogether.
    Json fewReplies = Json::array({msg("assistant", QString(200, QLatin1Char('r')) + " tail")});
    const QStringList few = contentOf(TurnReplay::earlierInThisConversation(fewReplies)).split('\n');
    ASSERT_EQ(few.size(), 3);
    EXPECT_EQ(few[2], "- " + QString(160, QLatin1Char('r')) + "…");
    EXPECT_FALSE(few.join('\n').contains("What the person told you"));
}

TEST(TurnReplay, MediaLinksAreWrittenIntoTheText) {
    // Only the first and last entries can be written out. A local path, a space inside the link,
    // local_only, expired and a number as the link each rule an entry out. In the last one the
    // blank type becomes "file" and the null title "attachment".
    Json media = Json::parse(R"([
        {"url": "https://cdn.example/a.png", "type": "image", "title": "The \"best\"   shot"},
        {"url": "/Users/me/file.png", "type": "image"},
        {"url": "https://cdn.example/has space.png"},
        {"url": "https://cdn.example/local.png", "local_only": true},
        {"url": "https://cdn.example/old.png", "expired": true},
        {"url": 42},
        {"url": " http://cdn.example/b.mp4 ", "type": "  ", "title": null}
    ])");
    // Double quotes inside a title turn into single ones, so they cannot close the quoted title
    // early.
    EXPECT_EQ(TurnReplay::historyContentWithMedia(" Look at these ", true, media),
              "Look at these\n\n[Attached to this message, still available by these links: image \"The 'best' shot\" "
              "https://cdn.example/a.png, file \"attachment\" http://cdn.example/b.mp4]");
    // The flag picks the opening words, "Attached to this message" for true and "Made" for false.
    // Without text there is no blank line in front of the bracket.
    EXPECT_EQ(TurnReplay::historyContentWithMedia("", false, media),
              "[Made image \"The 'best' shot\" https://cdn.example/a.png, file \"attachment\" http://cdn.example/b.mp4]");
    EXPECT_EQ(TurnReplay::historyContentWithMedia("  hi ", true, Json::array()), "hi");

    Json many = Json::array();
    for (int i = 0; i < 13; ++i)
        many.push_back(Json{{"url", toStd(QStringLiteral("https://x/%1").arg(i))}, {"title", std::string(100, 't')}});
    const QString out = TurnReplay::historyContentWithMedia("", true, many);
    // Twelve of the 13 links are written, numbers 0 to 11, so the closing bracket follows the
    // twelfth directly.
    EXPECT_TRUE(out.contains("https://x/11]"));
    EXPECT_FALSE(out.contains("https://x/12"));
    EXPECT_TRUE(out.contains("file \"" + QString(80, QLatin1Char('t')) + "\" https://x/0,")) << "cut to 80, no ellipsis";
}
