/*
 * Gathers a user's journal entries and profile answers as input for generating characters and
 * scenarios, and turns generated answers back into themes and display text. The two coroutines do
 * the fetching and hand the data to journalExcerpt and preferenceLine, which work on the Json they
 * are given. Failed reads are logged and end as an empty result. The answer readers accept several
 * key names and value types, falling back step by step.
 */
#include "features/main/view/characters_scenarios/character_scenario_creation.h"

#include <QDebug>
#include <QLocale>
#include "base/cloud/app_cloud.h"
#include "core/analysis.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/storage_prefs.h"

namespace qh {

// Entries are taken from the front, so the caller must pass the newest first. One that can't be
// parsed still uses up its place: no older entry replaces it, and the result is one shorter.
Json CharacterScenarioCreation::journalExcerpt(const QList<Json> &newestFirst) {
    Json out = Json::array();
    const QList<Json> taken = newestFirst.mid(0, MostEntries);
    qDebug().noquote() << QStringLiteral("_getJournalEntriesForAI: Processing %1 entries (limited to %2)").arg(taken.size()).arg(MostEntries);
    for (const Json &raw : taken) {
        // The try sits inside the loop so that a bad entry costs only itself, not the whole
        // excerpt.
        try {
            const Analysis entry = Analysis::fromJson(raw);
            // An entry without a date is given the current time, so "date" is never left out.
            const QString date = entry.date ? entry.date->toIso() : platform::text::isoLocal(platform::now());
            out.push_back({{"date", date.toStdString()},
                           {"entry", entry.entry.value_or(QString()).toStdString()},
                           {"title", entry.title.value_or(QString()).toStdString()}});
        } catch (const std::exception &e) {
            qDebug().noquote() << "Error processing journal entry: " + QString::fromUtf8(e.what());
        }
    }
    qDebug().noquote() << QStringLiteral("_getJournalEntriesForAI: Successfully processed %1 raw entries").arg(out.size());
    return out;
}

// No entries and a failed read both give an empty array; only the log tells them apart.
QCoro::Task<Json> CharacterScenarioCreation::_getJournalEntriesForAI() {
    qDebug().noquote() << "_getJournalEntriesForAI: Starting to fetch journal entries...";
    try {
        const QList<Json> entries = co_await StoragePrefs::readJournalByAvatar();
        qDebug().noquote() << QStringLiteral("_getJournalEntriesForAI: Retrieved %1 journal entries from StoragePrefs").arg(entries.size());
        if (entries.isEmpty()) {
            qDebug().noquote() << "_getJournalEntriesForAI: No journal entries found, returning empty list";
            co_return Json::array();
        }
        Json excerpt = journalExcerpt(entries);
        co_return excerpt;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error reading journal data: " + QString::fromUtf8(e.what());
        co_return Json::array();
    }
}

namespace {

// The first text is matched as a case-sensitive part of the question, so wording around it doesn't
// matter. The prefix carries its own colon and space because the answer is appended directly.
struct QuestionRow {
    const char *contains;
    const char *prefix;
};
// The first row whose text the question holds names the answer.
constexpr QuestionRow kQuestionRows[] = {
    {"How old are you?", "Age: "},
    {"What do you identify as?", "Gender: "},
    {"Tell AI a little bit about yourself", "About: "},
    {"Do you have any specific goals", "Goals: "},
    {"energetic compulsion", "Working on: "},
    {"What kind of vibe", "Vibe: "},
    {"Which of these would you prefer", "Belief system: "},
};

// The C locale fixes the decimal point. A locale with a decimal comma would make the latitude and
// longitude run together, as a comma separates them too.
QString twoDecimals(double v) { return QLocale::c().toString(v, 'f', 2); }

} // namespace

// Joins whatever is present and leaves no mark for what is missing. Latitude 51.5074, longitude
// -0.1278 and the age answer "30" give "Location: ~51.51,-0.13, Age: 30"; with nothing usable the
// line is empty.
QString CharacterScenarioCreation::preferenceLine(const Json &userDocument) {
    QStringList parts;
    const Json *location = json::member(userDocument, "last_location");
    if (location && location->is_object()) {
        const Json *lat = json::member(*location, "latitude");
        const Json *lng = json::member(*location, "longitude");
        if (lat && lng && lat->is_number() && lng->is_number()) {
            const QString pair = twoDecimals(lat->get<double>()) + QLatin1Char(',') + twoDecimals(lng->get<double>());
            parts << QStringLiteral("Location: ~") + pair;
            qDebug().noquote() << "Added location context to preferences: " + pair;
        }
    }
    const Json *prefs = json::member(userDocument, "prefs");
    if (prefs && prefs->is_array()) {
        for (const Json &answer : *prefs) {
            if (!answer.is_object()) continue;
            const QString question = json::string(answer, "question");
            const QString selected = json::string(answer, "selectedAnswer");
            if (selected.isEmpty()) continue;
            for (const QuestionRow &row : kQuestionRows) {
                // A question that matches no row adds nothing, even when it has an answer.
                if (!question.contains(QLatin1String(row.contains))) continue;
                parts << QString::fromLatin1(row.prefix) + selected;
                // Stops at the first match so that one answer yields one part; the order of
                // kQuestionRows decides between rows that both match.
                break;
            }
        }
    }
    const QString line = parts.join(QStringLiteral(", "));
    qDebug().noquote() << "Complete user preferences string: " + line;
    return line;
}

// Gives an empty string when nobody is signed in, when the user's document is missing or empty,
// and when the read throws, so callers need no error handling of their own for these cases.
QCoro::Task<QString> CharacterScenarioCreation::_getUserPreferencesString() {
    try {
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project || !project->auth().currentUser()) co_return QString();
        const auto &user = project->auth().currentUser();
        const QString path = QStringLiteral("users/") + user->uid;
        const auto doc = co_await AppCloud::db()->doc(path).get();
        if (!doc.exists() || doc.data().isEmpty()) co_return QString();
        const QString line = preferenceLine(doc.data().toJson());
        co_return line;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting user preferences: " + QString::fromUtf8(e.what());
        co_return QString();
    }
}

