#include "features/characters/character_scenario_creation.h"

#include <QDebug>
#include <QLocale>
#include <QColor>
#include <QUrl>
#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/characters/fixed_dialogs.h"
#include "features/characters/story_create_sheet.h"
#include "features/characters/story_edit_flows.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "widgets/zq_toast.h"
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

Json CharacterScenarioCreation::journalExcerpt(const QList<Json> &newestFirst) {
    Json out = Json::array();
    const QList<Json> taken = newestFirst.mid(0, MostEntries);
    qDebug().noquote() << QStringLiteral("_getJournalEntriesForAI: Processing %1 entries (limited to %2)").arg(taken.size()).arg(MostEntries);
    for (const Json &raw : taken) {
        try {
            const Analysis entry = Analysis::fromJson(raw);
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

QString twoDecimals(double v) { return QLocale::c().toString(v, 'f', 2); }

} // namespace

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
                if (!question.contains(QLatin1String(row.contains))) continue;
                parts << QString::fromLatin1(row.prefix) + selected;
                break;
            }
        }
    }
    const QString line = parts.join(QStringLiteral(", "));
    qDebug().noquote() << "Complete user preferences string: " + line;
    return line;
}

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
    if (!list || !list->is_array()) list = json::member(answer, "suggestions");
    QList<Json> out;
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        if (item.is_object()) out << item;
        else if (item.is_string()) out << Json{{"name", item}, {"description", ""}};
    }
    return out;
}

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
    return v->is_string() ? json::string(v) : QString::fromStdString(v->dump());
}
} // namespace

QString CharacterScenarioCreation::themeTitle(const Json &theme) {
    return textAt(theme, "name").value_or(QStringLiteral("Untitled Theme"));
}

QString CharacterScenarioCreation::themeDescription(const Json &theme) {
    return textAt(theme, "description").value_or(QStringLiteral("A personalized theme based on your story entries."));
}

QString CharacterScenarioCreation::positionText(int index, int count) {
    return QStringLiteral("%1 of %2").arg(index + 1).arg(count);
}

QString CharacterScenarioCreation::basedOnText(const QString &themeName) {
    if (themeName.size() > ShownNameLength) return QStringLiteral("Based on \"") + themeName.left(ShownNameLength) + QStringLiteral("\"...");
    return QStringLiteral("Based on \"") + themeName + QLatin1Char('"');
}

QString CharacterScenarioCreation::themeText(const Json &theme) {
    return textAt(theme, "name").value_or(QString::fromStdString(theme.dump()));
}

QString CharacterScenarioCreation::displayWord(const QString &kindWord) {
    return kindWord == QLatin1String("character") ? QStringLiteral("Character") : QStringLiteral("Scenario");
}

// --- The sheet, the menu and the journal flow ---

