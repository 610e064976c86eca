#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/characters/store/character_service.h"
#include "features/characters/store/scenario_service.h"
#include "features/characters/store/user_creations_service.h"
#include "platform/registry/registry.h"

namespace qh {

// The state of the characters and scenes library: public and own lists of both kinds, their
// loading flags, the chosen tab and the search, and the lists the page derives from them.
// Registered once (for the signed-in person) by the first page that needs it; registering it
// starts the first load.
class CharactersScenariosLibraryController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the library page obtains it")
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY changed)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY changed)
public:
    explicit CharactersScenariosLibraryController(QObject *parent = nullptr);

    // The registered controller, made and registered (which starts its first load) when none is.
    static std::shared_ptr<CharactersScenariosLibraryController> _getOrCreateController();

    void onInit() override;

    int selectedTab() const { return _selectedTab; }
    void setSelectedTab(int tab);
    const QString &searchQuery() const { return _searchQuery; }
    void setSearchQuery(const QString &query);
    bool searchOpen() const { return _searchOpen; }
    Q_INVOKABLE void openSearch();
    // Empties the query first, so the sections come back unfiltered.
    Q_INVOKABLE void closeSearch();

    const QList<CharacterCard> &characters() const { return _characters; }
    const QList<CharacterCard> &myCharacters() const { return _myCharacters; }
    const QList<ScenarioCard> &scenarios() const { return _scenarios; }
    const QList<ScenarioCard> &myScenarios() const { return _myScenarios; }
    bool isLoadingCharacters() const { return _isLoadingCharacters; }
    bool isLoadingMyCharacters() const { return _isLoadingMyCharacters; }
    bool isLoadingScenarios() const { return _isLoadingScenarios; }
    bool isLoadingMyScenarios() const { return _isLoadingMyScenarios; }
    // The four lists have been loaded at least once.
    bool hasLoaded() const { return _loaded; }

    QCoro::Task<> refresh();
    QCoro::Task<> _loadAll();
    QCoro::Task<> loadCharacters();
    QCoro::Task<> loadScenarios();
    QCoro::Task<> loadMyCharacters();
    QCoro::Task<> loadMyScenarios();

    // Recomputed at every read from the lists and the query.
    QList<CharacterCard> filteredMyCharacters() const;
    QList<CharacterCard> popularCharacters() const;
    QList<CharacterCard> trendingCharacters() const;
    QList<ScenarioCard> filteredMyScenarios() const;
    QList<ScenarioCard> popularScenarios() const;
    QList<ScenarioCard> trendingScenarios() const;

    // `query` is the lower-cased search text, not trimmed.
    static bool _matchesCharacter(const CharacterCard &card, const QString &query);
    static bool _matchesScenario(const ScenarioCard &card, const QString &query);

    // A creator id is "uid_avatarId" or the bare uid.
    static QString extractCreatorUid(const std::optional<QString> &creatorId);
    static QString extractAvatarName(const std::optional<QString> &creatorId);

    // The first item of each non-empty id, in the order given.
    template <typename T>
    static QList<T> _deduplicateById(const QList<T> &items, const std::function<QString(const T &)> &idOf) {
        QSet<QString> seen;
        QList<T> out;
        for (const T &item : items) {
            const QString id = idOf(item);
            if (id.isEmpty() || seen.contains(id)) continue;
            seen.insert(id);
            out << item;
        }
        return out;
    }

    static constexpr int PublicPageSize = 48;
    static constexpr int OwnLimit = 20;
    static constexpr int DerivedLimit = 10;

signals:
    void changed();
    // One of the four lists or its loading flag changed.
    void listsChanged();

private:
    QString lowerQuery() const { return _searchQuery.toLower(); }
    void setLoading(bool &flag, bool value);

    CharacterService _characterService;
    ScenarioService _scenarioService;
    UserCreationsService _userCreationsService;
    int _selectedTab = 0;
    QList<CharacterCard> _characters;
    QList<CharacterCard> _myCharacters;
    bool _isLoadingCharacters = true;
    bool _isLoadingMyCharacters = true;
    QList<ScenarioCard> _scenarios;
    QList<ScenarioCard> _myScenarios;
    bool _isLoadingScenarios = true;
    bool _isLoadingMyScenarios = true;
    bool _loaded = false;
    QString _searchQuery;
    bool _searchOpen = false;
};

} // namespace qh
