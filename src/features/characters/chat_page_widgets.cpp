/*
 * Runs the hub page: it loads characters and scenes for the current public or private mode, pages
 * through them, opens their detail sheets and drives the two tour steps. start begins both loads,
 * reads the page arguments and checks for the journal tour; a mode change empties both lists and
 * loads them again. Public loads ask for recommendations first and fall back to the paged public
 * list, private loads read the person's own creations. Coroutines can outlive the page or be
 * overtaken by a newer load, so each fetch compares a generation number and the mode before it
 * stores its answer. Scene loads also feed the scene tour through scenariosChanged, which makes
 * the order of flag changes and notices important.
 */
#include "features/characters/chat_page_widgets.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <random>
#include "services/chat/chat_mode_controller.h"
#include "features/home/home_controller.h"
#include "features/characters/store/character_service.h"
#include "features/characters/store/scenario_service.h"
#include "features/characters/store/user_creations_service.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "features/characters/fixed_dialogs.h"
#include "features/characters/scenario_card_widget_state.h"
#include "features/characters/character_scenario_creation.h"
#include "features/avatar_chat/basic_question_controller.h"
#include "features/avatar_chat/chat_data_manager.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/time/clock.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/recommendations/card_recommendation_service.h"
#include "services/location/location_service.h"
#include "services/activity/user_activity_service.h"
#include "widgets/menus/common_bottom_nav_bar_model.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace {

void hubLog(const QString &line) { qDebug().noquote() << line; }

// Accepts nothing but a QVariantMap; a string holding JSON text is refused as well. Parsing is
// told not to throw, so unreadable text becomes a discarded value that the object test below turns
// away.
std::optional<Json> jsonOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    Json json = Json::parse(QJsonDocument::fromVariant(value.toMap()).toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    return json;
}

// Expects non-null pointers, since it reads the id of each card directly.
template <class Card> QSet<QString> idsOf(const QList<std::shared_ptr<Card>> &cards) {
    QSet<QString> ids;
    for (const auto &c : cards) ids.insert(c->id);
    return ids;
}

// The records of `page` not shown yet, each once.
template <class Card> QList<Card> unseen(const QList<Card> &page, QSet<QString> shown) {
    // The set came in by value, so adding to it leaves the caller's set alone. With "a" shown, a
    // page of a, b, b yields a single b.
    QList<Card> out;
    for (const Card &c : page) {
        if (shown.contains(c.id)) continue;
        shown.insert(c.id);
        out << c;
    }
    return out;
}

// Encoding keeps an id within one path segment: "a/b" becomes /character/a%2Fb and is not read as
// two segments.
QString storyRoute(const char *kind, const QString &id) {
    return QStringLiteral("/%1/").arg(QLatin1String(kind)) + QString::fromUtf8(QUrl::toPercentEncoding(id));
}

// The recommendations after the first `offset`, for the avatar `avatarId` names.
template <class Card>
QCoro::Task<QList<Card>> recommendedFor(QCoro::Task<std::optional<QString>> avatarId,
                                        QCoro::Task<QList<Card>> (CardRecommendationService::*fetch)(std::optional<QString>, int) const,
                                        int offset) {
    // The avatar is resolved first because the request needs its id. An empty result is passed on
    // as it is and does not stop the request.
    const std::optional<QString> id = co_await std::move(avatarId);
    CardRecommendationService service;
    auto asking = (service.*fetch)(id, offset);
    co_return co_await std::move(asking);
}

// The cursor is filled in by the public list alone. The recommended flag tells the fetches which
// source answered, as they treat order and cursor differently for the two.
template <class Card> struct PublicPage {
    QList<Card> cards;
    std::optional<platform::cloud::DocumentSnapshot> cursor;
    bool hasMore = false;
    bool recommended = false;
};

// Recommendations first; when they fail or come back empty, the public list by pages.
// `failure` takes the error text as %1.
template <class Card, class Recommend, class Browse>
QCoro::Task<PublicPage<Card>> recommendedOrPublic(Recommend recommend, Browse browse, QString failure) {
    PublicPage<Card> out;
    try {
        auto asking = recommend();
        out.cards = co_await std::move(asking);
        // Thrown so that an empty answer takes the same way as a failed one: logged below, then
        // replaced by the public list.
        if (out.cards.isEmpty()) throw std::runtime_error("Empty recommendation response");
        // Ten or more cards count as a sign that another page may follow; nine or fewer end the
        // paging.
        out.hasMore = out.cards.size() > 9;
        out.recommended = true;
    } catch (...) {
        hubLog(failure.arg(platform::errorText(std::current_exception())));
    }
    // The flag is the last thing set in the try block, so any failure leaves it false. The
    // fallback stands after the handler because co_await is not allowed inside a catch block.
    if (out.recommended) co_return out;
    // Errors of the public list are not caught here; they reach the fetch that called, which logs
    // them and lowers its loading flag.
    auto paging = browse();
    co_return co_await std::move(paging);
}

} // namespace

