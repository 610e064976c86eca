/*
 * Checks how tool results become text and how two kinds of refusal are built or recognised. The
 * length tests make results of known size with resultOfLength and pass them through
 * encodeToolResult, which keeps 24000 UTF-16 units and then adds a notice. encodeToolResultUtf8
 * has to give the same text. The refusal tests call plain functions and share no state.
 */
#include <gtest/gtest.h>

#include "services/agent/tools/tool_results.h"

using namespace qh;

namespace {

// A result whose JSON text is exactly `units` UTF-16 units long.
Json resultOfLength(qsizetype units, const QString &filler = QStringLiteral("x")) {
    // The wrapper {"t":""} takes 8 units, so asking for 24000 leaves 23992 for the filler. The
    // division rounds down: a two-unit filler would end one short of an odd target.
    const qsizetype overhead = QStringLiteral("{\"t\":\"\"}").size();
    return Json{{"t", toStd(filler.repeated((units - overhead) / filler.size()))}};
}

} // namespace

TEST(ToolResults, CutCountsUtf16UnitsAndSaysHowMuchWasLeftOut) {
    EXPECT_EQ(encodeToolResult(resultOfLength(24000)).size(), 24000);
    // "😀" is two UTF-16 units: 12000 of them fill the cap exactly, though they are 48000 bytes.
    const Json emoji = Json{{"t", toStd(QStringLiteral("😀").repeated(11996))}};
    // 11996 pairs are 23992 units and the wrapper adds 8, so nothing is cut.
    EXPECT_EQ(encodeToolResult(emoji).size(), 24000);
    const QString cut = encodeToolResult(resultOfLength(24002, QStringLiteral("é")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral(
        "\n…[truncated 2 characters. Narrow the request — a smaller range, a tighter pattern.]")));
    // JSON escapes newlines inside strings, so the first raw one belongs to the notice and marks
    // where the kept text ends.
    EXPECT_EQ(cut.indexOf(QLatin1Char('\n')), 24000);
}

TEST(ToolResults, TheTranscriptsUtf8TextIsTheSameTextCutAtTheSameUnit) {
    // With the x in front, 7 units come before the first emoji; 24000 - 7 is odd, so the cut
    // splits a pair. The bytes FF FE are not valid UTF-8, so both encoders must treat broken text
    // alike.
    const QString emoji = QStringLiteral("😀");
    // At the cap and one unit past it, in 1-, 2-, 3- and 4-byte text (the last with the cut inside a pair).
    const QList<Json> results{resultOfLength(24000), resultOfLength(24001),
                              resultOfLength(24000, QStringLiteral("é")), resultOfLength(24002, QStringLiteral("é")),
                              resultOfLength(24000, QStringLiteral("“")), resultOfLength(24001, QStringLiteral("“")),
                              Json{{"t", toStd(emoji.repeated(11996))}}, Json{{"t", toStd(emoji.repeated(11997))}},
                              Json{{"t", "x" + toStd(emoji.repeated(11997))}}, Json{{"t", std::string("\xff\xfe")}}};
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_EQ(encodeToolResultUtf8(results[i]), toStd(encodeToolResult(results[i]))) << i;
}

TEST(ToolResults, CompactInKeyOrderWithNonAsciiAsItIs) {
    // z stays ahead of a: keys keep the order they were inserted in.
    EXPECT_EQ(encodeToolResult(Json{{"z", 1}, {"a", "naïve “quote” \"x\""}, {"ok", true}}),
              QStringLiteral("{\"z\":1,\"a\":\"naïve “quote” \\\"x\\\"\",\"ok\":true}"));
}

TEST(ToolResults, NotifyTurnRefusalIsRecognised) {
    const Json refusal = notifyTurnHandoffRefusal();
    QStringList keys;
    for (auto it = refusal.begin(); it != refusal.end(); ++it) keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"success", "ok", "started", "not_run", "refused", "error"}));
    EXPECT_TRUE(isNotifyTurnRefusal(refusal));
    EXPECT_FALSE(isNotifyTurnRefusal(Json{{"refused", "out_of_scope"}}));
    EXPECT_FALSE(isNotifyTurnRefusal(Json{{"success", false}}));
}

TEST(ToolResults, OneItemEditorRefusals) {
    struct Case {
        const char *message;
        const char *docId;
        const char *editor;
        bool refused;
    };
    // The two refused rows have no document, an image or music editor and a request for one item.
    const Case cases[] = {
        {"make a poster for the launch", "", "image", true},
        {"a carousel of slides for the launch", "", "image", false},
        {"make a poster for the launch", "doc_9", "image", false},
        {"Put it on a MOOD BOARD", "", "image", false},
        {"write me a new song", "", "music", true},
        {"score the video with a song", "", "music", false},
        {"write me a new song", "", "board", false},
    };
    for (const Case &c : cases) {
        const auto refusal = oneItemEditorRefusal(QString::fromUtf8(c.message), QString::fromUtf8(c.docId),
                                                  QString::fromUtf8(c.editor));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.message << " / " << c.editor;
        if (refusal) EXPECT_TRUE(refusal->startsWith(QStringLiteral("Not an editor job"))) << c.message;
    }
}
