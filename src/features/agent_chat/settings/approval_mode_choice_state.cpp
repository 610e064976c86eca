/*
 * Backs the choice between two approval modes. load() reads the saved mode into _selected; pick()
 * shows a new choice at once, saves it to the account and puts the old one back if the save fails.
 * Both start a coroutine and don't wait for it, so QML learns the outcome through changed(). QML
 * sees the words "careful" and "auto", which are turned into ApprovalMode values for the services.
 */
#include "features/agent_chat/settings/approval_mode_choice_state.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "services/agent/runs/account_approval_mode.h"
#include "services/agent/runs/contract_tables.h"
#include "services/device/approval/device_policy.h"

namespace qh {

namespace {
constexpr auto ApprovalModeChoiceTag = "[approval-mode]";
// Any mode other than automatic reads as "careful", so the fallback is the mode that asks first.
QString wordOf(ApprovalMode mode) { return mode == ApprovalMode::automatic ? QStringLiteral("auto") : QStringLiteral("careful"); }
} // namespace

ApprovalModeChoiceState::ApprovalModeChoiceState(QObject *parent) : QObject(parent) {}

QVariantList ApprovalModeChoiceState::options() const {
    QVariantList out;
    for (const QString key : {QStringLiteral("careful"), QStringLiteral("auto")})
        out << QVariantMap{{"key", QStringLiteral("approval_mode_") + key}, {"mode", key},
                           {"label", Contract::modeLabel(key)}, {"description", Contract::modeDescription(key)}};
    return out;
}

void ApprovalModeChoiceState::load() { platform::fireAndForget(_load(), QString::fromLatin1(ApprovalModeChoiceTag)); }

QCoro::Task<> ApprovalModeChoiceState::_load() {
    QPointer<ApprovalModeChoiceState> self(this);
    std::optional<ApprovalMode> mode = co_await AccountApprovalMode::instance().mode();
    // The account's answer wins; the device file is asked only when the account gives none.
    if (!mode) mode = co_await DevicePolicy::instance().deviceFileApprovalMode();
    if (!self) co_return;
    self->_selected = wordOf(*mode);
    emit self->changed();
}

void ApprovalModeChoiceState::pick(const QString &mode) { platform::fireAndForget(_pick(mode), QString::fromLatin1(ApprovalModeChoiceTag)); }

QCoro::Task<> ApprovalModeChoiceState::_pick(QString mode) {
    // A pick during a running save is dropped, so two saves from this object cannot overlap and
    // previous remains the right value to return to.
    if (_saving || mode == _selected) co_return;
    QPointer<ApprovalModeChoiceState> self(this);
    const QString previous = _selected;
    _selected = mode;
    _saving = true;
    _error.clear();
    emit changed();
    const ApprovalMode wanted = mode == QLatin1String("auto") ? ApprovalMode::automatic : ApprovalMode::ask;
    const bool ok = co_await AccountApprovalMode::instance().save(wanted);
    if (!self) co_return;
    self->_saving = false;
    if (!ok) {
        self->_selected = previous;
        self->_error = QStringLiteral("Could not save that. Nothing changed.");
    }
    emit self->changed();
}

} // namespace qh
