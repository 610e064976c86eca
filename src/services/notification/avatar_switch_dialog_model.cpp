/*
 * Drives a dialog that offers to switch avatars before a chat opens. A press on the switch button
 * sets a flag that blocks both buttons, then starts a coroutine nobody awaits, which runs the
 * callback given at construction. Closing goes through the modal host, so setModal has to come
 * first; until then close does nothing and isOnScreen is false.
 */
#include "services/notification/avatar_switch_dialog_model.h"

#include <QDebug>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/modal_host.h"

namespace qh {

AvatarSwitchDialogModel::AvatarSwitchDialogModel(Content content, Switch onSwitch, QObject *parent)
    : QObject(parent), _content(std::move(content)), _onSwitch(std::move(onSwitch)) {}

AvatarSwitchDialogModel::~AvatarSwitchDialogModel() = default;

QString AvatarSwitchDialogModel::messageFor(const QString &otherName, const QString &avatarName) {
    return QStringLiteral("This chat with \"") + otherName + QStringLiteral("\" requires switching to \"") + avatarName +
           QStringLiteral("\".");
}

void AvatarSwitchDialogModel::cancel() {
    if (_switching) return;
    close();
}

void AvatarSwitchDialogModel::switchAndOpen() {
    if (_switching) return;
    // Set before the coroutine starts, so a second press cannot start a second switch. Nothing
    // here sets it back.
    _switching = true;
    emit switchingChanged();
    platform::fireAndForget(runSwitch(), QStringLiteral("📬 [NOTIFICATION] avatar switch"));
}

QCoro::Task<> AvatarSwitchDialogModel::runSwitch() {
    // The model may be deleted while the switch is awaited, so after that point only this guarded
    // pointer and locals are used, not members.
    QPointer<AvatarSwitchDialogModel> self(this);
    const Switch onSwitch = _onSwitch;  // the dialog may close while the switch runs
    try {
        if (!onSwitch) throw std::runtime_error("nothing to switch with");
        QCoro::Task<> switching = onSwitch(self);
        co_await std::move(switching);
    } catch (const std::exception &e) {
        // A failure is logged and closes the dialog. On success nothing is closed here; the
        // callback received the dialog and can do it.
        qDebug().noquote() << "📬 [NOTIFICATION] Error switching avatar: " + QString::fromUtf8(e.what());
        if (self) self->close();
    }
}

void AvatarSwitchDialogModel::setModal(platform::ModalHost &host, int id) {
    _host = &host;
    _modalId = id;
}

bool AvatarSwitchDialogModel::isOnScreen() const { return _host && _host->find(_modalId) != nullptr; }

void AvatarSwitchDialogModel::close() {
    if (_host) _host->close(_modalId);
}

} // namespace qh
