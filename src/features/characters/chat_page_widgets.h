#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/home/app_lifecycle_source.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

namespace platform::cloud { class CloudDb; }
class ScenarioCardWidgetState;
class BasicQuestionController;

// The home hub of characters and scenes: a pager of scenes and a row of characters in the
// person's public or private mode, opened from the route "/chat-home". Public mode shows what
// the server recommends to the current avatar and falls back to public cloud pages; private
// mode shows the person's own creations. Pages hold 10 records.
//
// Every load takes its list's generation when it starts; a page that arrives after a mode
// change or a newer reset is dropped, and appended pages never repeat a record already shown.
// The hub's guided tour in the shape the tour overlay reads: one step at a time, either the
// first scene card or the bottom bar's journal button. A later start replaces the step shown.
class HubTour : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool circle READ circle NOTIFY changed)
    Q_PROPERTY(bool hostReady MEMBER hostReady NOTIFY changed)
public:
    static inline const QString Key = QStringLiteral("newScenarioShowcaseKey");
    static inline const QString JournalKey = QStringLiteral("journalShowcaseKey");
    using QObject::QObject;
    QString step() const { return _step; }
    QString description() const {
        return _step == Key ? QStringLiteral("Play any scene in your own life context. Gamify reality!") : QString();
    }
    bool circle() const { return _step == JournalKey; }
    bool shows(const QString &step) const { return !_step.isEmpty() && _step == step; }
    void show(const QString &step) {
        if (_step == step) return;
        _step = step;
        emit changed();
    }
    void dismiss(const QString &step) {
        if (shows(step)) show(QString());
    }
    bool hostReady = false;
signals:
    void changed();
private:
    QString _step;
};

class ChatPageWidgetsState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatPageWidgetsState)
    Q_PROPERTY(bool isPublicMode READ isPublicMode NOTIFY modeChanged)
    Q_PROPERTY(QVariantList characters READ characterItems NOTIFY charactersChanged)
    Q_PROPERTY(QVariantList scenarios READ scenarioStates NOTIFY scenariosChanged)
    Q_PROPERTY(bool isLoadingCharacters READ isLoadingCharacters NOTIFY charactersChanged)
    Q_PROPERTY(bool isLoadingScenarios READ isLoadingScenarios NOTIFY scenariosChanged)
    Q_PROPERTY(bool showNewScenarioShowcase READ showNewScenarioShowcase CONSTANT)
    Q_PROPERTY(QObject *tour READ tour CONSTANT)
    Q_PROPERTY(QString journalShowcaseKey READ journalShowcaseKey CONSTANT)
