#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

class StoryCreateSheetState;

// Starting a new character or scene: the creation sheet with ideas from the person's journal
// (the excerpt of the latest entries and the one-line profile sent to the server, the themes
// it answers with, and the description written for the chosen theme), and the create menu.
class CharacterScenarioCreation {
public:
    CharacterScenarioCreation() = delete;

    // Open the creation sheet; `onCreationComplete` runs after a successful creation.
    static void showCreateCharacterDialog(std::function<void()> onCreationComplete = {});
    static void showCreateScenarioDialog(std::function<void()> onCreationComplete = {});
    // The menu of both behind the avatar check; without a current avatar, the dialog that leads
    // to the avatars screen.
    static QCoro::Task<> showCreateOptionsMenu(std::function<void()> onCreationComplete = {});
    static QCoro::Task<> showNoAvatarSelectedDialog();
    // The creation sheet of that kind ("character" or "scenario") opened on a journal
    // analysis's suggestion, its text ready to edit.
    static void showCreateFromSuggestion(const QString &kind, const QString &description);
    // Runs a kind chosen in a create menu ("character" or "scenario").
    static void createChosen(const QString &kind, std::function<void()> onCreationComplete);

    // The journal generators the sheet runs for "Ideas from my journal".
    static QCoro::Task<> _generateCharacterFromJournal(QPointer<StoryCreateSheetState> sheet);
    static QCoro::Task<> _generateScenarioFromJournal(QPointer<StoryCreateSheetState> sheet);
    static QCoro::Task<> generateFromJournal(QString kindWord, QPointer<StoryCreateSheetState> sheet);

    static constexpr int MostEntries = 10;
    static constexpr int ShownNameLength = 20;

    // At most ten maps of exactly "date", "entry" and "title", newest first as given; an entry
    // that cannot be read is left out, one without a date gets the current local time.
    static Json journalExcerpt(const QList<Json> &newestFirst);
    // The current avatar's excerpt; empty on any failure.
    static QCoro::Task<Json> _getJournalEntriesForAI();

    // "Location: ~48.86,2.35, Age: 31, ..." from a users/{uid} document's fields.
    static QString preferenceLine(const Json &userDocument);
    // The signed-in person's line, read afresh; empty when signed out or on any failure.
    static QCoro::Task<QString> _getUserPreferencesString();

    // The themes of an answer: "topics" when it is a list, else "suggestions"; texts become
    // {"name": text, "description": ""}, maps stay as they are, anything else is dropped.
    static QList<Json> themesOf(const Json &answer);
    // "description", else "content", else "generated_text"; empty when none.
    static QString descriptionOf(const Json &answer);

    // The theme dialog's and the progress dialog's texts.
    static QString themeTitle(const Json &theme);
    static QString themeDescription(const Json &theme);
    static QString positionText(int index, int count);
    static QString basedOnText(const QString &themeName);
    // What is sent as the chosen theme: its name, or the map's text form without one.
    static QString themeText(const Json &theme);
    // "Character" or "Scenario".
    static QString displayWord(const QString &kindWord);
};

} // namespace qh
