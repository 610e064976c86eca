/*
 * Turns the library controller's card lists into the sections and texts of the selected tab. Input
 * from the page goes to the controller, whose signals lead back to rebuild; that replaces the
 * section rows and emits changed, which the bound properties listen to. Author names are loaded on
 * the side and end in another rebuild. The reloading coroutines hold the controller by shared
 * pointer and the page by QPointer, so a reload can finish after the page is gone.
 */
#include "features/characters/library_page_state.h"

#include <QPointer>
#include <QUrl>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/characters/character_scenario_creation.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "features/characters/characters_scenarios_library_controller.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "services/avatar/live_avatar_names.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {

using Controller = CharactersScenariosLibraryController;

// The sections' colours: the theme's accent is resolved by the view from this word.
const QString kAccent = QStringLiteral("accent");
const QString kOrange = QStringLiteral("#FF9800");

QString idOfCharacter(const CharacterCard &c) { return c.id; }
QString idOfScenario(const ScenarioCard &s) { return s.id; }

// Searches the lists in the order given and returns the first match, or null. The pointer leads
// into the controller's own list and holds just until that list changes, so callers copy the card
// at once.
template <typename T>
const T *findById(std::initializer_list<const QList<T> *> lists, const QString &id) {
    for (const QList<T> *list : lists)
        for (const T &card : *list)
            if (card.id == id) return &card;
    return nullptr;
}

// With featureFirst set, three cards get large as true, false, false; without it all of them are
// small.
template <typename T>
QVariantList itemsOf(const QList<T> &cards, bool featureFirst, QVariantMap (*item)(const T &, bool)) {
    QVariantList out;
    for (qsizetype i = 0; i < cards.size(); ++i) out << item(cards[i], featureFirst && i == 0);
    return out;
}

// An empty first text counts as missing, so the second is used; the result is empty when neither
// has anything.
QString nonEmpty(const std::optional<QString> &first, const std::optional<QString> &second) {
    if (first && !first->isEmpty()) return *first;
    return second.value_or(QString());
}

} // namespace

// The case numbers match the positions in roleNames, so the two must be changed together. A role
// outside them gives an invalid QVariant.
QVariant LibrarySection::value(int role) const {
    switch (role) {
    case 0: return title;
    case 1: return icon;
    case 2: return color;
    case 3: return isPrivate;
    case 4: return featureFirst;
    case 5: return items;
    default: return {};
    }
}

LibraryPageState::LibraryPageState(QObject *parent) : LibraryPageState(Controller::_getOrCreateController(), parent) {}

LibraryPageState::LibraryPageState(std::shared_ptr<Controller> controller, QObject *parent)
    : QObject(parent), _controller(std::move(controller)) {
    connect(_controller.get(), &Controller::changed, this, &LibraryPageState::rebuild);
    connect(_controller.get(), &Controller::listsChanged, this, &LibraryPageState::rebuild);
    // Shows what the controller already holds, so a page made again has its cards before the new
    // reading is done.
    rebuild();
    // The lists outlive the page: a page made again reads them afresh, as one uncovered does.
    shownAgain();
}

LibraryPageState::~LibraryPageState() = default;

QObject *LibraryPageState::controllerObject() const { return _controller.get(); }

void LibraryPageState::componentComplete() {
    // QML calls this after the page's own property values are set, so _initialTab is final here.
    // With no tab given it is 0, so a controller left on tab 1 is moved back to the characters.
    if (_controller->selectedTab() != _initialTab) _controller->setSelectedTab(_initialTab);
}

void LibraryPageState::setInitialTab(int tab) {
    if (tab == _initialTab) return;
    // Just stored: a change after componentComplete does not move the selected tab.
    _initialTab = tab;
    emit initialTabChanged();
}

void LibraryPageState::selectTab(int tab) { _controller->setSelectedTab(tab); }

void LibraryPageState::toggleSearch() {
    if (_controller->searchOpen()) _controller->closeSearch();
    else _controller->openSearch();
}

void LibraryPageState::setQuery(const QString &text) { _controller->setSearchQuery(text); }

