#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "features/preferences/preferences_model.h"
#include "platform/json.h"
#include "platform/registry/registry.h"

namespace qh {

// The questionnaire about the person: the five questions with their answers, loaded from this
// computer (else the user document) and saved to both. Answers on this computer are kept per
// account, so a second person here never starts from the first one's answers.
class PreferencesController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY changed)
    Q_PROPERTY(int selectedOptionIndex READ selectedOptionIndex NOTIFY changed)
    // One map per question: question, description, options (the answers apart, so typing does
    // not rebuild the pages).
    Q_PROPERTY(QVariantList questions READ questionsForView NOTIFY questionsChanged)
    Q_PROPERTY(QStringList answers READ answers NOTIFY changed)
    // Per question, the entries of its answer (several for a several-answers question).
    Q_PROPERTY(QVariantList answerEntries READ answerEntries NOTIFY changed)
    Q_PROPERTY(int count READ count CONSTANT)
public:
    explicit PreferencesController(QObject *parent = nullptr);

    static QList<PreferencesModel> defaultQuestions();
    // The device copy of a person's answers.
    static QString storeKey(const QString &uid) { return QStringLiteral("userPreferences_") + uid; }
    static inline const QString SavedTitle = QStringLiteral("Preferences Saved");
    static inline const QString SavedText = QStringLiteral("Your preferences have been updated successfully");
    static inline const QString IncompleteTitle = QStringLiteral("Incomplete");
    static inline const QString IncompleteText = QStringLiteral("Please answer all questions before saving");

    void onInit() override;
    // The same for a controller made by a view.
    Q_INVOKABLE void start() { onInit(); }

    bool loading() const { return _loading; }
    int currentPage() const { return _currentPage; }
    // Moving to a page settles the free-text answer of the page left and shows the new page's choice.
    void setCurrentPage(int page);
    int selectedOptionIndex() const { return _selectedOptionIndex; }
    const QList<PreferencesModel> &questions() const { return _questions; }
    QVariantList questionsForView() const;
    int count() const { return int(_questions.size()); }
    QStringList answers() const;
    QVariantList answerEntries() const;
    // An answer's entries: split at every comma, trimmed, empties dropped.
    static QStringList entriesOf(const QString &answer);
    // The entries of a question's answer that are not among its options, joined with ", ".
    Q_INVOKABLE QString ownAnswersOf(int index) const;
    // The own-answer field of a question that allows them: its options stay chosen, the typed
    // entries follow them. Stored with the next option tap or the save.
    Q_INVOKABLE void setOwnAnswers(int index, const QString &text);
    // Answers given during onboarding become the questionnaire's, unless this person has some.
    static QCoro::Task<bool> seedFromOnboarding(QVariantMap answers);

    QCoro::Task<> loadPreferences();
    // The answer for the question at index (the current page when -1); an option answer is saved at once.
    Q_INVOKABLE void selectOption(const QString &answer, int index = -1);
    // The free-text field's value; recorded as answered once the person moves on or saves.
    Q_INVOKABLE void setAnswerText(int index, const QString &text);
    QCoro::Task<bool> savePreferences();
    // Saves and reports through saved().
    Q_INVOKABLE void save();

    // The stored answers of the question texts that are still asked.
    static QList<PreferencesModel> merged(const Json &stored);

signals:
    void changed();
    void questionsChanged();
    // The answer of a save: true stored, false nothing to store or a failure.
    void saved(bool ok);

private:
    void settleFreeText(int index);
    void track(const QString &question, const QString &answer);

    QList<PreferencesModel> _questions;
    // The free-text answers last recorded as answered, by question index.
    QHash<int, QString> _recordedText;
    int _currentPage = 0;
    int _selectedOptionIndex = -1;
    bool _loading = true;
};

} // namespace qh
