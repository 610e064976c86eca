/*
 * Supplies a scene card with its texts, chips and details, and keeps its heart in step with the
 * cloud. Construction starts two independent reads, for the like and for the creator line; each
 * fills its field when it completes and emits changed, in whichever order they end. toggleLike
 * updates the shared scene record as well as the card's own flag. The coroutines hold the card by
 * QPointer, because it may be destroyed while they wait.
 */
#include "features/characters/scenario_card_widget_state.h"

#include <QPointer>
#include <algorithm>
#include "core/cards/scenario_card.h"
#include "features/characters/store/scenario_service.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/snack.h"
#include "services/story/story_provenance.h"

namespace qh {

namespace {

QVariantMap chip(const QString &text, const char *kind) {
    return {{QStringLiteral("text"), text}, {QStringLiteral("kind"), QString::fromLatin1(kind)}};
}

QVariantMap detail(const char *label, const char *kind, const QString &text) {
    return {{QStringLiteral("label"), QString::fromLatin1(label)}, {QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("text"), text}};
}

} // namespace

// A null scene is replaced by an empty record, so the getters can dereference _scenario unchecked.
// db is a borrowed pointer that the coroutines also keep, so it has to outlive them.
ScenarioCardWidgetState::ScenarioCardWidgetState(std::shared_ptr<ScenarioCard> scenario, platform::cloud::CloudDb *db, QObject *parent)
    : QObject(parent), _scenario(scenario ? std::move(scenario) : std::make_shared<ScenarioCard>()), _db(db) {
    checkLikeStatus();
    readCreator();
}

ScenarioCardWidgetState::~ScenarioCardWidgetState() = default;

QString ScenarioCardWidgetState::scenarioId() const { return _scenario->id; }

QString ScenarioCardWidgetState::title() const {
    return _scenario->title && !_scenario->title->isEmpty() ? *_scenario->title : QStringLiteral("Untitled");
}

QString ScenarioCardWidgetState::picture() const { return _scenario->picture.value_or(QString()); }
qint64 ScenarioCardWidgetState::likes() const { return _scenario->likes; }
qint64 ScenarioCardWidgetState::interactions() const { return _scenario->interactionCount; }

void ScenarioCardWidgetState::readCreator() {
    // The creator id ends in the avatar's document id: a person reads its name, never the id.
    auto run = [](platform::cloud::CloudDb *db, std::shared_ptr<ScenarioCard> scenario,
                  QPointer<ScenarioCardWidgetState> self) -> QCoro::Task<> {
        const QString label = co_await StoryProvenance::provenanceLabel(scenario->creatorId, scenario->isPublic, db);
        if (!self) co_return;
        // An empty label becomes a visible text here, because an empty _creatorLine means that the
        // name is still being read.
        self->_creatorLine = label.isEmpty() ? QStringLiteral("by Anonymous") : label;
        emit self->changed();
    };
    platform::fireAndForget(run(_db, _scenario, QPointer(this)), QStringLiteral("[ScenarioCard] creator"));
}

// The scene chip comes first and is there even without tags. One tag "noir" and three challenges
// give "SCENARIO", "NOIR", "3 CHALLENGES".
QVariantList ScenarioCardWidgetState::chipsFor(const ScenarioCard &scenario) {
    QVariantList out{chip(QStringLiteral("SCENARIO"), "scene")};
    for (const QString &tag : scenario.tags) out << chip(tag.toUpper(), "tag");
    if (!scenario.challenges.isEmpty())
        out << chip(QString::number(scenario.challenges.size()) + QStringLiteral(" CHALLENGES"), "challenges");
    return out;
}

// Rows come in a fixed order and a part with nothing to show gets no row, so the list may be
// empty. Goals "Escape", a blank and "Survive" become one text, "Escape • Survive".
QVariantList ScenarioCardWidgetState::detailsFor(const ScenarioCard &scenario) {
    const QString separator = QStringLiteral(" \u2022 ");
    QVariantList out;
    if (scenario.description && !scenario.description->isEmpty()) out << detail("DESCRIPTION", "description", *scenario.description);
    // Blank entries are dropped first: a list of only blanks would leave a heading over nothing.
    if (const QStringList goals = ScenarioCard::filled(scenario.goals); !goals.isEmpty()) out << detail("GOALS", "goals", goals.join(separator));
    if (const QStringList characters = ScenarioCard::filled(scenario.characters); !characters.isEmpty())
        out << detail("CHARACTERS", "characters", characters.join(separator));
    return out;
}

void ScenarioCardWidgetState::checkLikeStatus() {
    auto run = [](platform::cloud::CloudDb *db, QString id, QPointer<ScenarioCardWidgetState> self) -> QCoro::Task<> {
        // The service lives in the coroutine's frame, so it lasts across the await. The id was
        // copied in as well, which leaves this run independent of the card.
        ScenarioService service(db);
        const bool liked = co_await service.hasUserLikedScenario(id);
        if (!self) co_return;
        self->_liked = liked;
        emit self->changed();
    };
    platform::fireAndForget(run(_db, _scenario->id, QPointer(this)), QStringLiteral("[ScenarioCard] like check"));
}

void ScenarioCardWidgetState::toggleLike() {
    // The record is held here too, so a card closed mid-toggle leaves the hub's count alone.
    auto run = [](platform::cloud::CloudDb *db, std::shared_ptr<ScenarioCard> scenario,
                  QPointer<ScenarioCardWidgetState> self) -> QCoro::Task<> {
        ScenarioService service(db);
        const std::optional<bool> now = co_await service.toggleLikeScenario(scenario->id);
        // No value means that the toggle failed, so flag, count and snack are all left out.
        if (!now || !self) co_return;
        self->_liked = *now;
        // The count is adjusted in place instead of being read again: 4 becomes 5 on a like. An
        // unlike stops at 0, so a record whose count was already 0 does not show -1.
        scenario->likes = *now ? scenario->likes + 1 : std::max<qint64>(0, scenario->likes - 1);
        // Sent after both the flag and the count are set, since liked and likes are both read
        // again on this one signal.
        emit self->changed();
        platform::showSnack(*now ? QStringLiteral("You liked this scene!") : QStringLiteral("You unliked this scene"), std::chrono::seconds(2));
    };
    platform::fireAndForget(run(_db, _scenario, QPointer(this)), QStringLiteral("[ScenarioCard] like"));
}

} // namespace qh