void LibraryPageState::refresh() {
    // Set and announced before the run, because the task starts at once and its end clears the
    // flag again.
    _refreshing = true;
    emit changed();
    // The lambda captures nothing and takes what it needs as parameters: those are copied into the
    // coroutine's frame, while captures would die with the lambda object at the first suspension.
    auto run = [](std::shared_ptr<Controller> controller, QPointer<LibraryPageState> self) -> QCoro::Task<> {
        co_await controller->refresh();
        if (!self) co_return;
        self->_refreshing = false;
        emit self->changed();
    };
    platform::fireAndForget(run(_controller, QPointer(this)), QStringLiteral("[CharScenLib] refresh"));
}

// The quiet counterpart of refresh: _rereading is not announced, so the page shows no sign of it,
// and new cards arrive through the controller's signals. It does nothing before the first load is
// done or while another reading by this page is under way.
void LibraryPageState::shownAgain() {
    // The first page's lists are loading already; one reading at a time.
    if (!_controller->hasLoaded() || _rereading || _refreshing) return;
    _rereading = true;
    auto run = [](std::shared_ptr<Controller> controller, QPointer<LibraryPageState> self) -> QCoro::Task<> {
        co_await controller->refresh();
        if (self) self->_rereading = false;
    };
    platform::fireAndForget(run(_controller, QPointer(this)), QStringLiteral("[CharScenLib] shown again"));
}

void LibraryPageState::openCreateMenu() {
    // The create menu may report back after the page has gone, so the callback holds it weakly.
    QPointer<LibraryPageState> self(this);
    platform::fireAndForget(CharacterScenarioCreation::showCreateOptionsMenu([self] {
                                if (self) self->refresh();
                            }),
                            QStringLiteral("[CharScenLib] create"));
}

void LibraryPageState::openItem(const QString &kind, const QString &id) {
    // The id becomes one segment of the route, so an empty one or one with a slash is turned away
    // before any lookup.
    if (id.isEmpty() || id.contains(QLatin1Char('/'))) return;
    // Any kind other than "scenario" is taken as a character. The id is percent-encoded for the
    // route: scenario "a b" gives "/scenario/a%20b".
    const bool scenario = kind == QLatin1String("scenario");
    // Talk / Play closes the sheet and starts the story with that character or scene.
    const QString route = (scenario ? QStringLiteral("/scenario/") : QStringLiteral("/character/"))
                          + QString::fromUtf8(QUrl::toPercentEncoding(id));
    CharacterScenarioDetailDrawerState::Actions actions;
    // Captures just the route, so it works even when the page has gone. The sheet is closed before
    // the push; in the other order, back would take away the story just opened.
    actions.onPlay = [route] {
        platform::Navigator::instance().back();
        platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[CharScenLib] play"));
    };
    // The sheet gets a copy of the card in a record of its own, so it stays valid when a reload
    // replaces the lists. An id found in neither list opens nothing.
    if (scenario) {
        if (const ScenarioCard *card = findById({&_controller->scenarios(), &_controller->myScenarios()}, id))
            CharacterScenarioDetailDrawerState::open(std::make_shared<ScenarioCard>(*card), std::move(actions));
        return;
    }
    if (const CharacterCard *card = findById({&_controller->characters(), &_controller->myCharacters()}, id))
        CharacterScenarioDetailDrawerState::open(std::make_shared<CharacterCard>(*card), std::move(actions));
}

// A query of blanks alone is no search, so the normal sections stay while someone has typed just
// spaces.
bool LibraryPageState::searchMode() const { return !_controller->searchQuery().trimmed().isEmpty(); }

// Needs both a running load and an empty list: a reload with cards on screen keeps them visible
// instead of a spinner.
bool LibraryPageState::showSpinner() const {
    if (_controller->selectedTab() == 0) return _controller->isLoadingCharacters() && _controller->characters().isEmpty();
    return _controller->isLoadingScenarios() && _controller->scenarios().isEmpty();
}

