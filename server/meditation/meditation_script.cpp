/*
 * Builds the prompt for a meditation, checks the model's answer and cuts the accepted script into
 * a timed list of speech and silence. messages() asks for a JSON object, check() reads the same
 * keys back from the reply, and pieces() splits the script at its pause markers and sentence ends.
 * The marker pattern is shared by check() and pieces(), so what is left out of the word count is
 * also what becomes silence. No state is kept between the calls.
 */
#include "server/meditation/meditation_script.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include "platform/json_fields.h"
#include "server/journal/journal_analysis.h"

namespace qh::server {

namespace {

// The keys named here are the ones check() reads, and the pause form must stay one that
// pauseMarker() matches; change them together.
const char *kScriptInstructions = R"(You write guided meditations that are read aloud slowly by a calm voice. Answer with ONE JSON object and nothing else, with exactly these keys:
"title": a short, gentle title (at most 6 words),
"goal": one sentence naming what this meditation helps with,
"chakras": an array of 1 to 3 of "Root", "Sacral", "Solar Plexus", "Heart", "Throat", "Third Eye", "Crown" that it focuses on,
"script": the words to be spoken, in plain sentences with no headings, lists, emoji or stage directions, second person, drawing gently on what the person wrote. Mark longer silences with [pause:N] where N is a number of seconds from 2 to 15, on their own between sentences.)";

// Matches "[pause:5]" and also looser forms such as "[Pause: 2.5 s]". A marker without a number
// does not match and stays in the text to be spoken.
const QRegularExpression &pauseMarker() {
    static const QRegularExpression re(QStringLiteral("\\[pause:\\s*(\\d+(?:\\.\\d+)?)\\s*s?\\]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

int wordCount(const QString &text) {
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

} // namespace

// Each part of the context is optional except the length: a missing avatar, entry list or focus
// simply adds no paragraph.
Json MeditationScript::messages(const Json &journalData, int minutes, const QString &focus) {
    QStringList context;
    if (const Json *avatar = json::member(journalData, "avatar"); avatar && avatar->is_object()) {
        if (const QString name = json::text(*avatar, "name"); !name.isEmpty())
            context << QStringLiteral("The person goes by \"%1\".").arg(name);
        if (const QString description = json::text(*avatar, "description"); !description.isEmpty())
            context << QStringLiteral("How they describe themselves: %1").arg(description);
        if (const Json *goals = json::member(*avatar, "goals"); goals && goals->is_array() && !goals->empty())
            context << QStringLiteral("Their goals: %1").arg(QString::fromUtf8(dumpJson(*goals)));
    }
    if (const Json *entries = json::member(journalData, "entries"); entries && entries->is_array()) {
        QStringList lines;
        for (const Json &e : *entries) {
            // Counts the lines kept, so blank entries do not use up the limit of 20. Entries are
            // taken in the order given, so the caller must supply them newest first.
            if (lines.size() == 20) break;
            const QString entryText = e.is_object() ? json::text(e, "text").left(1200) : QString();
            if (entryText.trimmed().isEmpty()) continue;
            const QString date = json::text(e, "date").left(10);
            lines << QStringLiteral("- ") + (date.isEmpty() ? QString() : date + QStringLiteral(": ")) + entryText.simplified();
        }
        if (!lines.isEmpty()) context << QStringLiteral("Their recent journal entries, newest first:\n") + lines.join(u'\n');
    }
    if (!focus.trimmed().isEmpty()) context << QStringLiteral("They ask this meditation to focus on: %1").arg(focus.trimmed().left(200));
    // About two thirds of the time is speech at a slow pace; the rest is silence.
    const int words = std::max(120, minutes * 80);
    // Ten minutes asks for 800 words; one minute would give 80, so the floor of 120 applies.
    context << QStringLiteral("Length: a %1-minute meditation, so about %2 words of script.").arg(minutes).arg(words);
    return Json::array({{{"role", "system"}, {"content", kScriptInstructions}},
                        {{"role", "user"}, {"content", context.join(QStringLiteral("\n\n")).toStdString()}}});
}

// Only a missing object or script rejects the answer; the other fields are trimmed, defaulted or
// left empty. On success the problem is empty, on refusal the script is.
MeditationScript::Checked MeditationScript::check(const QString &modelText) {
    const Json given = JournalAnalysis::jsonObjectIn(modelText);
    if (!given.is_object()) return {std::nullopt, QStringLiteral("the answer is not a JSON object")};
    const QString script = json::text(given, "script").trimmed();
    // Markers are removed from a copy before counting, so "Breathe. [pause:5] Rest." counts as two
    // words and is refused.
    if (wordCount(QString(script).remove(pauseMarker())) < 5) return {std::nullopt, QStringLiteral("it has no \"script\" to speak")};
    MeditationScript out{};
    out.script = script;
    out.title = json::text(given, "title").simplified().left(80);
    if (out.title.isEmpty()) out.title = QStringLiteral("Meditation");
    out.goal = json::text(given, "goal").simplified().left(300);
    if (const Json *chakras = json::member(given, "chakras"); chakras && chakras->is_array())
        for (const Json &c : *chakras)
            if (c.is_string() && out.chakras.size() < 3) {
                // Commas separate the names in the header the app reads.
                const QString name = QString::fromStdString(c.get<std::string>()).simplified().remove(u',');
                if (!name.isEmpty()) out.chakras << name;
            }
    return {out, {}};
}

QList<MeditationScript::Piece> MeditationScript::pieces(const QString &script, int minutes, int wordsPerMinute) {
    // The lookbehind leaves the punctuation with its sentence, and the required whitespace keeps
    // "3.5" whole.
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?…])\\s+"));
    QList<Piece> out;
    auto addText = [&](const QString &text) {
        for (const QString &sentence : text.split(sentenceEnd, Qt::SkipEmptyParts)) {
            if (sentence.trimmed().isEmpty()) continue;
            out.append({sentence.trimmed(), 0, {}});
            // The gap is added even before a marker: "Breathe. [pause:5]" gives the sentence, 0.9
            // seconds and then 5 seconds of silence.
            out.append({{}, SentenceGap, {}});
        }
    };
    qsizetype at = 0;
    for (auto it = pauseMarker().globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        addText(script.mid(at, m.capturedStart() - at));
        // Bounds whatever the model wrote: "[pause:0]" lasts 0.5 seconds and "[pause:90]" lasts
        // 30.
        const double seconds = std::clamp(m.captured(1).toDouble(), 0.5, 30.0);
        out.append({{}, seconds, m.captured(0)});
        at = m.capturedEnd();
    }
    addText(script.mid(at));
    // Lengthen the plain gaps towards the chosen length.
    const double target = minutes * 60.0;
    const double now = estimatedSeconds(out, wordsPerMinute);
    int gaps = 0;
    // An empty marker tells a plain gap from a silence the script asked for; the latter keeps its
    // length.
    for (const Piece &p : out) gaps += p.text.isEmpty() && p.marker.isEmpty();
    if (gaps > 0 && now < target) {
        // With a target of 300 seconds, 200 estimated and 20 gaps, each gap grows by 5 to 5.9
        // seconds. Growth is capped at 13.1, so a very short script ends before the target, and
        // one already too long is left as it is.
        const double extra = std::min((target - now) / gaps, LongestGap - SentenceGap);
        for (Piece &p : out)
            if (p.text.isEmpty() && p.marker.isEmpty()) p.silence += extra;
    }
    return out;
}

double MeditationScript::estimatedSeconds(const QList<Piece> &pieces, int wordsPerMinute) {
    double seconds = 0;
    // At 130 words a minute, 26 words count as 12 seconds. The lower bound of 1 avoids dividing by
    // zero.
    for (const Piece &p : pieces) seconds += p.text.isEmpty() ? p.silence : wordCount(p.text) * 60.0 / std::max(1, wordsPerMinute);
    return seconds;
}

} // namespace qh::server