ChatPageWidgetsState::ChatPageWidgetsState(platform::cloud::CloudDb *db, QObject *parent) : QObject(parent), _db(db) {
    // The default order source is a replaceable function that works on indexes. Its generator is
    // static, so it is seeded once and shared by later calls.
    shuffle = [](QList<int> &order) {
        static std::mt19937 random{std::random_device{}()};
        std::shuffle(order.begin(), order.end(), random);
    };
    // Listeners hear of the new mode before the lists are emptied and loaded again.
    connect(&ChatModeController::instance(), &ChatModeController::changed, this, [this] {
        emit modeChanged();
        _onModeChanged();
    });
    _tour = new HubTour(this);
    // followSceneLoads uses _tour without a check, so the tour has to exist before this connection
    // can fire.
    connect(this, &ChatPageWidgetsState::scenariosChanged, this, &ChatPageWidgetsState::followSceneLoads);
}

// While the tour is pending, every scene load that ends with scenes shown starts it again.
void ChatPageWidgetsState::followSceneLoads() {
    // Compares the flag seen at the previous notice with the current one, so it must run before
    // the next line overwrites the old value. Just the step from loading to not loading counts as
    // finished; further notices while idle do not start the tour again.
    const bool finished = _scenesWereLoading && !_isLoadingScenarios;
    _scenesWereLoading = _isLoadingScenarios;
    // With no scene there is nothing for the tour to point at or to open, so the step is taken
    // down.
    if (_scenarios.isEmpty()) _tour->dismiss(HubTour::Key);
    else if (finished && _shouldShowNewScenarioShowcase) {
        if (_tour->hostReady) _tour->show(HubTour::Key);
        else hubLog(QStringLiteral("Error starting new scenario showcase: ") + QStringLiteral("no tour host"));
    }
}

// Ends the scene step: it is dismissed, recorded as completed, and the first scene is opened in
// its place.
void ChatPageWidgetsState::completeNewSceneShowcase() {
    // The empty check also protects the last line, which opens the scene at index 0.
    if (!_tour->shows(HubTour::Key) || _scenarios.isEmpty()) return;
    _tour->dismiss(HubTour::Key);
    UserActivityService::trackShowcaseCompleted(
        _isFirstTimeLoginFlow ? QStringLiteral("onboarding_flow_scenario") : QStringLiteral("new_scenario"),
        QStringLiteral("new_scenario"));
    // A failed save is logged and goes no further, so the tap still opens the scene.
    try {
        platform::prefs::KvBox::instance().setBool(QStringLiteral("scenario_showcase_completed"), true);
    } catch (...) {
        hubLog(QStringLiteral("Error saving showcase completion status: ") + platform::errorText(std::current_exception()));
    }
    _resetFirstLoginAfterOnboardingFlag();
    openScenario(0);
}

// Ends the journal step and moves on to the journal route. The flags are stored before the push,
// so they are already written when that route opens.
void ChatPageWidgetsState::completeJournalShowcase() {
    if (!_tour->shows(HubTour::JournalKey)) return;
    _tour->dismiss(HubTour::JournalKey);
    UserActivityService::trackShowcaseCompleted(QStringLiteral("first_login_showcase"), QStringLiteral("journal_button"));
    platform::prefs::KvBox::instance().setBool(QStringLiteral("journal_button_showcased"), true);
    platform::prefs::Prefs::instance().setBool(QStringLiteral("coming_from_journal_button_showcase"), true);
    platform::fireAndForget(platform::Navigator::instance().push(CommonBottomNavBarModel::routeFor(QStringLiteral("journal"))),
                            QStringLiteral("[ChatPage] journal"));
    UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_button_showcase"));
}

// A tap on a target counts just while its step shows; each handler tests that itself, and an
// unknown step is ignored.
void ChatPageWidgetsState::tourTargetTapped(const QString &step) {
    if (step == HubTour::Key) completeNewSceneShowcase();
    else if (step == HubTour::JournalKey) completeJournalShowcase();
}

// With this preference false, _checkAndTriggerJournalShowcase stops at its first stored check when
// the hub is next created.
void ChatPageWidgetsState::_resetFirstLoginAfterOnboardingFlag() {
    platform::prefs::Prefs::instance().setBool(QStringLiteral("firstLoginAfterOnboarding"), false);
    hubLog(QStringLiteral("🔍 DEBUG: Complete showcase flow finished - reset firstLoginAfterOnboarding flag"));
}

// ---------------------------------------------------------------------------------------------
// Re-initialisation

void ChatPageWidgetsState::_initializeController() {
    auto &registry = platform::Registry::instance();
    // A registered controller is removed first so that each call ends with a fresh one. This runs
    // at start, on return to the app and after a scene has been played.
    if (registry.isRegistered<BasicQuestionController>()) registry.remove<BasicQuestionController>();
    // Registering it starts the day's questions; the hub shows none, so its flags start clear.
    _questionController = registry.put(std::make_shared<BasicQuestionController>());
    _questionController->isGenerating = false;
    _questionController->notEnoughEntries = false;
    _questionController->hasError = false;
    _questionController->questions.clear();
}

// Runs at the same three moments as _initializeController, and the callers do not wait for it.
QCoro::Task<> ChatPageWidgetsState::_initializeData() {
    auto initializing = ChatDataManager::instance().initializeData();
    co_await std::move(initializing);
}

// Call this before start: start connects the source it finds and creates the Qt one just when none
// was set. A source handed over later would not be connected.
void ChatPageWidgetsState::setLifecycleSource(std::unique_ptr<AppLifecycleSource> source) { _lifecycle = std::move(source); }