QString LibraryPageState::emptyText() const {
    // Tab 0 holds the characters; any other index is treated as the scenes, here and in the other
    // tab checks.
    const bool characters = _controller->selectedTab() == 0;
    if (searchMode()) return characters ? QStringLiteral("No characters match your search") : QStringLiteral("No scenes match your search");
    return characters ? QStringLiteral("No characters available yet") : QStringLiteral("No scenes available yet");
}

QString LibraryPageState::emptyIcon() const {
    return _controller->selectedTab() == 0 ? QStringLiteral("people_outline") : QStringLiteral("movie_outlined");
}

QVariantMap LibraryPageState::characterItem(const CharacterCard &card, bool large) {
    QVariantMap item{{QStringLiteral("id"), card.id},
                     {QStringLiteral("kind"), QStringLiteral("character")},
                     {QStringLiteral("title"), card.name},
                     {QStringLiteral("subtitle"), nonEmpty(card.tagline, card.description)},
                     {QStringLiteral("imageUrl"), card.imageUrl()},
                     {QStringLiteral("likes"), card.likes},
                     {QStringLiteral("interactions"), card.interactionCount},
                     {QStringLiteral("badge"), QString()},
                     {QStringLiteral("large"), large}};
    // Small cards lack these two keys altogether, which also spares them the name lookup.
    if (large) {
        item.insert(QStringLiteral("authorLabel"), authorLabelOf(card.creatorId));
        item.insert(QStringLiteral("creatorUid"), Controller::extractCreatorUid(card.creatorId));
    }
    return item;
}

// Has the same keys as characterItem, so one view can draw both kinds. The badge is the first tag
// of a large card: tags "noir" and "city" give "noir" when large and an empty text when small.
QVariantMap LibraryPageState::scenarioItem(const ScenarioCard &card, bool large) {
    QVariantMap item{{QStringLiteral("id"), card.id},
                     {QStringLiteral("kind"), QStringLiteral("scenario")},
                     {QStringLiteral("title"), card.title && !card.title->isEmpty() ? *card.title : QStringLiteral("Untitled")},
                     {QStringLiteral("subtitle"), nonEmpty(card.summary, card.description)},
                     {QStringLiteral("imageUrl"), card.picture.value_or(QString())},
                     {QStringLiteral("likes"), card.likes},
                     {QStringLiteral("interactions"), card.interactionCount},
                     {QStringLiteral("badge"), large && !card.tags.isEmpty() ? card.tags.first() : QString()},
                     {QStringLiteral("large"), large}};
    if (large) {
        item.insert(QStringLiteral("authorLabel"), authorLabelOf(card.creatorId));
        item.insert(QStringLiteral("creatorUid"), Controller::extractCreatorUid(card.creatorId));
    }
    return item;
}

namespace {

// One tab's sections: the search's results while searching, else Featured and the person's own.
template <typename T>
std::vector<LibrarySection> sectionsOf(const QString *query, const QList<T> &featured, const QList<T> &own,
                                       const QList<T> &all, bool (*matches)(const T &, const QString &),
                                       QString (*idOf)(const T &), QVariantMap (*item)(const T &, bool),
                                       const QString &ownTitle, const QString &ownIcon) {
    std::vector<LibrarySection> out;
    // A null query means no search is on; a pointer is used so that this differs from a query text
    // that is empty.
    if (query) {
        QList<T> matching;
        for (const T &card : all)
            if (matches(card, *query)) matching << card;
        // The same card can sit in several of these lists, so they are joined and reduced to one
        // card per id. Just `all` is matched here; own and featured are used as the caller hands
        // them over.
        const QList<T> results = Controller::_deduplicateById<T>(own + featured + matching, idOf);
        // No result means no section at all, rather than a heading over nothing; emptyText has the
        // words for that case.
        if (!results.isEmpty())
            out.push_back({QStringLiteral("Search Results"), QStringLiteral("search"), kAccent, false, false,
                           itemsOf<T>(results, false, item)});
        return out;
    }
    // The two flags are isPrivate and featureFirst: Featured is public with a large first card,
    // while the person's own section below is private with small cards throughout.
    if (!featured.isEmpty())
        out.push_back({QStringLiteral("Featured"), QStringLiteral("auto_awesome"), kOrange, false, true,
                       itemsOf<T>(featured, true, item)});
    if (!own.isEmpty()) out.push_back({ownTitle, ownIcon, kAccent, true, false, itemsOf<T>(own, false, item)});
    return out;
}

} // namespace

