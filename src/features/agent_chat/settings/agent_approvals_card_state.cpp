/*
 * Loads the account's approval policy, derives the card's spend and publish switches from it, and
 * writes edits back as a whole policy. The switches keep no state of their own: they are read from
 * _policy, which changes only when a load finishes or a save succeeds. setSpend, setPublish and
 * savePerJobIfChanged each build a small patch that _save lays over _policy, and they do nothing
 * until a policy has loaded or while a save is running. The amount field is separate text, saved
 * by a timer after typing stops.
 */
#include "features/agent_chat/settings/agent_approvals_card_state.h"

#include <QPointer>
#include <cmath>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/agent/runs/account_approval_mode.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

namespace {
constexpr auto AgentApprovalsCardTag = "[approvals-card]";
}

AgentApprovalsCardState::AgentApprovalsCardState(QObject *parent) : QObject(parent) {
    // One function serves both directions: std::nullopt reads the policy, a value saves it.
    _call = [](std::optional<Json> save) { return AccountApprovalMode::instance().policy(std::move(save)); };
}

AgentApprovalsCardState::~AgentApprovalsCardState() {
    _perJobTimer.cancel();
    _savedTimer.cancel();
}

QString AgentApprovalsCardState::title() const { return Contract::settingsSection(); }

// A missing, null or non-numeric max_spend means off, so the allowance has no separate flag.
bool AgentApprovalsCardState::spendOn() const {
    const Json *spend = _policy ? json::member(*_policy, "max_spend") : nullptr;
    return spend && spend->is_number();
}

// On needs both parts: publish set to "preauthorized" and this destination in the list. Entries
// are compared trimmed and lowercased, so " Quarnhold " counts.
bool AgentApprovalsCardState::publishOn() const {
    if (!_policy || json::string(*_policy, "publish") != QLatin1String("preauthorized")) return false;
    const Json *destinations = json::member(*_policy, "destinations");
    if (!destinations || !destinations->is_array()) return false;
    for (const Json &d : *destinations)
        if (json::scalarText(&d).trimmed().toLower() == QLatin1String("quarnhold")) return true;
    return false;
}

// Falls back to 1 for text that is not a whole number or is below 1: " 25 " gives 25, "0" and
// "abc" give 1.
int AgentApprovalsCardState::perJobCredits() const {
    bool ok = false;
    const int value = _perJobText.trimmed().toInt(&ok);
    return ok && value >= 1 ? value : 1;
}

void AgentApprovalsCardState::setPerJobText(const QString &text) {
    if (text == _perJobText) return;
    _perJobText = text;
    emit perJobTextChanged();
    // Cancelling the previous timer restarts the wait, so a run of keystrokes ends in one call.
    _perJobTimer.cancel();
    QPointer<AgentApprovalsCardState> self(this);
    _perJobTimer = platform::Clock::current().singleShot(std::chrono::milliseconds(900), [self] {
        if (self) self->savePerJobIfChanged();
    });
}

void AgentApprovalsCardState::load() { platform::fireAndForget(_load(), QString::fromLatin1(AgentApprovalsCardTag)); }

QCoro::Task<> AgentApprovalsCardState::_load() {
    QPointer<AgentApprovalsCardState> self(this);
    auto reading = _call(std::nullopt);
    std::optional<Json> policy = co_await std::move(reading);
    if (!self) co_return;
    self->_loading = false;
    // An answer that is not an object counts as a failed load; _policy stays empty and the setters
    // keep refusing.
    if (policy && !policy->is_object()) policy.reset();
    self->_policy = policy;
    self->_error = policy ? QString() : QStringLiteral("Could not load your approval settings.");
    const Json *spend = policy ? json::member(*policy, "max_spend") : nullptr;
    // The amount is rounded to whole credits, so 49.6 shows as 50. With no allowance set the field
    // offers 100, which setSpend(true) would then send.
    self->_perJobText = spend && spend->is_number() ? QString::number(std::llround(spend->get<double>())) : QStringLiteral("100");
    emit self->perJobTextChanged();
    emit self->changed();
}

void AgentApprovalsCardState::setSpend(bool on) {
    if (_saving || !_policy) return;
    const Json patch = on ? Json{{"max_spend", perJobCredits()}} : Json{{"max_spend", nullptr}};
    platform::fireAndForget(_save(patch), QString::fromLatin1(AgentApprovalsCardTag));
}

void AgentApprovalsCardState::setPublish(bool on) {
    if (_saving || !_policy) return;
    const Json patch = on ? Json{{"publish", "preauthorized"}, {"destinations", Json::array({"quarnhold"})}}
                          : Json{{"publish", "ask"}, {"destinations", nullptr}};
    platform::fireAndForget(_save(patch), QString::fromLatin1(AgentApprovalsCardTag));
}

void AgentApprovalsCardState::savePerJobIfChanged() {
    _perJobTimer.cancel();
    if (_saving || !_policy) return;
    const Json *spend = json::member(*_policy, "max_spend");
    // With the allowance off, a typed amount stays in the field only; saving it here would turn
    // spending on.
    if (!spend || !spend->is_number()) return;
    // perJobCredits() returns 1 for unreadable text, so the parse is repeated here; otherwise
    // clearing the field would save an allowance of 1.
    bool ok = false;
    _perJobText.trimmed().toInt(&ok);
    if (!ok) return;
    if (perJobCredits() != std::llround(spend->get<double>()))
        platform::fireAndForget(_save(Json{{"max_spend", perJobCredits()}}), QString::fromLatin1(AgentApprovalsCardTag));
}

// For example, {"mode": "m", "source": "s", "max_spend": 50} with the patch {"max_spend": null}
// gives {"mode": "m", "publish": "ask"}.
Json AgentApprovalsCardState::withPatch(const Json &policy, const Json &patch) {
    // Every key of the loaded policy is carried (the mode among them): sending only the
    // card's own keys would reset the rest of the account's policy.
    Json out = policy.is_object() ? policy : Json::object();
    out.erase("source");  // says where the answer came from; not part of what is stored
    if (!out.contains("publish")) out["publish"] = "ask";
    for (auto it = patch.begin(); it != patch.end(); ++it) out[it.key()] = it.value();
    // erase returns the iterator after the removed key, so the loop must not advance again in that
    // case.
    for (auto it = out.begin(); it != out.end();) it = it->is_null() ? out.erase(it) : std::next(it);
    return out;
}

QCoro::Task<> AgentApprovalsCardState::_save(Json patch) {
    QPointer<AgentApprovalsCardState> self(this);
    const Json policy = withPatch(_policy.value_or(Json::object()), patch);
    // Set before the wait, so the setters refuse a second save that would be built from the old
    // policy.
    _saving = true;
    _error.clear();
    emit changed();
    auto saving = _call(policy);
    const std::optional<Json> result = co_await std::move(saving);
    if (!self) co_return;
    self->_saving = false;
    if (!result || !result->is_object()) {
        // _policy was not touched, so the switches go back to the stored values on the next
        // changed().
        self->_error = QStringLiteral("Could not save that. Nothing changed.");
    } else {
        self->_policy = *result;
        self->_saved = true;
        // Without this, the timer of a save made a second ago would clear the new "saved" mark too
        // early.
        self->_savedTimer.cancel();
        self->_savedTimer = platform::Clock::current().singleShot(std::chrono::seconds(2), [self] {
            if (!self) return;
            self->_saved = false;
            emit self->changed();
        });
    }
    emit self->changed();
}

} // namespace qh
