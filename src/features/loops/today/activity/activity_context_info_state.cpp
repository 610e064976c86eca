/*
 * Shows the context of one card, which comes either from JSON text handed in or from a lookup by
 * id in the controller; the handed-in card wins while it is usable. Each reading resolves the card
 * afresh through card() and yields an empty result when there is none. The changed signal fires
 * when the controller's loops, the directory's avatars or either card input change. Opening the
 * plan runs as a detached task that reports back only on failure.
 */
#include "features/loops/today/activity/activity_context_info_state.h"
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/card_context.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/activity_tile.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/media_tools/editor_launcher.h"

namespace qh {

namespace {

// A card present in both lists is taken from cards(), which is searched first; null entries are
// skipped.
LoopPtr findCard(const LoopsController *c, const QString &id) {
    if (!c || id.isEmpty()) return {};
    for (const LoopPtr &card : c->cards())
        if (card && card->id == id) return card;
    for (const LoopPtr &card : c->loops())
        if (card && card->id == id) return card;
    return {};
}

QCoro::Task<> openAndTell(QPointer<ActivityContextInfoState> self, std::function<QCoro::Task<bool>(QString, QString)> open,
                          QString board, QString sheet) {
    bool opened = false;
    try {
        auto opening = open(std::move(board), std::move(sheet));
        opened = co_await std::move(opening);
    } catch (const std::exception &) {
        opened = false;
    }
    // The opening itself does not depend on the object, which may be gone by now; only the failure
    // notice needs it.
    if (!opened && self) emit self->snackbar(ActivityContextInfoState::BrowserFailed);
}

} // namespace

ActivityContextInfoState::ActivityContextInfoState(QObject *parent) : QObject(parent) {
    openPlanWith = [](QString board, QString sheet) { return EditorLauncher::openPlan(std::move(board), std::move(sheet)); };
    // With a directory the names follow its avatars; without one the block is built once.
    if (const std::shared_ptr<AssigneeDirectory> dir = AssigneeDirectory::registered())
        connect(dir.get(), &AssigneeDirectory::avatarsChanged, this, &ActivityContextInfoState::changed);
    setController(nullptr);
}

void ActivityContextInfoState::setController(LoopsController *c) {
    if (_c) disconnect(_c, nullptr, this, nullptr);
    _c = c ? c : platform::Registry::instance().tryFind<LoopsController>().get();
    if (_c) connect(_c, &LoopsController::loopsChanged, this, &ActivityContextInfoState::changed);
    emit changed();
}

void ActivityContextInfoState::setCardJson(const QString &text) {
    if (text == _cardJson) return;
    _cardJson = text;
    const Json given = parseJson(text.toUtf8());
    const QString id = json::text(given, "id");
    const Json *doc = json::member(given, "doc");
    // The text counts only with a non-empty id and an object under doc. Otherwise _given is
    // cleared and card() goes back to the id lookup.
    _given = !id.isEmpty() && doc && doc->is_object() ? std::make_shared<const Loop>(Loop::fromFirestore(id, *doc)) : nullptr;
    emit changed();
}

LoopPtr ActivityContextInfoState::card() const { return _given ? _given : findCard(_c, _cardId); }

void ActivityContextInfoState::setCardId(const QString &id) {
    if (id == _cardId) return;
    _cardId = id;
    emit changed();
}

QStringList ActivityContextInfoState::lines() const {
    const LoopPtr card = this->card();
    return card ? CardContext::lines(card->displayContext(), card->text) : QStringList();
}

QString ActivityContextInfoState::planLine() const {
    const LoopPtr card = this->card();
    return card ? CardContext::planLine(card->displayContext()) : QString();
}

// No card, a missing key and a null value all give empty text. A value that is not a string is
// returned as its JSON, so the number 42 becomes "42".
QString ActivityContextInfoState::planKey(const char *key) const {
    const LoopPtr card = this->card();
    if (!card) return {};
    // Held in a local because v points into it; taking the member from the returned temporary
    // would leave v dangling.
    const Json context = card->displayContext();
    const Json *v = json::member(context, key);
    if (!v || v->is_null()) return {};
    return v->is_string() ? fromStd(v->get_ref<const std::string &>()) : QString::fromUtf8(dumpJson(*v));
}

bool ActivityContextInfoState::canOpenPlan() const {
    // A plan line alone is not enough: EditorLauncher must also be able to build a URL from the
    // two ids.
    return !planLine().isEmpty() && EditorLauncher::planUrl(planKey("plan_board_id"), planKey("plan_sheet_id")).has_value();
}

QStringList ActivityContextInfoState::tags() const {
    const LoopPtr card = this->card();
    if (!card) return {};
    // This shared pointer keeps the directory alive while tagsOf works on the raw pointer, which
    // is null when no directory is registered.
    const std::shared_ptr<AssigneeDirectory> dir = AssigneeDirectory::registered();
    return ActivityContextInfo::tagsOf(*card, dir.get());
}

void ActivityContextInfoState::openPlan() {
    if (!canOpenPlan()) return;
    // Both ids are read here and passed along as values, so a card change while the plan is
    // opening does not alter which plan opens.
    platform::fireAndForget(openAndTell(QPointer(this), openPlanWith, planKey("plan_board_id"), planKey("plan_sheet_id")),
                            QStringLiteral("[activity] open plan"));
}

} // namespace qh
