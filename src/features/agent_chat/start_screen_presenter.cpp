/*
 * Decides which starter questions an empty chat shows and when placeholders stand in for them.
 * Setters store a value, announce it and queue one resolve for the event loop, so several changes
 * in one turn are judged together. The resolve keeps, drops or renews the frozen list by comparing
 * the current inputs with those it was resolved from.
 */
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "features/agent_chat/start_screen_presenter.h"

namespace qh {

StartScreenPresenter::StartScreenPresenter(QObject *parent) : QObject(parent) { scheduleResolve(); }

template <class T>
void StartScreenPresenter::set(T &field, const T &value) {
    // An equal value stops here, so a repeated binding update neither emits nor queues a resolve.
    if (field == value) return;
    field = value;
    emit inputsChanged();
    scheduleResolve();
}

void StartScreenPresenter::scheduleResolve() {
    // Resolved once the values of this turn of the event loop have all arrived, as a build
    // would see them, never in between.
    if (_resolvePending) return;
    _resolvePending = true;
    QMetaObject::invokeMethod(
        this, [this] {
            _resolvePending = false;
            resolve();
        },
        Qt::QueuedConnection);
}

void StartScreenPresenter::setControllerQuestions(const QStringList &q) { set(_controllerQuestions, q); }
void StartScreenPresenter::setLoading(bool on) { set(_loading, on); }
void StartScreenPresenter::setPriming(bool on) { set(_priming, on); }
void StartScreenPresenter::setFallback(bool on) { set(_fallback, on); }
void StartScreenPresenter::setContextTitle(const QString &title) { set(_contextTitle, title); }
void StartScreenPresenter::setAgentId(const QString &id) { set(_agentId, id); }
void StartScreenPresenter::setAgentName(const QString &name) { set(_agentName, name); }
void StartScreenPresenter::setAgentTagline(const QString &tagline) { set(_agentTagline, tagline); }
void StartScreenPresenter::setShown(bool shown) {
    // Dropped at once rather than in the queued resolve: hidden and shown again within one turn,
    // the screen would otherwise still hold its old list when resolve() runs.
    if (!shown && _resolved) {
        _resolved.reset();
        emit questionsChanged();
    }
    set(_shown, shown);
}

bool StartScreenPresenter::isWaiting() const {
    // While loading, a list already there is good enough without a context title; with one, the
    // load must end first.
    return _priming || (_loading && (_controllerQuestions.isEmpty() || !_contextTitle.isEmpty()));
}

void StartScreenPresenter::resolve() {
    const bool had = _resolved.has_value();
    const QStringList before = questions();
    if (!_shown) {
        _resolved.reset();
    } else {
        if (_resolved) {
            const bool otherAgent = !_resolvedAgent.isEmpty() && !_agentId.isEmpty() && _resolvedAgent != _agentId;
            // The built-in stand-ins give way to the agent's own openers once they arrive.
            const bool betterCame = _resolvedFallback && !_fallback && !_controllerQuestions.isEmpty();
            if (otherAgent || betterCame || _resolvedContext != _contextTitle) _resolved.reset();
            else if (_resolvedAgent.isEmpty()) _resolvedAgent = _agentId;
        }
        // Once resolved, later changes of the controller's list do not replace what shows.
        if (!_resolved && !isWaiting()) {
            _resolved = SearchAgentDrawerState::resolveStarterQuestions(_controllerQuestions);
            _resolvedAgent = _agentId;
            _resolvedContext = _contextTitle;
            _resolvedFallback = _fallback;
        }
    }
    // Presence is compared too, because an empty resolved list and no list both read as empty
    // questions.
    if (had != _resolved.has_value() || before != questions()) emit questionsChanged();
}

QString StartScreenPresenter::title() const {
    if (!_contextTitle.isEmpty()) return _contextTitle;
    return _agentName.isEmpty() ? QStringLiteral("Companion") : _agentName;
}

QString StartScreenPresenter::tagline() const {
    const QString t = ChatTrim::trim(_agentTagline);
    return t.isEmpty() ? QStringLiteral("Ask questions, create images or music") : t;
}

} // namespace qh
