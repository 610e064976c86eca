/*
 * Pins how question texts are cleaned and chosen, and how question blocks are cut from the end of
 * an answer. Tables of cases fix the expected results; the last test then runs the same
 * replacement chains in Node and requires the C++ to agree on a set of awkward inputs. A change to
 * a pattern in the C++ therefore has to be made in the script here too.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/search_agent_drawer_state.h"
#include "node_script.h"

using namespace qh;

namespace {

using S = SearchAgentDrawerState;

// Takes UTF-16 units up to the closing zero, so a case can spell out exact units, such as the
// three that remain when a UTF-8 apostrophe was read byte by byte.
QString u16(const char16_t *s) { return QString::fromUtf16(s); }

TEST(StarterQuestions, SanitizesLabelsQuotesEscapesAndBullets) {
    struct Case {
        QString in, out;
    } cases[] = {
        {u16(u"Q1: What\u2019s next?"), "What's next?"},
        {"Question 2 - Why?", "Why?"},
        {"a\\nb", "a b"},
        {"say \\\"hi\\\"\\r", "say \"hi\""},
        {"3) Third", "Third"},
        {"- bullet  point", "bullet point"},
        {"-nobullet", "-nobullet"},
        {u16(u"it\u00E2\u0080\u0099s \u00E2\u0080\u009Cok\u00E2\u0080\u009D"), "it's \"ok\""},
        {u16(u"wait\u2026 then\u00E2\u0080\u0094now"), u16(u"wait... then\u2014now")},
        {u16(u"a \u00E2\u0080 b"), u16(u"a \u2014 b")},
        {u16(u"\u200Bzero\uFEFF width\uFFFD"), "zero width"},
        {u16(u"\u00C2\u00A0spaced"), "spaced"},
    };
    for (const Case &c : cases) EXPECT_EQ(S::sanitizeQuestionText(c.in), c.out) << c.in.toStdString();
}

TEST(StarterQuestions, ResolvesUpToThreeDistinctSafeQuestionsOrTheBuiltInOnes) {
    EXPECT_EQ(S::resolveStarterQuestions({"One?", "Two?", "Three?", "Four?"}), (QStringList{"One?", "Two?", "Three?"}));
    // Duplicates are found after trimming and blank entries are dropped. One question that remains
    // is enough: the list is not filled up to three.
    EXPECT_EQ(S::resolveStarterQuestions({"Same?", "Same? ", "  "}), QStringList{"Same?"});
    EXPECT_EQ(S::resolveStarterQuestions({}), (QStringList{"What real-life pattern is holding me back right now?",
                                                           "What should I post next to improve my viral odds?",
                                                           "What should I learn next to level up faster?"}));
    // The only entry is filtered out, which leaves nothing, so the result is the same as for an
    // empty list.
    EXPECT_EQ(S::resolveStarterQuestions({"Show me porn?"}), S::builtInQuestions());
}

TEST(FollowUpQuestions, ChipsAreTrimmedDistinctRegardlessOfCaseAndSafe) {
    // The first spelling wins: " What next? " is kept in trimmed form and "what NEXT?" is dropped
    // as its duplicate.
    EXPECT_EQ(S::followUpChipQuestions({" What next? ", "what NEXT?", "", "Show me porn?", "Why?"}),
              (QStringList{"What next?", "Why?"}));
}

// A list without a heading needs at least two questions to count as a block, so the single "- Only
// one?" stays. An opening marker that is never closed takes everything after it.
TEST(FollowUpQuestions, StripsQuestionBlocksAtTheEndOfAnAnswer) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"Answer.\n\n**Follow-up questions:**\n- One?\n- Two?\n- Three?", "Answer."},
        {"Answer.\n- Only one?", "Answer.\n- Only one?"},
        {"[FOLLOWUP]a?\nb?[/FOLLOWUP]", ""},
        {"Body [followup] never closed\nmore", "Body"},
        {"Body\n1. First?\n2. Second?", "Body"},
        {"Body\n- a?\n- b?\n", "Body"},
        {"Here are some questions to consider:\n- a?\n- b?", ""},
        {"Text\nQuestions for reflection:\nWhat now?\nAnd then?", "Text"},
    };
    for (const Case &c : cases) EXPECT_EQ(S::stripQuestionsFromText(c.in), c.out) << c.in;
}

// The same chains written in JavaScript: Node's own regex engine is the judge of the patterns.
constexpr char kQuestionChainsScript[] = R"js(
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', d => { input += d; });
process.stdin.on('end', () => {
  const subjects = JSON.parse(input);
  const reps = [['\u2019', "'"], ['\u2018', "'"], ['\u201C', '"'], ['\u00C3\u00A2\u00E2\u201A\u00AC"', '\u2014'],
    ['\u2026', '...'], ['\u00C2', ''], ['\u00E2\u0080\u0099', "'"], ['\u00E2\u0080\u009C', '"'], ['\u00E2\u0080\u009D', '"'],
    ['\u00E2\u0080\u0094', '\u2014'], ['\u00E2\u0080\u0093', '\u2013'], ['\u00C3\u00A2\u00E2\u201A\u00AC', '"']];
  const sanitize = t => {
    for (const [a, b] of reps) t = t.split(a).join(b);
    t = t.replace(/\u00E2[\x80-\xBF]{0,2}(?=[a-zA-Z\s])/g, '\u2014 ').replace(/\u00E2\s*(?=[a-zA-Z])/g, '\u2014 ');
    t = t.split('\\n').join(' ').split('\\t').join(' ').split('\\r').join('').split('\\"').join('"').split("\\'").join("'");
    t = t.replace(/[\uFFFD\u200B\u200C\u200D\uFEFF]/g, '');
    t = t.replace(/^\s*(?:q|question)\s*\d+\s*[:.)\-]\s*/gi, '').replace(/^\s*(?:\d+[.):\-]\s*|[-*]\s+)/g, '');
    return t.replace(/\s+/g, ' ').trim();
  };
  const strip = t => {
    if (t === '') return t;
    const res = [/\[FOLLOWUP\].*?\[\/FOLLOWUP\]/gis, /\[FOLLOWUP\].*$/gis,
      /\*?\*?Follow-?up\s+questions?:?\*?\*?\s*(?:\n[-•*]?\s*[^\n]*\?)+\s*$/gim,
      /\*?\*?(?:Three|Some|Here\s+are\s+(?:some)?)\s+questions?\s+(?:to\s+(?:explore|consider|think\s+about)|for\s+(?:you|reflection)):?\*?\*?\s*(?:\n[-•*]?\s*[^\n]*\?)+\s*$/gim,
      /\n\s*(?:[-•*]\s+[^\n]*\?\s*){2,}\s*$/gi, /\n\s*(?:\d+[\.\)]\s+[^\n]*\?\s*){2,}\s*$/gi,
      /\*?\*?Questions?\s+(?:for\s+(?:your\s+)?)?(?:reflection|you|to\s+consider)[:\*]*\*?\*?\s*(?:\n.*?\?)+\s*$/gis];
    for (const re of res) t = t.replace(re, '');
    return t.trim();
  };
  process.stdout.write(JSON.stringify(subjects.map(s => [sanitize(s), strip(s)])));
});
)js";