namespace {

const QUrl kCreateMenuView(QStringLiteral("qrc:/Quarnhold/features/characters/CreateOptionsSheet.qml"));
const QUrl kIdeaProgressView(QStringLiteral("qrc:/Quarnhold/features/characters/JournalIdeaProgressDialog.qml"));
const QUrl kIdeaThemesView(QStringLiteral("qrc:/Quarnhold/features/characters/JournalThemeDialog.qml"));
const QColor kThemesOrange(QStringLiteral("#F57C00"));
const QColor kIdeasRed(QStringLiteral("#D32F2F"));
const QColor kIdeasGreen(QStringLiteral("#388E3C"));

void creationToast(const QString &text, std::optional<QColor> colour = std::nullopt) {
    platform::fireAndForget(ZqToast::show(text, colour), QStringLiteral("[Creation] toast"));
}

QString kindAccentOf(const QString &kindWord) { return kindWord == QLatin1String("character") ? QStringLiteral("#42A5F5") : QStringLiteral("#AB47BC"); }

// A progress dialog that a tap outside does not close; closed once by its holder.
class IdeaProgress {
public:
    explicit IdeaProgress(QVariantMap properties) {
        auto &nav = platform::Navigator::instance();
        platform::Modal options;
        options.dismissible = false;
        platform::fireAndForget(nav.showDialog(kIdeaProgressView, std::move(properties), options), QStringLiteral("[Creation] progress"));
        _id = nav.modals().topId();
    }
    IdeaProgress(const IdeaProgress &) = delete;
    IdeaProgress &operator=(const IdeaProgress &) = delete;
    ~IdeaProgress() { close(); }
    void close() {
        if (_id) platform::Navigator::instance().modals().close(_id);
        _id = 0;
    }

private:
    int _id = 0;
};

QCoro::Task<> describeTheme(QString kindWord, Json excerpt, Json theme, QPointer<StoryCreateSheetState> sheet) {
    const bool character = kindWord == QLatin1String("character");
    const QString display = CharacterScenarioCreation::displayWord(kindWord);
    IdeaProgress progress({{QStringLiteral("ringColor"), kindAccentOf(kindWord)},
                       {QStringLiteral("title"), QStringLiteral("Creating ") + display},
                       {QStringLiteral("message"), CharacterScenarioCreation::basedOnText(CharacterScenarioCreation::themeTitle(theme))}});
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("no one is signed in");
        auto reading = CharacterScenarioCreation::_getUserPreferencesString();
        const QString preferences = co_await std::move(reading);
        const QuarnholdApiService api;
        const QString topic = CharacterScenarioCreation::themeText(theme);
        auto asking = character ? api.generateCharacterFromJournalAndTopic(excerpt, topic, uid, preferences)
                                : api.generateScenarioFromJournalAndTopic(excerpt, topic, uid, preferences);
        const Json answer = co_await std::move(asking);
        progress.close();
        const QString description = CharacterScenarioCreation::descriptionOf(answer);
        if (description.isEmpty()) throw std::runtime_error("No description returned from server");
        if (sheet) {
            sheet->setDescription(description);
            emit sheet->descriptionReplaced();
        }
        creationToast(display + QStringLiteral(" description generated! You can now edit and create it."), kIdeasGreen);
    } catch (...) {
        progress.close();
        qDebug().noquote() << "Error generating description: " + platform::errorText(std::current_exception());
        creationToast(QStringLiteral("Failed to generate description. Please try again."), kIdeasRed);
    }
}

QCoro::Task<> showTopicSelectionDialog(QString kindWord, Json excerpt, QPointer<StoryCreateSheetState> sheet) {
    const bool character = kindWord == QLatin1String("character");
    std::optional<IdeaProgress> progress;
    progress.emplace(QVariantMap{{QStringLiteral("ringColor"), QStringLiteral("#AB47BC")},
                                 {QStringLiteral("title"), QString()},
                                 {QStringLiteral("message"), QStringLiteral("Discovering ") + kindWord + QStringLiteral(" themes from your story...")}});
    QList<Json> themes;
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("no one is signed in");
        auto reading = CharacterScenarioCreation::_getUserPreferencesString();
        const QString preferences = co_await std::move(reading);
        const QuarnholdApiService api;
        auto asking = character ? api.generateCharacterTopicsFromJournal(excerpt, uid, preferences)
                                : api.generateScenarioTopicsFromJournal(excerpt, uid, preferences);
        const Json answer = co_await std::move(asking);
        progress.reset();
        themes = CharacterScenarioCreation::themesOf(answer);
    } catch (...) {
        progress.reset();
        qDebug().noquote() << "Error generating topics: " + platform::errorText(std::current_exception());
        creationToast(QStringLiteral("Unable to analyze story entries. Please try again."), kIdeasRed);
        co_return;
    }
    if (themes.isEmpty()) {
        creationToast(QStringLiteral("No ") + kindWord + QStringLiteral(" themes found in your story entries. Try writing more detailed entries."), kThemesOrange);
        co_return;
    }
    QVariantList pages;
    for (const Json &theme : themes)
        pages << QVariantMap{{QStringLiteral("name"), CharacterScenarioCreation::themeTitle(theme)},
                             {QStringLiteral("description"), CharacterScenarioCreation::themeDescription(theme)}};
    const QVariantMap properties{{QStringLiteral("themes"), pages},
                                 {QStringLiteral("kindWord"), kindWord},
                                 {QStringLiteral("displayWord"), CharacterScenarioCreation::displayWord(kindWord)},
                                 {QStringLiteral("accent"), kindAccentOf(kindWord)}};
    auto choosing = platform::Navigator::instance().showDialog(kIdeaThemesView, properties);
    const QVariant chosen = co_await std::move(choosing);
    bool ok = false;
    const int index = chosen.toInt(&ok);
    if (!chosen.isValid() || !ok || index < 0 || index >= themes.size()) co_return;
    auto describing = describeTheme(kindWord, excerpt, themes[index], sheet);
    co_await std::move(describing);
}

} // namespace

