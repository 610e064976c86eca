/*
 * Turns the state of the agent's browser into a status line and a button label, and starts, stops
 * or probes it. _running stays empty until a first answer, which separates "not known yet" from
 * "closed". _open ends with a _probe, so the final state comes from asking the browser.
 */
#include "features/agent_chat/settings/agent_browser_card_state.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "services/device/browser/agent_chrome.h"

namespace qh {

AgentBrowserCardState::AgentBrowserCardState(QObject *parent) : QObject(parent) {}

QString AgentBrowserCardState::status() const {
    // An old problem is hidden while a new start is under way.
    if (!_problem.isEmpty() && !_starting) return _problem;
    if (!_running) return QStringLiteral("Checking...");
    return *_running ? QStringLiteral("Ready - persistent profile connected") : QStringLiteral("Closed - opens automatically when needed");
}

QString AgentBrowserCardState::buttonLabel() const {
    if (_starting) return QStringLiteral("Starting…");
    return _running.value_or(false) ? QStringLiteral("Open") : QStringLiteral("Start");
}

void AgentBrowserCardState::probe() { platform::fireAndForget(_probe(), QStringLiteral("[agent-browser]")); }
void AgentBrowserCardState::open() { platform::fireAndForget(_open(), QStringLiteral("[agent-browser]")); }

void AgentBrowserCardState::stop() {
    // A stop during a start is ignored, since _open would overwrite its result on resuming.
    if (_starting) return;
    const std::shared_ptr<AgentChrome> browser = chrome ? chrome : AgentChrome::shared();
    browser->stop();
    _problem.clear();
    _running = false;
    emit changed();
}

QCoro::Task<> AgentBrowserCardState::_probe() {
    QPointer<AgentBrowserCardState> self(this);
    const std::shared_ptr<AgentChrome> browser = chrome ? chrome : AgentChrome::shared();
    const bool running = co_await browser->isRunning();
    if (!self) co_return;
    self->_running = running;
    emit self->changed();
}

QCoro::Task<> AgentBrowserCardState::_open() {
    if (_starting) co_return;
    QPointer<AgentBrowserCardState> self(this);
    // The local shared_ptr keeps the browser alive across the wait, even if chrome is replaced
    // meanwhile.
    const std::shared_ptr<AgentChrome> browser = chrome ? chrome : AgentChrome::shared();
    _starting = true;
    emit changed();
    const std::optional<QString> url = co_await browser->ensureRunning();
    if (!self) co_return;
    self->_problem = url ? QString() : browser->startProblem();
    // Without a url, _running keeps its value until the probe below.
    if (url) self->_running = true;
    self->_starting = false;
    emit self->changed();
    co_await self->_probe();
}

} // namespace qh
