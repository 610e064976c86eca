/*
 * Keeps a button's shown flag in step with a selector and a roster of cloud computers. Setting
 * either one runs follow, which renews the roster connection and then calls recompute to store the
 * computer that may be watched; press opens the stored one.
 */
#include "features/loops/today/activity/watch_live_button_state.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

WatchLiveButtonState::WatchLiveButtonState(QObject *parent) : QObject(parent) {
    if (WatchLive::refreshRoster) WatchLive::refreshRoster();
}

const WatchLive::Identities &WatchLiveButtonState::self() {
    // Read at first use and then kept for this object's life.
    if (!_self) _self = WatchLive::selfIds ? WatchLive::selfIds() : WatchLive::Identities{};
    return *_self;
}

CloudComputers *WatchLiveButtonState::roster() {
    // The QPointer turns null when a given roster is destroyed, and the process's roster takes its
    // place.
    if (!_roster) _roster = &CloudComputers::instance();
    return _roster;
}

void WatchLiveButtonState::setRoster(CloudComputers *roster) {
    _roster = roster;
    follow();
}

void WatchLiveButtonState::setSelector(const QString &selector) {
    if (selector == _selector) return;
    _selector = selector;
    emit selectorChanged();
    follow();
}

void WatchLiveButtonState::follow() {
    // Otherwise each new selector would add one more recompute per roster change.
    QObject::disconnect(_watching);
    // A selector this computer answers to is never watched: the roster is not followed then.
    if (WatchLive::mayWatch(_selector, self()))
        _watching = connect(roster(), &CloudComputers::computersChanged, this, &WatchLiveButtonState::recompute);
    recompute();
}

void WatchLiveButtonState::recompute() {
    std::optional<CloudComputer> next;
    if (WatchLive::mayWatch(_selector, self())) {
        const QList<CloudComputer> computers = roster()->computers();
        next = WatchLive::watchable(_selector, computers, self());
    }
    if (next == _computer) return;
    const bool was = shown();
    _computer = std::move(next);
    // A move from one computer to another replaces the stored one without a signal, as the button
    // stays shown.
    if (was != shown()) emit shownChanged();
}

void WatchLiveButtonState::press() {
    if (!_computer) return;
    platform::fireAndForget(WatchLive::open(this, *_computer), QStringLiteral("[watch live] open"));
}

} // namespace qh