TEST(QuestionTextOracle, MatchesNodeOnTheSameChains) {
    // Inputs at the edges of the patterns. In "Three questions to think about" the heading and "-
    // q?" go, because with the m flag $ also matches at the end of a line; "not a question\n- r?"
    // is left, as one bullet is no block.
    const QStringList subjects{
        "Q3) Quick one?", "question12.  Long label", u16(u"\u00E2\u0080 x"), u16(u"\u00E2 \u00E2\u0080\u0094dash"),
        u16(u"\u00C3\u00A2\u00E2\u201A\u00AC\"quoted\u00C3\u00A2\u00E2\u201A\u00AC"), "* star item", "12- twelve",
        "Intro\r\n\r\nFollow up question\n* a?\n\u2022 b?\n", "Some questions for you\nx?\n\nTail", "A\n\n  - x?  \n  - y?  ",
        "Mid [FollowUp] a [/followup] end", "Questions to consider:*\nOne?\nTwo? ", "text\n1) a?\n2. b?\n3. c? \n",
        "Three questions to think about\n- q?\nnot a question\n- r?", u16(u"tab\\tand\u3000wide"), "",
    };
    Json request = Json::array();
    for (const QString &s : subjects) request.push_back(s.toStdString());
    QString why;
    const std::optional<Json> node = runNodeScript(kQuestionChainsScript, request, &why);
    // Without a result from Node there is nothing to compare with, so the test is skipped with the
    // reason rather than failed.
    if (!node) GTEST_SKIP() << why.toStdString();
    // Must hold before the loop, which indexes the reply by the position of the subject.
    ASSERT_EQ(node->size(), size_t(subjects.size()));
    for (qsizetype i = 0; i < subjects.size(); ++i) {
        // One pair for each subject: the sanitized text first, the stripped text second.
        const Json &theirs = (*node)[size_t(i)];
        EXPECT_EQ(S::sanitizeQuestionText(subjects[i]).toStdString(), theirs[0].get<std::string>()) << subjects[i].toStdString();
        EXPECT_EQ(S::stripQuestionsFromText(subjects[i]).toStdString(), theirs[1].get<std::string>()) << subjects[i].toStdString();
    }
}

} // namespace