QList<Json> CharacterScenarioCreation::themesOf(const Json &answer) {
    const Json *list = json::member(answer, "topics");
    // "suggestions" is read only if "topics" is missing or not a list. An empty "topics" list
    // still counts and gives no themes.
    if (!list || !list->is_array()) list = json::member(answer, "suggestions");
    QList<Json> out;
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        // A bare string is wrapped to look like a theme object: "Loss" becomes name "Loss" with an
        // empty description. Items of other types are dropped.
        if (item.is_object()) out << item;
        else if (item.is_string()) out << Json{{"name", item}, {"description", ""}};
    }
    return out;
}

// The first key with a non-null value wins, so a null "description" lets "content" through, but an
// empty string does not.
QString CharacterScenarioCreation::descriptionOf(const Json &answer) {
    for (const char *key : {"description", "content", "generated_text"}) {
        const Json *v = json::member(answer, key);
        if (!v || v->is_null()) continue;
        return v->is_string() ? json::string(v) : QString::fromStdString(v->dump());
    }
    return {};
}

namespace {
// A key's value as text; none when absent or null.
std::optional<QString> textAt(const Json &theme, const char *key) {
    const Json *v = json::member(theme, key);
    if (!v || v->is_null()) return std::nullopt;
    // Other types are written out as JSON, so the number 7 becomes "7". An empty string is
    // returned as a value, which means the callers' fallback texts replace only absent or null
    // keys.
    return v->is_string() ? json::string(v) : QString::fromStdString(v->dump());
}
} // namespace

QString CharacterScenarioCreation::themeTitle(const Json &theme) {
    return textAt(theme, "name").value_or(QStringLiteral("Untitled Theme"));
}

QString CharacterScenarioCreation::themeDescription(const Json &theme) {
    return textAt(theme, "description").value_or(QStringLiteral("A personalized theme based on your story entries."));
}

// The index counts from zero: index 0 of 5 reads "1 of 5".
QString CharacterScenarioCreation::positionText(int index, int count) {
    return QStringLiteral("%1 of %2").arg(index + 1).arg(count);
}

QString CharacterScenarioCreation::basedOnText(const QString &themeName) {
    // A name of exactly ShownNameLength is still shown whole. Length is counted in QString's
    // UTF-16 units, and the dots of a shortened name follow the closing quote.
    if (themeName.size() > ShownNameLength) return QStringLiteral("Based on \"") + themeName.left(ShownNameLength) + QStringLiteral("\"...");
    return QStringLiteral("Based on \"") + themeName + QLatin1Char('"');
}

// Unlike themeTitle, a theme without a name gives its whole JSON here, so its other fields are not
// lost.
QString CharacterScenarioCreation::themeText(const Json &theme) {
    return textAt(theme, "name").value_or(QString::fromStdString(theme.dump()));
}

// Every word other than "character" gives "Scenario", including an empty one or "Character" with a
// capital.
QString CharacterScenarioCreation::displayWord(const QString &kindWord) {
    return kindWord == QLatin1String("character") ? QStringLiteral("Character") : QStringLiteral("Scenario");
}

} // namespace qh
