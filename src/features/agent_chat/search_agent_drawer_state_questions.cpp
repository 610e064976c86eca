/*
 * Cleans the question texts offered to the person and decides which main area the drawer shows.
 * Starter questions pass through sanitizeQuestionText, then the chip check, and fall back to the
 * built-in ones when nothing is left. Answers lose their question blocks in
 * stripQuestionsFromText, and follow-ups are made distinct before the same chip check. The regular
 * expressions are built on first use and kept for later calls.
 */
#include "base/chat/chat_text_rules.h"
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "platform/text/ecma_regex.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

// Curly quotes and dashes as they arrive after being decoded as single bytes once or twice.
struct QuestionRepair {
    const char16_t *from;
    const char16_t *to;
};
// Applied from top to bottom, and the order counts. The entry that ends in a straight quote must
// stand before the last one, which is the same sequence without that quote; the other way round, a
// dash would come out as two quotes. Curly opening quotes are straightened before both, so a
// sequence ending in one also becomes a dash.
constexpr QuestionRepair kQuestionRepairs[] = {
    {u"\u2019", u"'"},
    {u"\u2018", u"'"},
    {u"\u201C", u"\""},
    {u"\u00C3\u00A2\u00E2\u201A\u00AC\u0022", u"\u2014"},
    {u"\u2026", u"..."},
    {u"\u00C2", u""},
    {u"\u00E2\u0080\u0099", u"'"},
    {u"\u00E2\u0080\u009C", u"\""},
    {u"\u00E2\u0080\u009D", u"\""},
    {u"\u00E2\u0080\u0094", u"\u2014"},
    {u"\u00E2\u0080\u0093", u"\u2013"},
    {u"\u00C3\u00A2\u00E2\u201A\u00AC", u"\""},
};

} // namespace

// The list lives as long as the program, so the reference stays valid. It is also what
// resolveStarterQuestions falls back to.
const QStringList &SearchAgentDrawerState::builtInQuestions() {
    static const QStringList questions{
        QStringLiteral("What real-life pattern is holding me back right now?"),
        QStringLiteral("What should I post next to improve my viral odds?"),
        QStringLiteral("What should I learn next to level up faster?"),
    };
    return questions;
}