public:
    static constexpr int PageSize = 10;

    // Listens to the mode; loads nothing before start(). `db` null is the default database.
    explicit ChatPageWidgetsState(QObject *parent = nullptr) : ChatPageWidgetsState(nullptr, parent) {}
    explicit ChatPageWidgetsState(platform::cloud::CloudDb *db, QObject *parent = nullptr);
    ~ChatPageWidgetsState() override;

    // The screen is shown: registers a fresh question controller, reads its route arguments,
    // starts both first pages, opens a deep-linked drawer after the first frame, follows the
    // application's lifecycle and checks the journal-button tour.
    Q_INVOKABLE void start(const QVariantMap &arguments);
    // Before start(): where the application's lifecycle comes from (the application's own by default).
    void setLifecycleSource(std::unique_ptr<AppLifecycleSource> source);

    // Shuffles a fresh page of the public fallback (a random order unless replaced).
    std::function<void(QList<int> &order)> shuffle;

    // --- What the screen shows ---
    bool isPublicMode() const;
    QVariantList characterItems() const;
    QVariantList scenarioStates() const;
    bool isLoadingCharacters() const { return _isLoadingCharacters; }
    bool isLoadingScenarios() const { return _isLoadingScenarios; }
    bool hasMoreCharacters() const { return _hasMoreCharacters; }
    bool hasMoreScenarios() const { return _hasMoreScenarios; }
    bool showNewScenarioShowcase() const { return _shouldShowNewScenarioShowcase; }
    HubTour *tour() const { return _tour; }
    QString journalShowcaseKey() const { return HubTour::JournalKey; }
    BasicQuestionController *questionController() const { return _questionController.get(); }
    const QList<std::shared_ptr<CharacterCard>> &characters() const { return _characters; }
    const QList<std::shared_ptr<ScenarioCard>> &scenarios() const { return _scenarios; }
    const std::optional<std::shared_ptr<CharacterCard>> &selectedCharacter() const { return _selectedCharacter; }

    // A character card as the row draws it: id, name, tagline ("AI Character" without one),
    // greeting, imageUrl, featured.
    static QVariantMap characterItem(const CharacterCard &card);
    // The card's "ai_message" in its metadata, else its greeting, else its description.
    static QString greetingOf(const CharacterCard &card);
    // "Vivaz", "Zivarevez ero" and "Zivarevez Ero", exactly.
    static bool isFeaturedName(const QString &name);
    // The page an arrow moves the pager to, or -1 for none: left wraps from the first page to
    // the last; right stops on the last.
    Q_INVOKABLE static int arrowTarget(int currentPage, int count, bool left);

    // Route arguments: "showNewScenarioShowcase", "isFirstTimeLoginFlow", and the deep-link
    // drawers "openCharacterDrawer" with "character" (a card map) or "openScenarioDrawer" with
    // "scenario"; the character wins when both are given. Answers the drawer to open, if any.
    struct DeepLink {
        std::shared_ptr<CharacterCard> character;
        std::shared_ptr<ScenarioCard> scenario;
    };
    std::optional<DeepLink> readArguments(const QVariantMap &arguments);

    // --- Loads ---
    QCoro::Task<> _fetchCharacters(bool reset);
    QCoro::Task<> _fetchScenarios(bool reset);
    QCoro::Task<> _loadMoreCharacters();
    QCoro::Task<> _loadMoreScenarios();
    // Both lists from their first page, started side by side.
    void refreshDataForModeChange();
    // Empties both lists with their loading states, then reloads them.
    void _onModeChanged();

    // --- Re-initialisation: at start, on resume and after a scene's story ---
    // Replaces the registered question controller by a fresh one with its flags cleared.
    void _initializeController();
    QCoro::Task<> _initializeData();
    // Resumed: the position and both re-initialisations; the lists stay as they are.
    void didChangeAppLifecycleState(AppLifecycleSource::State state);

    // --- The journal-button tour, once per hub ---
    QCoro::Task<> _checkAndTriggerJournalShowcase();
    // In memory, the stored list, the first journal page, then the cached user document.
    QCoro::Task<bool> _userHasExistingJournalEntriesFast();
    void _resetFirstLoginAfterOnboardingFlag();

    // --- What the screen calls ---
    // A tap on a segment: the other mode flips it and reloads; the current one does nothing.
    Q_INVOKABLE void selectMode(bool isPublic);
    // The character row's scroll ended at `position` of `maxPosition`.
    Q_INVOKABLE void characterScrollEnded(double position, double maxPosition);
    // The pager rests on `page`: the next scenes load from the fourth one from the end.
    Q_INVOKABLE void scenarioPageChanged(int page);
    Q_INVOKABLE void openCharacter(int index);
    Q_INVOKABLE void openScenario(int index);
    // The tour's tap on the first scene card: records the finished tour, ends the first-login
    // flag and opens that scene.
    Q_INVOKABLE void completeNewSceneShowcase();
    // The journal button's tap during its tour: records it and opens the journal.
    Q_INVOKABLE void completeJournalShowcase();
    // The tour overlay's tap on its highlighted control.
    Q_INVOKABLE void tourTargetTapped(const QString &step);
    // The read-only agent input and its search button.
    Q_INVOKABLE void openSearchAgent();
    // "+": the create menu when the person has a current avatar, else the avatar-required dialog.
    Q_INVOKABLE void openCreateMenu();

    // Talk / Play from a drawer: closes it, checks the avatar and opens the story. Answers when
    // the story was opened (and, for a scene, has closed again).
    QCoro::Task<bool> playCharacter(std::shared_ptr<CharacterCard> character);
    QCoro::Task<bool> playScenario(std::shared_ptr<ScenarioCard> scenario);

signals:
    void modeChanged();
    void charactersChanged();
    void scenariosChanged();
    // The pager should rest on `page` again after more scenes were appended.
    void restorePage(int page);

private:
    QCoro::Task<std::optional<QString>> currentAvatarId();
    QCoro::Task<> showCreateMenu();
    void setCharacters(QList<std::shared_ptr<CharacterCard>> list);
    void setScenarios(QList<std::shared_ptr<ScenarioCard>> list);
    void appendScenarios(const QList<ScenarioCard> &page);
    template <class Card> void shuffled(QList<Card> &page);
    void openDrawer(const DeepLink &link);
    platform::cloud::CloudDb *db() const { return _db; }

    void followSceneLoads();

    platform::cloud::CloudDb *_db = nullptr;
    HubTour *_tour = nullptr;
    std::unique_ptr<AppLifecycleSource> _lifecycle;
    std::shared_ptr<BasicQuestionController> _questionController;
    bool _journalShowcaseChecked = false;
    bool _scenesWereLoading = true;
    std::optional<std::shared_ptr<CharacterCard>> _selectedCharacter;
    QList<std::shared_ptr<CharacterCard>> _characters;
    bool _isLoadingCharacters = true;
    bool _hasMoreCharacters = true;
    std::optional<platform::cloud::DocumentSnapshot> _lastCharacterDoc;
    QList<std::shared_ptr<ScenarioCard>> _scenarios;
    QList<ScenarioCardWidgetState *> _scenarioStates;
    bool _isLoadingScenarios = true;
    bool _hasMoreScenarios = true;
    std::optional<platform::cloud::DocumentSnapshot> _lastScenarioDoc;
    bool _shouldShowNewScenarioShowcase = false;
    bool _isFirstTimeLoginFlow = false;
    bool _hasMorePrivateScenarios = true;
    int _currentScenarioPage = 0;
    quint64 _charactersGeneration = 0;
    quint64 _scenariosGeneration = 0;
};

} // namespace qh