void ChatPageWidgetsState::didChangeAppLifecycleState(AppLifecycleSource::State state) {
    // Coming back to the foreground renews the location, the question controller and the chat
    // data; the character and scene lists stay as they are.
    if (state != AppLifecycleSource::State::Resumed) return;
    LocationService::updateUserLocation();
    _initializeController();
    platform::fireAndForget(_initializeData(), QStringLiteral("[ChatPage] data"));
}

ChatPageWidgetsState::~ChatPageWidgetsState() {
    // The question controller lives only as long as the hub.
    auto &registry = platform::Registry::instance();
    // A controller that is missing or already closed is left alone, so nothing is removed twice.
    if (auto registered = registry.tryFind<BasicQuestionController>(); registered && !registered->closed)
        registry.remove<BasicQuestionController>();
}

// ---------------------------------------------------------------------------------------------
// The journal-button tour

QCoro::Task<> ChatPageWidgetsState::_checkAndTriggerJournalShowcase() {
    // The check runs once per page object. The flag is raised before the first wait, so a second
    // call cannot slip in while the entry lookup is still running.
    if (_journalShowcaseChecked) {
        hubLog(QStringLiteral("🔍 DEBUG: Showcase check already done, skipping"));
        co_return;
    }
    _journalShowcaseChecked = true;
    QPointer<ChatPageWidgetsState> self(this);
    // A missing preference reads as false, so without an explicit first login mark there is no
    // journal tour.
    if (!platform::prefs::Prefs::instance().getBool(QStringLiteral("firstLoginAfterOnboarding"), false)) co_return;
    if (platform::prefs::KvBox::instance().getBool(QStringLiteral("journal_input_showcased"), false)) co_return;
    auto checking = _userHasExistingJournalEntriesFast();
    const bool hasEntries = co_await std::move(checking);
    // The page may have been closed during the lookup; no member may be touched after a wait until
    // this has been tested.
    if (!self) co_return;
    if (hasEntries) {
        // Someone who already writes needs no tour of the journal button.
        platform::prefs::KvBox::instance().setBool(QStringLiteral("journal_input_showcased"), true);
        platform::prefs::Prefs::instance().setBool(QStringLiteral("firstLoginAfterOnboarding"), false);
        co_return;
    }
    UserActivityService::trackFirstTimeLogin(QStringLiteral("onboarding_complete"), QStringLiteral("onboarded"));
    auto waiting = platform::sleep(std::chrono::milliseconds(500));
    co_await std::move(waiting);
    if (!self) co_return;
    // After the next frame: the bar and its journal button are laid out by then.
    QTimer::singleShot(0, this, [this] {
        // The host is tested here and not before the delay, because it is the state at the moment
        // of showing that counts. Tying the timer to this page drops the call if the page goes
        // first.
        if (!_tour->hostReady) {
            hubLog(QStringLiteral("🔍 ERROR: Failed to start journal showcase: ") + QStringLiteral("no tour host"));
            return;
        }
        _tour->show(HubTour::JournalKey);
    });
}

// Asks the cheapest sources first: entries in memory, the stored text, one cloud document, then
// the cached user document. The first sign of an entry ends the search. Errors are logged, and a
// cloud error gives false, the same answer as having no entries.
QCoro::Task<bool> ChatPageWidgetsState::_userHasExistingJournalEntriesFast() {
    try {
        // Looks for a controller that is already registered and carries on without one; the check
        // itself does not register any.
        if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
            if (!home->entries().isEmpty() || !home->filteredEntries().isEmpty() || !home->allEntryMaps().isEmpty()) co_return true;
        } else {
            hubLog(QStringLiteral("🔍 DEBUG: HomeController not available for the journal check"));
        }
    } catch (...) {
        hubLog(QStringLiteral("🔍 DEBUG: HomeController check failed: ") + platform::errorText(std::current_exception()));
    }
    const QString stored = platform::prefs::Prefs::instance().getString(QStringLiteral("entries")).value_or(QString());
    // "[]" is an empty JSON array: something was stored, but it holds no entries.
    if (!stored.isEmpty() && stored != u"[]") co_return true;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return false;
    try {
        // A database given to the constructor takes precedence over the app's own.
        platform::cloud::CloudDb *store = _db ? _db : AppCloud::db();
        if (!store) co_return false;
        const QString user = QStringLiteral("users/") + uid;
        auto paging = store->collection(user + QStringLiteral("/journal_entries")).limit(1).get();
        const platform::cloud::QuerySnapshot page = co_await std::move(paging);
        if (!page.docs().empty()) {
            // Having a document is not enough: its entries field must be an array with something
            // in it. Otherwise the lookup goes on to the user document.
            const platform::cloud::CloudValue *entries = page.docs().front().data().find(QStringLiteral("entries"));
            if (entries && entries->isArray() && !entries->toArray().empty()) co_return true;
        }
        auto reading = store->doc(user).get(platform::cloud::Source::Cache);
        const platform::cloud::DocumentSnapshot cached = co_await std::move(reading);
        if (!cached.exists()) co_return false;
        const platform::cloud::CloudValue *total = cached.data().find(QStringLiteral("journal_entry_total_count"));
        // The type is tested before the number is read. A count of zero or a value of another type
        // does not decide the matter yet; the list in the same document is looked at next.
        if (total && total->type() == platform::cloud::CloudValue::Type::Integer && total->toInt() > 0) co_return true;
        const platform::cloud::CloudValue *list = cached.data().find(QStringLiteral("journal_entry"));
        co_return list && list->isArray() && !list->toArray().empty();
    } catch (...) {
        hubLog(QStringLiteral("🔍 DEBUG: Firestore check failed: ") + platform::errorText(std::current_exception()));
    }
    co_return false;
}