QString SearchAgentDrawerState::sanitizeQuestionText(const QString &text) {
    static const EcmaRegex strayLead(QString::fromUtf16(u"\u00E2[\\x80-\\xBF]{0,2}(?=[a-zA-Z\\s])"), EcmaRegex::Global);
    static const EcmaRegex spacedLead(QString::fromUtf16(u"\u00E2\\s*(?=[a-zA-Z])"), EcmaRegex::Global);
    static const EcmaRegex label(QStringLiteral(R"(^\s*(?:q|question)\s*\d+\s*[:.)\-]\s*)"),
                                 EcmaRegex::Global | EcmaRegex::IgnoreCase);
    static const EcmaRegex listMark(QStringLiteral(R"(^\s*(?:\d+[.):\-]\s*|[-*]\s+))"), EcmaRegex::Global);
    static const EcmaRegex spaces(QStringLiteral(R"(\s+)"), EcmaRegex::Global);

    QString t = text;
    for (const QuestionRepair &r : kQuestionRepairs) t.replace(QString::fromUtf16(r.from), QString::fromUtf16(r.to));
    const QString dash = QString::fromUtf16(u"\u2014 ");
    // Has to follow the table: the table's longer sequences begin with the same character, and an
    // apostrophe entry followed by "s" would become a dash here instead of "'s".
    t = strayLead.replace(t, dash);
    t = spacedLead.replace(t, dash);
    // These are a backslash and a letter written out in the text, not real line breaks; real ones
    // are collapsed with the other white space at the end.
    t.replace(QLatin1String("\\n"), QLatin1String(" "));
    t.replace(QLatin1String("\\t"), QLatin1String(" "));
    t.replace(QLatin1String("\\r"), QString());
    t.replace(QLatin1String("\\\""), QLatin1String("\""));
    t.replace(QLatin1String("\\'"), QLatin1String("'"));
    // Done before the label and list marks are matched, because a zero-width space in front of
    // "Q1:" would keep the patterns anchored at the start from matching.
    for (char16_t c : {u'\uFFFD', u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'}) t.remove(QChar(c));
    // The label goes first so that a number behind it is then at the start: "Q1: 2) Why?" becomes
    // "2) Why?" and then "Why?". A dash or star counts as a bullet only with white space after it,
    // so "*really*" keeps its star.
    t = label.replace(t, QString());
    t = listMark.replace(t, QString());
    return ChatTrim::trim(spaces.replace(t, QStringLiteral(" ")));
}

QStringList SearchAgentDrawerState::resolveStarterQuestions(const QStringList &questions) {
    QStringList taken;
    for (const QString &q : questions) {
        const QString clean = sanitizeQuestionText(q);
        // Compared after cleaning, so "1. Why?" and "Why?" count as one question. Letter case
        // matters here, unlike in distinctFollowUps.
        if (clean.isEmpty() || !isSafeChipText(clean) || taken.contains(clean)) continue;
        taken.append(clean);
        if (taken.size() == 3) break;
    }
    return taken.isEmpty() ? builtInQuestions() : taken;
}

QString SearchAgentDrawerState::stripQuestionsFromText(const QString &text) {
    using F = EcmaRegex;
    // Tried in this order. Closed FOLLOWUP blocks go first, because the second pattern cuts from
    // an opening tag to the end of the text and would take whatever follows a closed block with
    // it. Lists without a heading need two or more questions, so a single bulleted question at the
    // end of an answer stays.
    static const QList<EcmaRegex> blocks{
        F(QStringLiteral(R"(\[FOLLOWUP\].*?\[/FOLLOWUP\])"), F::Global | F::IgnoreCase | F::DotAll),
        F(QStringLiteral(R"(\[FOLLOWUP\].*$)"), F::Global | F::IgnoreCase | F::DotAll),
        F(QString::fromUtf16(u"\\*?\\*?Follow-?up\\s+questions?:?\\*?\\*?\\s*(?:\\n[-\u2022*]?\\s*[^\\n]*\\?)+\\s*$"),
          F::Global | F::IgnoreCase | F::Multiline),
        F(QString::fromUtf16(u"\\*?\\*?(?:Three|Some|Here\\s+are\\s+(?:some)?)\\s+questions?\\s+(?:to\\s+(?:explore|consider|"
                         u"think\\s+about)|for\\s+(?:you|reflection)):?\\*?\\*?\\s*(?:\\n[-\u2022*]?\\s*[^\\n]*\\?)+\\s*$"),
          F::Global | F::IgnoreCase | F::Multiline),
        F(QString::fromUtf16(u"\\n\\s*(?:[-\u2022*]\\s+[^\\n]*\\?\\s*){2,}\\s*$"), F::Global | F::IgnoreCase),
        F(QStringLiteral(R"(\n\s*(?:\d+[\.\)]\s+[^\n]*\?\s*){2,}\s*$)"), F::Global | F::IgnoreCase),
        F(QStringLiteral(R"(\*?\*?Questions?\s+(?:for\s+(?:your\s+)?)?(?:reflection|you|to\s+consider)[:\*]*\*?\*?\s*(?:\n.*?\?)+\s*$)"),
          F::Global | F::IgnoreCase | F::DotAll),
    };
    if (text.isEmpty()) return text;
    QString t = text;
    for (const EcmaRegex &re : blocks) t = re.replace(t, QString());
    // Trimmed even when no block was found.
    return ChatTrim::trim(t);
}

SearchAgentDrawerState::MainArea SearchAgentDrawerState::mainArea(const QString &openingConversationId, bool hasOpenThread,
                                                                  const QString &currentQuery, bool isStreaming) {
    if (!openingConversationId.isEmpty()) return MainArea::opening;
    if (hasOpenThread) return MainArea::thread;
    // The start screen needs both no query and no stream; a stream with an empty query already
    // counts as the live area.
    return currentQuery.isEmpty() && !isStreaming ? MainArea::startScreen : MainArea::liveArea;
}

// Keeps the given order and sets no limit on the number, where the starters stop at three.
QStringList SearchAgentDrawerState::followUpChipQuestions(const QStringList &questions) {
    QStringList out;
    for (const QString &q : distinctFollowUps(questions))
        if (isSafeChipText(q)) out.append(q);
    return out;
}

} // namespace qh
