/*
 * Turns loosely structured JSON into presets for the creation forms. The mood resolvers gather
 * emotions and keywords into one list of signals, normalise signals and offered moods alike, and
 * then try weaker and weaker matches: equality, a stem table, and last a substring overlap. For
 * songs the first stem hit wins, while for videos the hits add up to a score. The gender path is
 * separate: one method finds the answer in the user document and another maps it to a form value.
 * Only the two constant tables outlive a call.
 */
#include "services/storage/creation_flow_prefs.h"
#include <map>
#include "platform/json_fields.h"

namespace qh {

namespace {

struct MoodRow {
    const char *mood;
    // Lower-case word fragments looked for inside a normalised signal, so "energ" catches both
    // "energy" and "energetic". A stem with a capital letter could not match.
    std::vector<const char *> stems;
};

// Stem → mood rows of the song form, in match order.
const std::vector<MoodRow> &musicTable() {
    static const std::vector<MoodRow> rows = {
        {"Happy", {"joy", "happy", "cheer", "glad"}},
        {"Sad", {"sad", "sorrow", "grief", "lonely", "depress"}},
        {"Motivational", {"motivat", "determin", "ambit", "drive"}},
        {"Peaceful", {"calm", "peace", "serene", "relax", "zen", "anxiet"}},
        {"Energetic", {"energ", "excit", "pump"}},
        {"Melancholic", {"melanchol", "nostalg", "wistful"}},
        {"Uplifting", {"hope", "grateful", "gratitude", "proud"}},
        {"Reflective", {"reflect", "thoughtful", "contempl", "introspect"}},
    };
    return rows;
}

// Row order does not affect the result here, since points are collected per mood name. A stem may
// stand in several rows: "calm" scores for both "nostalgic" and "chill". The trailing space in "vs
// " needs more text after it, because signals arrive trimmed.
const std::vector<MoodRow> &videoTable() {
    static const std::vector<MoodRow> rows = {
        {"inspirational", {"inspire", "hope", "hopeful", "grateful", "gratitude", "faith", "motivat", "uplift", "empower"}},
        {"dramatic", {"dramatic", "intense", "anger", "angry", "frustrat", "conflict", "tension"}},
        {"vulnerable", {"vulnerab", "sad", "grief", "loss", "hurt", "cry", "lonely", "anxiet", "fear", "scared", "worried"}},
        {"triumphant", {"triumph", "proud", "win", "success", "achiev", "celebrat", "joy", "happy"}},
        {"mysterious", {"myster", "curious", "confus", "unknown", "strange", "weird"}},
        {"humorous", {"humor", "humour", "funny", "laugh", "silly", "joke"}},
        {"excited", {"excit", "energ", "thrill", "pump", "hype"}},
        {"crazy", {"wild", "chaos", "crazy", "insane"}},
        {"dark", {"dark", "heavy", "bleak", "despair"}},
        {"nostalgic", {"nostalg", "memory", "past", "remember", "calm", "peace", "serene"}},
        {"relatable", {"relat", "real", "honest", "authentic"}},
        {"wholesome", {"wholesome", "warm", "kind", "gentle"}},
        {"suspenseful", {"suspense", "tension", "thrill"}},
        {"empowering", {"empower", "strong", "confident"}},
        {"eerie", {"eerie", "creepy", "spooky"}},
        {"energetic", {"energ", "excit", "active"}},
        {"chill", {"chill", "calm", "relax", "laid"}},
        {"passionate", {"passion", "intense", "fire"}},
        {"thoughtful", {"thought", "reflect", "deep"}},
        {"sarcastic", {"sarcastic", "irony", "wit"}},
        {"cinematic", {"cinematic", "movie", "film"}},
        {"dreamy", {"dream", "soft", "ethereal"}},
        {"colorful", {"color", "vibrant", "bright"}},
        {"minimal", {"minimal", "simple", "clean"}},
        {"psychedelic", {"psychedelic", "trippy"}},
        {"demo", {"demo", "show"}},
        {"benefits", {"benefit", "value"}},
        {"comparison", {"compar", "versus", "vs "}},
        {"launch", {"launch", "new", "release"}},
        {"general", {"general", "everyone"}},
        {"beginners", {"beginner", "start", "newbie"}},
        {"intermediate", {"intermediate"}},
        {"professional", {"professional", "expert", "pro"}},
        {"positive", {"positive", "good", "great", "love"}},
        {"mixed", {"mixed", "complicated", "unsure"}},
        {"transformative", {"transform", "change", "growth", "heal"}},
        {"surprising", {"surpris", "shock", "unexpected"}},
    };
    return rows;
}

} // namespace

QString CreationFlowPrefs::_norm(const QString &text) { return text.toLower().trimmed(); }

// Emotions come before keywords, and that order matters because the exact, music-table and loose
// passes all favour the earlier signal. Duplicates are kept, so a repeated word scores again in
// the video table.
QStringList CreationFlowPrefs::_stringSignals(const Json &emotions, const Json &keywords) {
    QStringList out;
    for (const Json *list : {&emotions, &keywords}) {
        if (!list->is_array()) continue;
        for (const Json &element : *list) {
            const QString text = json::text(&element).trimmed();
            // Blank text must not get through: an empty string is contained in every string, so
            // loosePass would answer the first offered mood for it.
            if (!text.isEmpty()) out << text;
        }
    }
    return out;
}

// Finds the question by a phrase in its wording, ignoring case, so text around the phrase may
// vary. A matching question with a blank answer does not end the search; a later element can still
// supply one.
std::optional<QString> CreationFlowPrefs::_genderAnswerFromPrefsArray(const Json &value) {
    if (!value.is_array()) return std::nullopt;
    for (const Json &element : value) {
        if (!element.is_object()) continue;
        const QString q = json::text(element, "question");
        if (!q.toLower().contains(QStringLiteral("represents you best"))) continue;
        const QString answer = json::text(element, "selectedAnswer").trimmed();
        if (!answer.isEmpty()) return answer;
    }
    return std::nullopt;
}

std::optional<QString> CreationFlowPrefs::genderAnswerFromUserDoc(const Json &userDoc) {
    if (!userDoc.is_object()) return std::nullopt;
    // "preferences" is consulted only when "prefs" gives no answer, whether it is absent, not a
    // list or left unanswered.
    if (auto answer = _genderAnswerFromPrefsArray(json::valueOf(userDoc, "prefs")); answer && !answer->isEmpty())
        return answer;
    return _genderAnswerFromPrefsArray(json::valueOf(userDoc, "preferences"));
}

QString CreationFlowPrefs::vocalGenderFromProfileAnswer(const std::optional<QString> &answer) {
    if (!answer || answer->isEmpty()) return QStringLiteral("Any");
    // Compares the whole word, because "female" contains "male" and a substring test would confuse
    // them. " Female " gives "Female"; an answer other than these two words gives "Any".
    const QString n = _norm(*answer);
    if (n == QLatin1String("male")) return QStringLiteral("Male");
    if (n == QLatin1String("female")) return QStringLiteral("Female");
    return QStringLiteral("Any");
}

namespace {

// offered and offeredNorm run in parallel, so index i must mean the same mood in both; the hit is
// returned in the caller's spelling. Signal order outranks offer order: signals "calm", "happy"
// against offers "Happy", "Calm" give "Calm".
std::optional<QString> exactPass(const QStringList &signalsNorm, const QStringList &offered,
                                 const QStringList &offeredNorm) {
    for (const QString &s : signalsNorm)
        for (qsizetype i = 0; i < offered.size(); ++i)
            if (s == offeredNorm[i]) return offered[i];
    return std::nullopt;
}

// Accepts containment in either direction: the signal "very happy" matches the offer "Happy", and
// so does the shorter signal "happ".
std::optional<QString> loosePass(const QStringList &signalsNorm, const QStringList &offered,
                                 const QStringList &offeredNorm) {
    for (const QString &s : signalsNorm)
        for (qsizetype i = 0; i < offered.size(); ++i)
            if (s.contains(offeredNorm[i]) || offeredNorm[i].contains(s)) return offered[i];
    return std::nullopt;
}

} // namespace

std::optional<QString> CreationFlowPrefs::resolveMusicMood(const QStringList &offeredMoods, const Json &emotions,
                                                           const Json &keywords) {
    const QStringList sigs = _stringSignals(emotions, keywords);
    if (sigs.isEmpty()) return std::nullopt;
    QStringList sigNorm, offeredNorm;
    for (const QString &s : sigs) sigNorm << _norm(s);
    for (const QString &m : offeredMoods) offeredNorm << _norm(m);

    if (auto hit = exactPass(sigNorm, offeredMoods, offeredNorm)) return hit;
    // The first signal with a stem in an offered row decides, and the answer has the table's
    // spelling. For example, "anxiety" with "Happy" and "Peaceful" on offer reaches the stem
    // "anxiet" and gives "Peaceful".
    for (const QString &s : sigNorm)
        for (const MoodRow &row : musicTable()) {
            const QString mood = QString::fromLatin1(row.mood);
            // Rows that are not offered are passed over rather than ending the search, so a later
            // row or signal can still match.
            if (!offeredNorm.contains(_norm(mood))) continue;
            for (const char *stem : row.stems)
                if (s.contains(QLatin1String(stem))) return mood;
        }
    return loosePass(sigNorm, offeredMoods, offeredNorm);
}

std::optional<QString> CreationFlowPrefs::resolveVideoMood(const QStringList &offeredMoods, const Json &emotions,
                                                           const Json &keywords) {
    const QStringList sigs = _stringSignals(emotions, keywords);
    if (sigs.isEmpty() || offeredMoods.isEmpty()) return std::nullopt;
    QStringList sigNorm, offeredNorm;
    for (const QString &s : sigs) sigNorm << _norm(s);
    for (const QString &m : offeredMoods) offeredNorm << _norm(m);

    if (auto hit = exactPass(sigNorm, offeredMoods, offeredNorm)) return hit;

    // The table's moods are lower case and only count when offered exactly so.
    std::map<QString, int> score;
    // There is no break after a hit, so each matching stem adds 2: "hopeful" contains both "hope"
    // and "hopeful" and gives "inspirational" 4. With "calm" and "relaxed", "nostalgic" gets 2 and
    // "chill" gets 4, so "chill" wins if both are offered.
    for (const QString &s : sigNorm)
        for (const MoodRow &row : videoTable()) {
            const QString mood = QString::fromLatin1(row.mood);
            if (!offeredMoods.contains(mood)) continue;
            for (const char *stem : row.stems)
                if (s.contains(QLatin1String(stem))) score[mood] += 2;
        }
    qsizetype best = -1;
    int bestScore = 0;
    // Walks the offers rather than the map, so the strict comparison leaves a tie with the mood
    // offered first. The first offer becomes best even at score 0, which is why bestScore is
    // tested before best is used.
    for (qsizetype i = 0; i < offeredMoods.size(); ++i) {
        const auto it = score.find(offeredMoods[i]);
        const int sc = it == score.end() ? 0 : it->second;
        if (best < 0 || sc > bestScore) {
            best = i;
            bestScore = sc;
        }
    }
    if (bestScore > 0) return offeredMoods[best];

    return loosePass(sigNorm, offeredMoods, offeredNorm);
}

} // namespace qh