// Read from the shared controller each time and not kept here, so a fetch can notice that the mode
// changed while it waited.
bool ChatPageWidgetsState::isPublicMode() const { return ChatModeController::instance().isPublic(); }

void ChatPageWidgetsState::start(const QVariantMap &arguments) {
    // Keeps a source set earlier through setLifecycleSource.
    if (!_lifecycle) _lifecycle = std::make_unique<QtAppLifecycleSource>();
    connect(_lifecycle.get(), &AppLifecycleSource::stateChanged, this, &ChatPageWidgetsState::didChangeAppLifecycleState);
    _initializeController();
    platform::fireAndForget(_initializeData(), QStringLiteral("[ChatPage] data"));
    platform::fireAndForget(_fetchCharacters(true), QStringLiteral("[ChatPage] characters"));
    platform::fireAndForget(_fetchScenarios(true), QStringLiteral("[ChatPage] scenarios"));
    // The arguments are read in the same call that starts the loads, so a scene load still waiting
    // for its answer finds the tour flag set when it ends.
    const std::optional<DeepLink> link = readArguments(arguments);
    // Opening waits for the next turn of the event loop, after start has returned. The link is
    // captured by value because the local one is gone by then.
    if (link) QTimer::singleShot(0, this, [this, link = *link] { openDrawer(link); });
    platform::fireAndForget(_checkAndTriggerJournalShowcase(), QStringLiteral("[ChatPage] journal tour"));
}

