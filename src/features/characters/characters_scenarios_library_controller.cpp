/*
 * Loads four lists of cards side by side, public and own, for characters and for scenes, and
 * serves the page filtered views of them. The loads write the stored lists and report through
 * listsChanged, while the tab and search setters change plain state and report through changed.
 * The filtered, popular and trending getters store nothing: they run the stored lists through the
 * current query at the time of the call. A load that fails leaves its old list standing, so a
 * refresh without a connection does not empty the page.
 */
#include "features/characters/characters_scenarios_library_controller.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <vector>
#include "core/chat/newest_first.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"

namespace qh {

CharactersScenariosLibraryController::CharactersScenariosLibraryController(QObject *parent) : QObject(parent) {}

std::shared_ptr<CharactersScenariosLibraryController> CharactersScenariosLibraryController::_getOrCreateController() {
    // The lists are the signed-in person's: signing out drops the controller with them.
    return platform::Registry::instance().obtain<CharactersScenariosLibraryController>(
        [] { return std::make_shared<CharactersScenariosLibraryController>(); },
        platform::PutOptions{.scope = platform::Registry::PersonScope});
}

// Returns while the loads are still running; callers learn of the results through listsChanged.
void CharactersScenariosLibraryController::onInit() { platform::fireAndForget(_loadAll(), QStringLiteral("[CharScenLib]")); }

void CharactersScenariosLibraryController::setSelectedTab(int tab) {
    if (tab == _selectedTab) return;
    _selectedTab = tab;
    emit changed();
}

void CharactersScenariosLibraryController::setSearchQuery(const QString &query) {
    if (query == _searchQuery) return;
    _searchQuery = query;
    emit changed();
}

void CharactersScenariosLibraryController::openSearch() {
    if (_searchOpen) return;
    _searchOpen = true;
    emit changed();
}

// Both fields change before the single notice, so a listener does not see a closed search that
// still filters.
void CharactersScenariosLibraryController::closeSearch() {
    _searchQuery.clear();
    _searchOpen = false;
    emit changed();
}

// The loading flags start out true, so the first load passes through here without a notice; a
// later refresh finds them down and does send one.
void CharactersScenariosLibraryController::setLoading(bool &flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit listsChanged();
}

QCoro::Task<> CharactersScenariosLibraryController::refresh() { co_await _loadAll(); }

// QCoro tasks start running when they are called, so all four requests are already under way when
// whenAll begins to wait.
QCoro::Task<> CharactersScenariosLibraryController::_loadAll() {
    std::vector<QCoro::Task<>> loads;
    loads.push_back(loadCharacters());
    loads.push_back(loadScenarios());
    loads.push_back(loadMyCharacters());
    loads.push_back(loadMyScenarios());
    QPointer self(this);
    co_await platform::whenAll(std::move(loads));
    // Set once the four loads have ended, whether they brought a list or logged an error.
    if (self) _loaded = true;
}

// Each load keeps the previous list when it fails and always ends with its flag down; after a
// wait it touches nothing once the controller is gone.
QCoro::Task<> CharactersScenariosLibraryController::loadCharacters() {
    QPointer self(this);
    setLoading(_isLoadingCharacters, true);
    try {
        const CharacterService::Page page = co_await _characterService.fetchCharactersWithPagination(PublicPageSize);
        if (!self) co_return;
        // This order matters beyond display: trendingCharacters takes its first ten from it, and
        // popularCharacters falls back on it for equal counts.
        _characters = newestFirst<CharacterCard>(page.characters, [](const CharacterCard &c) { return c.creationTimestamp; });
    } catch (const std::exception &e) {
        qDebug().noquote() << "[CharScenLib] Error loading characters: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Lowered directly and not through setLoading, which stays silent when the flag is already
    // down. With two overlapping loads the second would then replace the list without a notice.
    _isLoadingCharacters = false;
    emit listsChanged();
}

QCoro::Task<> CharactersScenariosLibraryController::loadScenarios() {
    QPointer self(this);
    setLoading(_isLoadingScenarios, true);
    try {
        const ScenarioService::Page page = co_await _scenarioService.fetchScenariosWithPagination(PublicPageSize);
        if (!self) co_return;
        _scenarios = newestFirst<ScenarioCard>(page.scenarios, [](const ScenarioCard &s) { return s.creationTimestamp; });
    } catch (const std::exception &e) {
        qDebug().noquote() << "[CharScenLib] Error loading scenarios: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _isLoadingScenarios = false;
    emit listsChanged();
}

QCoro::Task<> CharactersScenariosLibraryController::loadMyCharacters() {
    QPointer self(this);
    setLoading(_isLoadingMyCharacters, true);
    try {
        QList<CharacterCard> mine = co_await _userCreationsService.fetchUserCharacters(OwnLimit);
        if (!self) co_return;
        // Own cards keep the order in which the service returned them; unlike the public lists
        // they are not sorted here.
        _myCharacters = std::move(mine);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[CharScenLib] Error loading my characters: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _isLoadingMyCharacters = false;
    emit listsChanged();
}

QCoro::Task<> CharactersScenariosLibraryController::loadMyScenarios() {
    QPointer self(this);
    setLoading(_isLoadingMyScenarios, true);
    try {
        QList<ScenarioCard> mine = co_await _userCreationsService.fetchUserScenarios(OwnLimit);
        if (!self) co_return;
        _myScenarios = std::move(mine);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[CharScenLib] Error loading my scenarios: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _isLoadingMyScenarios = false;
    emit listsChanged();
}

// The query must already be lower case, since just the card's side is lowered here: "Elf" would
// never match, "elf" finds "Elf Queen". Absent optional fields are skipped.
bool CharactersScenariosLibraryController::_matchesCharacter(const CharacterCard &card, const QString &query) {
    if (card.name.toLower().contains(query)) return true;
    if (card.tagline && card.tagline->toLower().contains(query)) return true;
    if (card.category.toLower().contains(query)) return true;
    return card.description && card.description->toLower().contains(query);
}

bool CharactersScenariosLibraryController::_matchesScenario(const ScenarioCard &card, const QString &query) {
    if (card.title && card.title->toLower().contains(query)) return true;
    if (card.description && card.description->toLower().contains(query)) return true;
    if (card.summary && card.summary->toLower().contains(query)) return true;
    return std::any_of(card.tags.begin(), card.tags.end(), [&](const QString &tag) { return tag.toLower().contains(query); });
}

namespace {

// Just a fully empty query skips the filter. A query of one space is not empty and keeps the items
// that have a space in a searched text.
template <typename T, typename Match>
QList<T> matching(const QList<T> &items, const QString &query, Match match) {
    if (query.isEmpty()) return items;
    QList<T> out;
    for (const T &item : items)
        if (match(item, query)) out << item;
    return out;
}

// Takes the list by value, so the sort works on its own copy and the stored order stays. The
// stable sort leaves equal counts in their incoming order: counts 5, 9, 5 become 9, 5, 5 with the
// earlier 5 still first. A list shorter than the limit comes back whole.
template <typename T>
QList<T> popular(QList<T> items) {
    std::stable_sort(items.begin(), items.end(), [](const T &a, const T &b) { return a.interactionCount > b.interactionCount; });
    return items.mid(0, CharactersScenariosLibraryController::DerivedLimit);
}

} // namespace

QList<CharacterCard> CharactersScenariosLibraryController::filteredMyCharacters() const {
    return matching(_myCharacters, lowerQuery(), &_matchesCharacter);
}
// Filtering comes before the cut to ten, so a search shows the ten most used matches and not the
// matches among the ten most used.
QList<CharacterCard> CharactersScenariosLibraryController::popularCharacters() const {
    return popular(matching(_characters, lowerQuery(), &_matchesCharacter));
}
// No count is involved: these are the first ten matches in the stored order, by creation time.
QList<CharacterCard> CharactersScenariosLibraryController::trendingCharacters() const {
    return matching(_characters, lowerQuery(), &_matchesCharacter).mid(0, DerivedLimit);
}
QList<ScenarioCard> CharactersScenariosLibraryController::filteredMyScenarios() const {
    return matching(_myScenarios, lowerQuery(), &_matchesScenario);
}
QList<ScenarioCard> CharactersScenariosLibraryController::popularScenarios() const {
    return popular(matching(_scenarios, lowerQuery(), &_matchesScenario));
}
QList<ScenarioCard> CharactersScenariosLibraryController::trendingScenarios() const {
    return matching(_scenarios, lowerQuery(), &_matchesScenario).mid(0, DerivedLimit);
}

// Splits at the first underscore: "u1_a7" gives "u1". An id that starts with the underscore, or
// has none, gives an empty string.
QString CharactersScenariosLibraryController::extractCreatorUid(const std::optional<QString> &creatorId) {
    if (!creatorId || creatorId->isEmpty()) return {};
    const qsizetype at = creatorId->indexOf(QLatin1Char('_'));
    return at > 0 ? creatorId->left(at) : QString();
}

// Keeps everything after the first underscore, later ones included: "u1_a7_b" gives "a7_b". Here a
// leading underscore is accepted, so "_a7" gives "a7" although extractCreatorUid finds no uid in
// it.
QString CharactersScenariosLibraryController::extractAvatarName(const std::optional<QString> &creatorId) {
    if (!creatorId || creatorId->isEmpty()) return {};
    const qsizetype at = creatorId->indexOf(QLatin1Char('_'));
    return at >= 0 ? creatorId->mid(at + 1) : QString();
}

} // namespace qh