// The query is lower-cased once here for the matcher. Its address may be passed on because
// sectionsOf is finished with it before this method returns. Trending and popular can share cards,
// hence the reduction by id before they become Featured.
std::vector<LibrarySection> LibraryPageState::characterSections() const {
    const Controller &c = *_controller;
    const QString query = c.searchQuery().toLower();
    return sectionsOf<CharacterCard>(
        searchMode() ? &query : nullptr,
        Controller::_deduplicateById<CharacterCard>(c.trendingCharacters() + c.popularCharacters(), idOfCharacter),
        c.filteredMyCharacters(), c.characters(), &Controller::_matchesCharacter, &idOfCharacter, &characterItem,
        QStringLiteral("My Characters"), QStringLiteral("lock_person"));
}

// Mirrors characterSections with the scene lists; rules for both tabs belong in sectionsOf.
std::vector<LibrarySection> LibraryPageState::scenarioSections() const {
    const Controller &c = *_controller;
    const QString query = c.searchQuery().toLower();
    return sectionsOf<ScenarioCard>(
        searchMode() ? &query : nullptr,
        Controller::_deduplicateById<ScenarioCard>(c.trendingScenarios() + c.popularScenarios(), idOfScenario),
        c.filteredMyScenarios(), c.scenarios(), &Controller::_matchesScenario, &idOfScenario, &scenarioItem,
        QStringLiteral("My Scenes"), QStringLiteral("lock_outline"));
}

QString LibraryPageState::authorLabelOf(const std::optional<QString> &creatorId) {
    const QString avatar = Controller::extractAvatarName(creatorId);
    // A creator id that yields no avatar gets this label straight away, without a name lookup or a
    // check of the uid.
    if (avatar.isEmpty()) return QStringLiteral("Your Avatar");
    if (const std::optional<QString> name = LiveAvatarNames::name(avatar); name && !name->trimmed().isEmpty()) return *name;
    const QString uid = SignedInUser::uid();
    // The uid must be non-empty first: when signed out it is empty and would equal an empty
    // creator uid, marking a stranger's card as one's own.
    return !uid.isEmpty() && Controller::extractCreatorUid(creatorId) == uid ? QStringLiteral("Your Avatar") : QString();
}

void LibraryPageState::readAuthorNames() {
    const Controller &c = *_controller;
    QStringList wanted;
    const auto want = [&](const std::optional<QString> &creatorId) {
        const QString avatar = Controller::extractAvatarName(creatorId);
        // Passes over creators without an avatar, names asked for earlier by this page and names
        // already known.
        if (avatar.isEmpty() || _namesAsked.contains(avatar) || LiveAvatarNames::name(avatar)) return;
        // Marked before the load starts, and not unmarked if no name comes back. The load ends in
        // rebuild, which calls this method again, so an avatar without a name would otherwise be
        // loaded over and over.
        _namesAsked.insert(avatar);
        wanted << avatar;
    };
    // Just the featured lists are looked through, since the large card with an author label comes
    // from them.
    for (const CharacterCard &card : c.trendingCharacters() + c.popularCharacters()) want(card.creatorId);
    for (const ScenarioCard &card : c.trendingScenarios() + c.popularScenarios()) want(card.creatorId);
    if (wanted.isEmpty()) return;
    QPointer self(this);
    auto reading = [](QPointer<LibraryPageState> self, QStringList ids) -> QCoro::Task<> {
        co_await LiveAvatarNames::load(std::move(ids));
        if (self) self->rebuild();
    };
    platform::fireAndForget(reading(self, std::move(wanted)), QStringLiteral("[library] author names"));
}

void LibraryPageState::rebuild() {
    readAuthorNames();
    // The rows are replaced before changed is emitted, so bindings that run on the signal find the
    // new sections in place.
    _sections.replaceAll(_controller->selectedTab() == 0 ? characterSections() : scenarioSections());
    emit changed();
}

} // namespace qh