// The two flags are raised here and never lowered, so a call without them leaves earlier values in
// place. A character wins over a scene when both are given; a character argument that is not a map
// lets the scene have its turn.
std::optional<ChatPageWidgetsState::DeepLink> ChatPageWidgetsState::readArguments(const QVariantMap &arguments) {
    if (arguments.value(QStringLiteral("showNewScenarioShowcase")).toBool()) _shouldShowNewScenarioShowcase = true;
    if (arguments.value(QStringLiteral("isFirstTimeLoginFlow")).toBool()) _isFirstTimeLoginFlow = true;
    try {
        if (arguments.value(QStringLiteral("openCharacterDrawer")).toBool()) {
            if (const std::optional<Json> map = jsonOf(arguments.value(QStringLiteral("character"))))
                return DeepLink{std::make_shared<CharacterCard>(CharacterCard::fromJson(*map)), nullptr};
        }
        if (arguments.value(QStringLiteral("openScenarioDrawer")).toBool()) {
            if (const std::optional<Json> map = jsonOf(arguments.value(QStringLiteral("scenario"))))
                return DeepLink{nullptr, std::make_shared<ScenarioCard>(ScenarioCard::fromMap(*map, json::text(*map, "id")))};
        }
    } catch (const std::exception &e) {
        hubLog(QStringLiteral("[ChatPage] Unreadable drawer argument: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

void ChatPageWidgetsState::openDrawer(const DeepLink &link) {
    // Neither play nor close: the drawer offers no play and closes itself.
    if (link.character) CharacterScenarioDetailDrawerState::open(link.character, {});
    else if (link.scenario) CharacterScenarioDetailDrawerState::open(link.scenario, {});
}

// ---------------------------------------------------------------------------------------------
// What the screen shows

QString ChatPageWidgetsState::greetingOf(const CharacterCard &card) {
    // Picks the first text that is not empty: the metadata message, then the greeting, then the
    // description. A card with no message and a greeting of "" therefore shows its description.
    if (card.metadata && card.metadata->is_object()) {
        const QString fromMetadata = json::text(*card.metadata, "ai_message");
        if (!fromMetadata.isEmpty()) return fromMetadata;
    }
    if (card.greeting && !card.greeting->isEmpty()) return *card.greeting;
    return card.description.value_or(QString());
}

// The comparison is exact, letter case included, which is why two of the spellings differ in a
// single capital.
bool ChatPageWidgetsState::isFeaturedName(const QString &name) {
    return name == u"Vivaz" || name == u"Zivarevez ero" || name == u"Zivarevez Ero";
}

// Gives the page to move to, or -1 for no move. Left wraps around and right does not: with 5
// pages, left from 0 gives 4 and right from 4 gives -1. Fewer than two pages never move.
int ChatPageWidgetsState::arrowTarget(int currentPage, int count, bool left) {
    if (count < 2) return -1;
    if (left) return currentPage > 0 ? currentPage - 1 : count - 1;
    return currentPage < count - 1 ? currentPage + 1 : -1;
}

QVariantMap ChatPageWidgetsState::characterItem(const CharacterCard &card) {
    // An absent tagline is turned into an empty one, so both cases get the same stand-by label
    // below.
    const QString tagline = card.tagline.value_or(QString());
    return {{QStringLiteral("id"), card.id},
            {QStringLiteral("name"), card.name},
            {QStringLiteral("tagline"), tagline.isEmpty() ? QStringLiteral("AI Character") : tagline},
            {QStringLiteral("greeting"), greetingOf(card)},
            {QStringLiteral("imageUrl"), card.imageUrl()},
            {QStringLiteral("featured"), isFeaturedName(card.name)}};
}

QVariantList ChatPageWidgetsState::characterItems() const {
    QVariantList out;
    for (const auto &c : _characters) out << characterItem(*c);
    return out;
}

// The objects belong to this page and are replaced by setScenarios, so the list has to be read
// again after scenariosChanged.
QVariantList ChatPageWidgetsState::scenarioStates() const {
    QVariantList out;
    for (ScenarioCardWidgetState *s : _scenarioStates) out << QVariant::fromValue<QObject *>(s);
    return out;
}

void ChatPageWidgetsState::setCharacters(QList<std::shared_ptr<CharacterCard>> list) {
    _characters = std::move(list);
    emit charactersChanged();
}

// Replaces the whole list and builds one state object per scene, in the same order, so an index
// means the same scene in both lists.
void ChatPageWidgetsState::setScenarios(QList<std::shared_ptr<ScenarioCard>> list) {
    _scenarios = std::move(list);
    // The member is emptied before the old states are released, so no one can fetch an outgoing
    // one. deleteLater puts off the deletion in case a state is still running the code that led
    // here.
    for (ScenarioCardWidgetState *s : std::exchange(_scenarioStates, {})) s->deleteLater();
    for (const auto &scenario : _scenarios) _scenarioStates << new ScenarioCardWidgetState(scenario, _db, this);
    emit scenariosChanged();
}

// Adds to the end and keeps the states of scenes already shown. It sends no notice: the caller
// does that once the loading and paging flags are settled too.
void ChatPageWidgetsState::appendScenarios(const QList<ScenarioCard> &page) {
    for (const ScenarioCard &card : unseen(page, idsOf(_scenarios))) {
        auto scenario = std::make_shared<ScenarioCard>(card);
        _scenarios << scenario;
        _scenarioStates << new ScenarioCardWidgetState(scenario, _db, this);
    }
}

// Shuffles positions and not cards, so one function serves both card types. For cards a, b, c the
// order 2, 0, 1 gives c, a, b.
template <class Card> void ChatPageWidgetsState::shuffled(QList<Card> &page) {
    QList<int> order;
    for (int i = 0; i < page.size(); ++i) order << i;
    if (shuffle) shuffle(order);
    QList<Card> out;
    for (int i : order)
        if (i >= 0 && i < page.size()) out << page[i];
    // A position out of range was skipped above and makes the result too short; the page then
    // keeps its order, so no card is lost.
    if (out.size() == page.size()) page = std::move(out);
}

// No avatar, an avatar without an id and an error all end as an empty result, and the
// recommendations are then requested without one.
QCoro::Task<std::optional<QString>> ChatPageWidgetsState::currentAvatarId() {
    std::optional<QString> id;
    try {
        auto home = platform::Registry::instance().obtain<HomeController>();
        auto reading = home->getCurrentAvatar();
        const std::optional<Json> avatar = co_await std::move(reading);
        if (avatar && avatar->is_object() && !json::text(*avatar, "id").isEmpty()) id = json::text(*avatar, "id");
    } catch (...) {
        hubLog(QStringLiteral("[ChatPage] Could not get avatar from HomeController: ") + platform::errorText(std::current_exception()));
    }
    co_return id;
}

// ---------------------------------------------------------------------------------------------
// Loads

QCoro::Task<> ChatPageWidgetsState::_fetchCharacters(bool reset) {
    QPointer<ChatPageWidgetsState> self(this);
    if (reset) {
        // A new number makes earlier loads that are still waiting drop their answers when they
        // return.
        ++_charactersGeneration;
        _isLoadingCharacters = true;
        _lastCharacterDoc.reset();
        setCharacters({});
    }
    // Generation, mode and count are noted before the first wait; the first two are compared again
    // when the answer arrives, the count is the offset of the next page.
    const quint64 generation = _charactersGeneration;
    const bool isPublic = isPublicMode();
    const int shown = static_cast<int>(_characters.size());
    try {
        QList<CharacterCard> page;
        bool hasMore = false;
        std::optional<platform::cloud::DocumentSnapshot> cursor = _lastCharacterDoc;
        if (isPublic) {
            auto recommend = [this, reset, shown] {
                return recommendedFor<CharacterCard>(currentAvatarId(), &CardRecommendationService::fetchRecommendedCharacters, reset ? 0 : shown);
            };
            auto browse = [this, reset]() -> QCoro::Task<PublicPage<CharacterCard>> {
                CharacterService service(_db);
                auto paging = service.fetchCharactersWithPagination(PageSize, reset ? std::nullopt : _lastCharacterDoc);
                CharacterService::Page cloudPage = co_await std::move(paging);
                co_return PublicPage<CharacterCard>{std::move(cloudPage.characters), std::move(cloudPage.lastDoc), cloudPage.hasMore};
            };
            auto reading = recommendedOrPublic<CharacterCard>(
                std::move(recommend), std::move(browse),
                QStringLiteral("[ChatPage] Character recommendations failed: %1; falling back to public characters"));
            PublicPage<CharacterCard> got = co_await std::move(reading);
            page = std::move(got.cards);
            // Recommended pages carry no cursor, so this clears the stored one. If a later page
            // falls back to the public list, it starts from the top and cards already shown are
            // filtered out below.
            cursor = std::move(got.cursor);
            hasMore = got.hasMore;
            // Just the first public page is mixed. Recommendations keep the order they came in,
            // and further pages are appended as they are.
            if (!got.recommended && reset) shuffled(page);
        } else {
            // The person's own characters, newest first: a further page asks for all shown so
            // far and ten more, and keeps those not shown yet.
            UserCreationsService service(_db);
            auto reading = service.fetchUserCharacters(reset ? PageSize : shown + PageSize);
            const QList<CharacterCard> all = co_await std::move(reading);
            // A full answer suggests there is more. With 10 shown, 20 are requested: 20 back means
            // another page may follow, 14 back means four new cards and the end.
            hasMore = all.size() >= (reset ? PageSize : shown + PageSize);
            page = reset ? all : unseen(all, idsOf(_characters));
        }
        // The pointer must be tested first, as the other two tests read members. The mode test
        // catches a switch whose reload has not begun yet. Leaving here keeps the loading flag up
        // for the newer load to clear.
        if (!self || generation != _charactersGeneration || isPublic != isPublicMode()) co_return;
        _hasMoreCharacters = hasMore;
        _lastCharacterDoc = std::move(cursor);
        QList<std::shared_ptr<CharacterCard>> list = _characters;
        // Filtered against the list as it is now, after the wait, so an answer that overlaps with
        // cards added meanwhile creates no duplicates.
        for (const CharacterCard &c : unseen(page, idsOf(list))) list << std::make_shared<CharacterCard>(c);
        // Lowered before setCharacters, whose notice then announces the list and the flag
        // together.
        _isLoadingCharacters = false;
        setCharacters(std::move(list));
        hubLog(QStringLiteral("Loaded %1 characters (%2 mode), total: %3")
                   .arg(page.size())
                   .arg(isPublic ? QStringLiteral("public") : QStringLiteral("private"))
                   .arg(_characters.size()));
        if (!isPublic) {
            hubLog(QStringLiteral("DEBUG: Private character details:"));
            for (const CharacterCard &c : page)
                hubLog(QStringLiteral("  - %1 (ID: %2, Creator: %3)").arg(c.name, c.id, c.creatorId.value_or(QString())));
        }
    } catch (...) {
        hubLog(QStringLiteral("Error fetching characters: ") + platform::errorText(std::current_exception()));
        // A failed load keeps the cards that are shown. An overtaken load must not lower the flag,
        // because that now belongs to the newer one.
        if (self && generation == _charactersGeneration) {
            _isLoadingCharacters = false;
            emit charactersChanged();
        }
    }
}

QCoro::Task<> ChatPageWidgetsState::_loadMoreCharacters() {
    if (!_hasMoreCharacters || _isLoadingCharacters) co_return;
    hubLog(QStringLiteral("Loading more characters..."));
    auto loading = _fetchCharacters(false);
    co_await std::move(loading);
}

// Follows the same course as _fetchCharacters, but appends through appendScenarios and sends its
// own notice at the end.
QCoro::Task<> ChatPageWidgetsState::_fetchScenarios(bool reset) {
    QPointer<ChatPageWidgetsState> self(this);
    if (reset) {
        ++_scenariosGeneration;
        _isLoadingScenarios = true;
        _lastScenarioDoc.reset();
        // The notice sent from here lets followSceneLoads see the raised flag; without it the end
        // of the load would not count as finished and a pending tour would not start. The flag
        // must therefore be set first.
        setScenarios({});
    }
    const quint64 generation = _scenariosGeneration;
    const bool isPublic = isPublicMode();
    const int shown = static_cast<int>(_scenarios.size());
    hubLog(QStringLiteral("Mode check - isPublicMode: ") + (isPublic ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        QList<ScenarioCard> page;
        // Stays unset in private mode, which keeps its own paging flag.
        std::optional<bool> hasMore;
        std::optional<platform::cloud::DocumentSnapshot> cursor = _lastScenarioDoc;
        if (isPublic) {
            auto recommend = [this, reset, shown] {
                return recommendedFor<ScenarioCard>(currentAvatarId(), &CardRecommendationService::fetchRecommendedScenarios, reset ? 0 : shown);
            };
            auto browse = [this, reset]() -> QCoro::Task<PublicPage<ScenarioCard>> {
                ScenarioService service(_db);
                auto paging = service.fetchScenariosWithPagination(PageSize, reset ? std::nullopt : _lastScenarioDoc);
                ScenarioService::Page cloudPage = co_await std::move(paging);
                co_return PublicPage<ScenarioCard>{std::move(cloudPage.scenarios), std::move(cloudPage.lastDoc), cloudPage.hasMore};
            };
            auto reading = recommendedOrPublic<ScenarioCard>(
                std::move(recommend), std::move(browse),
                QStringLiteral("[ChatPage] Scene recommendations failed: %1; falling back to public scenes"));
            PublicPage<ScenarioCard> got = co_await std::move(reading);
            page = std::move(got.cards);
            // Recommended scenes keep the paging cursor where it was.
            if (!got.recommended) cursor = std::move(got.cursor);
            hasMore = got.hasMore;
            if (!got.recommended && reset) shuffled(page);
        } else {
            QList<ScenarioCard> all;
            try {
                UserCreationsService service(_db);
                auto reading = service.fetchUserScenarios(reset ? PageSize : shown + PageSize);
                all = co_await std::move(reading);
                hubLog(QStringLiteral("Fetched %1 private scenarios").arg(all.size()));
            } catch (...) {
                // The person's own scenes could not be read: an empty page, not a failed load.
                hubLog((reset ? QStringLiteral("Error fetching user scenarios: ") : QStringLiteral("Error loading more scenarios: "))
                       + platform::errorText(std::current_exception()));
            }
            // Measured on further pages: with 10 shown and 20 requested, 20 back means more and 15
            // means the end. A failed read leaves the list empty and so ends the paging as well.
            if (!reset) _hasMorePrivateScenarios = all.size() >= shown + PageSize;
            page = reset ? all : unseen(all, idsOf(_scenarios));
        }
        if (!self || generation != _scenariosGeneration || isPublic != isPublicMode()) co_return;
        _lastScenarioDoc = std::move(cursor);
        appendScenarios(page);
        _isLoadingScenarios = false;
        // In private mode fewer than ten scenes cannot fill a page, so paging ends there whatever
        // the private flag says.
        if (isPublic) _hasMoreScenarios = hasMore.value_or(false);
        else _hasMoreScenarios = _scenarios.size() < PageSize ? false : _hasMorePrivateScenarios;
        // Comes after the list and all flags are set, because followSceneLoads and the screen read
        // them during this call.
        emit scenariosChanged();
        hubLog(QStringLiteral("Loaded %1 scenes (%2 mode)").arg(_scenarios.size()).arg(isPublic ? QStringLiteral("public") : QStringLiteral("private")));
        if (!isPublic) {
            hubLog(QStringLiteral("DEBUG: Private scenario details:"));
            for (const ScenarioCard &s : page)
                hubLog(QStringLiteral("  - %1 (ID: %2, Creator: %3)").arg(s.title.value_or(QString()), s.id, s.creatorId.value_or(QString())));
        }
    } catch (...) {
        hubLog(QStringLiteral("Error fetching scenarios: ") + platform::errorText(std::current_exception()));
        if (self && generation == _scenariosGeneration) {
            _isLoadingScenarios = false;
            emit scenariosChanged();
        }
    }
}

QCoro::Task<> ChatPageWidgetsState::_loadMoreScenarios() {
    if (!_hasMoreScenarios || _isLoadingScenarios) co_return;
    QPointer<ChatPageWidgetsState> self(this);
    // Remembered before the list grows and handed back through restorePage at the end, so the
    // screen can return to the scene it was on.
    const int page = _currentScenarioPage;
    // _fetchScenarios(false) does not raise the flag itself. Raising it here blocks a second load,
    // and the notice that follows lets the end of this one count as finished for the tour.
    _isLoadingScenarios = true;
    emit scenariosChanged();
    const bool isPublic = isPublicMode();
    hubLog(QStringLiteral("Load more - mode check - isPublicMode: ") + (isPublic ? QStringLiteral("true") : QStringLiteral("false")));
    // With no own scene shown there is nothing to continue from, so paging is switched off without
    // a request.
    if (!isPublic && _scenarios.isEmpty()) {
        _isLoadingScenarios = false;
        _hasMoreScenarios = false;
        emit scenariosChanged();
        co_return;
    }
    const qsizetype before = _scenarios.size();
    auto loading = _fetchScenarios(false);
    co_await std::move(loading);
    if (!self) co_return;
    if (_isLoadingScenarios) {
        // The page was dropped (a newer load owns the list); that load clears the flag.
        co_return;
    }
    if (!isPublic)
        hubLog(QStringLiteral("Loaded %1 more private scenarios, has more: %2")
                   .arg(_scenarios.size() - before)
                   .arg(_hasMoreScenarios ? QStringLiteral("true") : QStringLiteral("false")));
    // Also reached after a failed load, which has lowered the flag and left the shown scenes in
    // place.
    emit restorePage(page);
}

void ChatPageWidgetsState::refreshDataForModeChange() {
    platform::fireAndForget(_fetchCharacters(true), QStringLiteral("[ChatPage] characters"));
    platform::fireAndForget(_fetchScenarios(true), QStringLiteral("[ChatPage] scenarios"));
}

// Also used after something was created from the menu. Both flags go up before the lists are
// emptied, so the notices announce a load in progress and not an empty result.
void ChatPageWidgetsState::_onModeChanged() {
    _isLoadingCharacters = true;
    _isLoadingScenarios = true;
    setCharacters({});
    setScenarios({});
    refreshDataForModeChange();
}

// ---------------------------------------------------------------------------------------------
// What the screen calls

void ChatPageWidgetsState::selectMode(bool isPublic) {
    // toggleMode flips whatever is set, so choosing the active mode again would switch away from
    // it without this test.
    if (isPublic == isPublicMode()) return;
    // The mode's own notice reloads the lists once it is stored.
    platform::fireAndForget(ChatModeController::instance().toggleMode(), QStringLiteral("[ChatPage] mode"));
}

void ChatPageWidgetsState::characterScrollEnded(double position, double maxPosition) {
    // Loads when the scroll ends within 100 of the bottom: with a maximum of 900, 801 loads and
    // 800 does not. A list too short to scroll has a maximum of 0 and so qualifies at once.
    if (position > maxPosition - 100) platform::fireAndForget(_loadMoreCharacters(), QStringLiteral("[ChatPage] more characters"));
}

void ChatPageWidgetsState::scenarioPageChanged(int page) {
    _currentScenarioPage = std::max(0, page);
    // Starts early enough that a few scenes remain to swipe: with 10 scenes, page 6 triggers the
    // load while three more follow it. Lists of four or fewer qualify on any page.
    if (_hasMoreScenarios && !_isLoadingScenarios && _currentScenarioPage >= _scenarios.size() - 4)
        platform::fireAndForget(_loadMoreScenarios(), QStringLiteral("[ChatPage] more scenarios"));
}

QCoro::Task<bool> ChatPageWidgetsState::playCharacter(std::shared_ptr<CharacterCard> character) {
    // Goes back before anything else, so the message, the avatar check and the story do not appear
    // behind the sheet.
    platform::Navigator::instance().back();
    if (character->id.isEmpty()) {
        platform::fireAndForget(ZqToast::show(QStringLiteral("Error: Invalid character ID")), QStringLiteral("[ChatPage] toast"));
        co_return false;
    }
    auto checking = fixed_dialogs::checkAvatarSelected();
    const bool selected = co_await std::move(checking);
    if (!selected) co_return false;
    // The push is not awaited, so true means the story was requested, not that it has been
    // finished.
    platform::fireAndForget(platform::Navigator::instance().push(storyRoute("character", character->id)), QStringLiteral("[ChatPage] story"));
    co_return true;
}

QCoro::Task<bool> ChatPageWidgetsState::playScenario(std::shared_ptr<ScenarioCard> scenario) {
    QPointer<ChatPageWidgetsState> self(this);
    platform::Navigator::instance().back();
    auto checking = fixed_dialogs::checkAvatarSelected();
    const bool selected = co_await std::move(checking);
    // An empty id ends quietly here, whereas playCharacter shows a message for it.
    if (!selected || scenario->id.isEmpty()) co_return false;
    auto playing = platform::Navigator::instance().push(storyRoute("scenario", scenario->id));
    // Unlike playCharacter, this waits for the push to complete and then renews the question
    // controller and the chat data, provided the hub still exists.
    co_await std::move(playing);
    if (!self) co_return false;
    self->_initializeController();
    platform::fireAndForget(self->_initializeData(), QStringLiteral("[ChatPage] data"));
    co_return true;
}

void ChatPageWidgetsState::openCharacter(int index) {
    // The index comes from the screen and may belong to a list that has since been replaced.
    if (index < 0 || index >= _characters.size()) return;
    const std::shared_ptr<CharacterCard> character = _characters[index];
    _selectedCharacter = character;
    QPointer<ChatPageWidgetsState> self(this);
    CharacterScenarioDetailDrawerState::Actions actions;
    // Holds the card itself but the page just weakly: a reload cannot take the card away from the
    // open sheet, and Talk does nothing once the page is gone.
    actions.onPlay = [self, character] {
        if (self) platform::fireAndForget(self->playCharacter(character), QStringLiteral("[ChatPage] play"));
    };
    actions.onClose = [] { platform::Navigator::instance().back(); };
    CharacterScenarioDetailDrawerState::open(character, std::move(actions));
}

void ChatPageWidgetsState::openScenario(int index) {
    // completeNewSceneShowcase comes through here too, with index 0.
    if (index < 0 || index >= _scenarios.size()) return;
    const std::shared_ptr<ScenarioCard> scenario = _scenarios[index];
    hubLog(QStringLiteral("Selected scenario: ") + scenario->title.value_or(QString()));
    QPointer<ChatPageWidgetsState> self(this);
    CharacterScenarioDetailDrawerState::Actions actions;
    actions.onPlay = [self, scenario] {
        if (self) platform::fireAndForget(self->playScenario(scenario), QStringLiteral("[ChatPage] play"));
    };
    actions.onClose = [] { platform::Navigator::instance().back(); };
    CharacterScenarioDetailDrawerState::open(scenario, std::move(actions));
}

void ChatPageWidgetsState::openSearchAgent() {
    hubLog(QStringLiteral("Opening search agent drawer"));
    SearchAgentDrawer::show({});
}

void ChatPageWidgetsState::openCreateMenu() { platform::fireAndForget(showCreateMenu(), QStringLiteral("[ChatPage] create")); }

QCoro::Task<> ChatPageWidgetsState::showCreateMenu() {
    auto reading = fixed_dialogs::currentAvatarIdAfresh();
    const std::optional<QString> avatar = co_await std::move(reading);
    // Creating needs an avatar, so without one the dialog takes the place of the menu and nothing
    // is created.
    if (!avatar) {
        auto showing = fixed_dialogs::showNoAvatarSelectedDialog(fixed_dialogs::NoAvatarCreate);
        co_await std::move(showing);
        co_return;
    }
    QPointer<ChatPageWidgetsState> self(this);
    auto choosing = platform::Navigator::instance().showBottomSheet(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/characters/CreateOptionsSheet.qml")));
    // An answer that holds no text becomes an empty string, which is passed on like a chosen kind.
    const QVariant kind = co_await std::move(choosing);
    // A new character or scene reloads both lists.
    CharacterScenarioCreation::createChosen(kind.toString(), [self] {
        if (self) self->_onModeChanged();
    });
}

} // namespace qh