void CharacterScenarioCreation::showCreateCharacterDialog(std::function<void()> onCreationComplete) {
    platform::fireAndForget(StoryCreateSheetState::show(_generateCharacterFromJournal, StoryKind::Character, std::move(onCreationComplete)),
                            QStringLiteral("[Creation] character sheet"));
}

void CharacterScenarioCreation::showCreateScenarioDialog(std::function<void()> onCreationComplete) {
    platform::fireAndForget(StoryCreateSheetState::show(_generateScenarioFromJournal, StoryKind::Scenario, std::move(onCreationComplete)),
                            QStringLiteral("[Creation] scene sheet"));
}

void CharacterScenarioCreation::showCreateFromSuggestion(const QString &kind, const QString &description) {
    const bool scene = kind == QLatin1String("scenario");
    platform::fireAndForget(StoryCreateSheetState::show(scene ? _generateScenarioFromJournal : _generateCharacterFromJournal,
                                                        scene ? StoryKind::Scenario : StoryKind::Character, {}, description),
                            QStringLiteral("[Creation] suggestion sheet"));
}

void CharacterScenarioCreation::createChosen(const QString &kind, std::function<void()> onCreationComplete) {
    if (kind == QLatin1String("character")) showCreateCharacterDialog(std::move(onCreationComplete));
    else if (kind == QLatin1String("scenario")) showCreateScenarioDialog(std::move(onCreationComplete));
}

QCoro::Task<> CharacterScenarioCreation::showCreateOptionsMenu(std::function<void()> onCreationComplete) {
    auto reading = fixed_dialogs::currentAvatarIdAfresh();
    const std::optional<QString> avatar = co_await std::move(reading);
    if (!avatar) {
        auto asking = showNoAvatarSelectedDialog();
        co_await std::move(asking);
        co_return;
    }
    auto choosing = platform::Navigator::instance().showBottomSheet(kCreateMenuView);
    const QVariant kind = co_await std::move(choosing);
    createChosen(kind.toString(), std::move(onCreationComplete));
}

QCoro::Task<> CharacterScenarioCreation::showNoAvatarSelectedDialog() {
    auto asking = story_edit::ask(QStringLiteral("Avatar Required"),
                                  QStringLiteral("You need to select an avatar before creating a character or scene."),
                                  QStringLiteral("Cancel"), QStringLiteral("Select Avatar"), false);
    const bool select = co_await std::move(asking);
    if (select) platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/avatars")), QStringLiteral("[Creation] avatars"));
}

QCoro::Task<> CharacterScenarioCreation::_generateCharacterFromJournal(QPointer<StoryCreateSheetState> sheet) {
    return generateFromJournal(QStringLiteral("character"), std::move(sheet));
}

QCoro::Task<> CharacterScenarioCreation::_generateScenarioFromJournal(QPointer<StoryCreateSheetState> sheet) {
    return generateFromJournal(QStringLiteral("scenario"), std::move(sheet));
}

QCoro::Task<> CharacterScenarioCreation::generateFromJournal(QString kindWord, QPointer<StoryCreateSheetState> sheet) {
    const bool character = kindWord == QLatin1String("character");
    try {
        if (sheet) emit sheet->changed();
        auto reading = _getJournalEntriesForAI();
        const Json excerpt = co_await std::move(reading);
        if (!excerpt.is_array() || excerpt.empty()) {
            creationToast(QStringLiteral("No story entries found. Please add some story entries first."));
            co_return;
        }
        auto choosing = showTopicSelectionDialog(kindWord, excerpt, sheet);
        co_await std::move(choosing);
    } catch (...) {
        const QString error = platform::errorText(std::current_exception());
        qDebug().noquote() << (character ? QStringLiteral("Error generating character from journal: ")
                                         : QStringLiteral("Error generating scenario from journal: ")) + error;
        creationToast((character ? QStringLiteral("Error generating character: ") : QStringLiteral("Error generating scene: ")) + error);
    }
}

} // namespace qh
