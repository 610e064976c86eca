/*
 * Translates the state of an update service into the tone, texts and buttons of a card. The
 * getters keep no copy of that state: they ask the service on each read, and its signals are
 * passed on as changed(). The card itself adds whether a check or an installation is running and
 * whether a check has finished. check() and install() start coroutines that set a busy flag, wait
 * for the service and clear the flag again.
 */
#include "features/agent_chat/settings/app_update_card_state.h"

#include "services/update/update_service.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

bool AppUpdateCardState::present() const { return _service != nullptr; }

AppUpdateCardState::AppUpdateCardState(QObject *parent) : QObject(parent) {
    if (auto found = platform::Registry::instance().tryFind<UpdateService>()) setService(found.get());
}

void AppUpdateCardState::setService(UpdateService *service) {
    // Dropping the old connections keeps a replaced service from updating the card, and setting
    // the same service twice from doubling the signals. A null service just detaches.
    if (_service) disconnect(_service, nullptr, this, nullptr);
    _service = service;
    if (service) {
        connect(service, &UpdateService::availableChanged, this, &AppUpdateCardState::changed);
        connect(service, &UpdateService::downloadingChanged, this, &AppUpdateCardState::changed);
        connect(service, &UpdateService::readyChanged, this, &AppUpdateCardState::changed);
    }
    emit changed();
}

QString AppUpdateCardState::tone() const {
    if (!_service) return {};
    const auto available = _service->available();
    // A failed check shows as "bad" only once a check started from this card has finished; until
    // then the tone stays "good".
    if (!available) return _checked && _service->lastCheckFailed() ? QStringLiteral("bad") : QStringLiteral("good");
    return _service->ready().isEmpty() ? QStringLiteral("idle") : QStringLiteral("good");
}

QString AppUpdateCardState::line() const {
    if (!_service) return {};
    const auto available = _service->available();
    if (!available) return QStringLiteral("version ") + _service->currentVersion();
    // The most advanced stage is tested first. For version 2.1 the line goes from "2.1 available"
    // to "downloading 2.1" to "2.1 ready".
    if (!_service->ready().isEmpty()) return available->version + QStringLiteral(" ready");
    if (_service->downloading()) return QStringLiteral("downloading ") + available->version;
    return available->version + QStringLiteral(" available");
}

QString AppUpdateCardState::detail() const {
    if (!_service) return {};
    const auto available = _service->available();
    if (!available) {
        // The subtitle already says there is no feed for this computer; once is enough.
        if (!_service->hasFeed()) return QString();
        if (!_checked) return QStringLiteral("Quarnhold checks for updates on its own.");
        // A check that could not reach a verified feed says so and why, instead of claiming the latest.
        if (!_service->lastCheckFailed()) return QStringLiteral("You are on the latest version.");
        const QString why = _service->lastCheckProblem();
        return why.isEmpty() ? QStringLiteral("Couldn't check for updates just now. Try again later.")
                             : QStringLiteral("Couldn't check for updates: ") + why;
    }
    if (!_service->ready().isEmpty()) {
        // Without an in-place swap, the instruction to install by hand takes the place of the
        // release notes.
        if (!_service->canSwapInPlace())
            return QStringLiteral("Downloaded and verified: ") + _service->ready() + QStringLiteral(". Install the new version yourself.");
        return available->notes.trimmed().isEmpty() ? QStringLiteral("Downloaded and verified. It installs when you restart.") : available->notes;
    }
    if (_service->downloading()) return QStringLiteral("You can keep working — nothing changes until you say so.");
    return QStringLiteral("Preparing the download.");
}

QString AppUpdateCardState::subtitle() const {
    // The missing feed is tested first, because the next text promises background downloads, which
    // need a feed.
    if (_service && !_service->hasFeed())
        return QStringLiteral("Quarnhold publishes its updates for macOS only, so this computer is not offered them: "
                              "install new versions yourself.");
    if (_service && !_service->canSwapInPlace())
        return QStringLiteral("Updates are found, verified and downloaded in the background. This computer does not swap "
                              "them in: install the new version yourself.");
    return QStringLiteral("Updates download quietly in the background and install only when you restart — never in the middle of something.");
}

// The two buttons exclude each other: this one needs no update to be available, the restart needs
// one. During a download neither shows.
bool AppUpdateCardState::showCheck() const { return _service && _service->hasFeed() && !_service->available(); }
bool AppUpdateCardState::showRestart() const {
    return _service && _service->available() && !_service->ready().isEmpty() && _service->canSwapInPlace();
}

QString AppUpdateCardState::restartTitle() const {
    const auto available = _service ? _service->available() : std::nullopt;
    return available ? QStringLiteral("Update to ") + available->version : QStringLiteral("Restart to update");
}

void AppUpdateCardState::check() { platform::fireAndForget(_check(), QStringLiteral("[update-card]")); }
void AppUpdateCardState::install() { platform::fireAndForget(_install(), QStringLiteral("[update-card]")); }

QCoro::Task<> AppUpdateCardState::_check() {
    // A second press during a running check ends here, so one check runs at a time for this card.
    if (!_service || _checking || !_service->hasFeed()) co_return;
    QPointer<AppUpdateCardState> self(this);
    QPointer<UpdateService> service = _service;
    _checking = true;
    emit changed();
    co_await service->check();
    if (!self) co_return;
    self->_checking = false;
    // This is set after a failed check too; lastCheckFailed() then tells the two outcomes apart in
    // tone() and detail().
    self->_checked = true;
    emit self->changed();
}

QCoro::Task<> AppUpdateCardState::_install() {
    if (!_service || _installing) co_return;
    QPointer<AppUpdateCardState> self(this);
    QPointer<UpdateService> service = _service;
    _installing = true;
    emit changed();
    bool ok = false;
    // An exception counts as a failed installation: ok stays false, and the code below still
    // clears the busy flag and shows a message.
    try {
        ok = co_await service->installNow();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[update-card] install failed:" << e.what();
    }
    if (!self) co_return;
    self->_installing = false;
    emit self->changed();
    if (ok) co_return;
    // The update is discarded only when it failed its check; otherwise it is still here and
    // this computer cannot swap the app in place.
    const bool discarded = !service || service->ready().isEmpty();
    // The choice rests on ready() as it stands after the attempt: empty, or the service gone,
    // means discarded; otherwise the download is still there.
    emit self->message(discarded ? QStringLiteral("That update could not be verified and was discarded. Quarnhold will fetch it again.")
                                 : QStringLiteral("Installing updates is not supported on this computer. Install the new version yourself."));
}

} // namespace qh
