/*
 * Loads one avatar's automation policy from the server and holds it for the panel. A new avatar
 * id, switching automation on, and the end of QML creation each start _loadPolicy, while the
 * setters hold back during creation. Loads may overlap, so each takes a number from _generation
 * and the newest alone may store its result. inputsChanged reports the host's settings,
 * stateChanged the progress of a load.
 */
#include "features/avatar_setup/automation_policy_widget_state.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

AutomationPolicyWidgetState::AutomationPolicyWidgetState(QObject *parent) : QObject(parent) {}

void AutomationPolicyWidgetState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    _avatarId = id;
    emit inputsChanged();
    if (!_creating) platform::fireAndForget(_loadPolicy(), QStringLiteral("[automation] policy"));
}

void AutomationPolicyWidgetState::setAutomationEnabled(bool on) {
    if (on == _automationEnabled) return;
    _automationEnabled = on;
    emit inputsChanged();
    // Turning it on reads the policy again; turning it off reads nothing.
    if (on && !_creating) platform::fireAndForget(_loadPolicy(), QStringLiteral("[automation] policy"));
}

void AutomationPolicyWidgetState::componentComplete() {
    // Cleared so that later setter calls load by themselves; an object made without classBegin has
    // it false from the start.
    _creating = false;
    platform::fireAndForget(_loadPolicy(), QStringLiteral("[automation] policy"));
}

QString AutomationPolicyWidgetState::policyPath(const QString &uid, const QString &avatarId) {
    // An id such as a/b goes in as a%2Fb, so it cannot add a path segment.
    return QStringLiteral("/api/v1/automation/avatars/") + QString::fromLatin1(QUrl::toPercentEncoding(uid)) + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(avatarId)) + QStringLiteral("/policy");
}

QString AutomationPolicyWidgetState::sentence(bool enabled, const QString &avatarName) {
    return enabled ? avatarName + QStringLiteral(" will create content daily based on your settings below.")
                   : QStringLiteral("Turn on automation to let ") + avatarName
                         + QStringLiteral(" create content for you. You'll choose what gets generated.");
}

QCoro::Task<> AutomationPolicyWidgetState::_loadPolicy() {
    QPointer<AutomationPolicyWidgetState> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || _avatarId.isEmpty()) co_return;
    // If loads 1 and 2 overlap, 1 finds _generation at 2 when it returns and leaves _loading for 2
    // to clear.
    const int generation = ++_generation;
    _loading = true;
    _error.reset();
    emit stateChanged();
    std::optional<QString> failure;
    std::optional<AutomationPolicy> read;
    try {
        auto asking = ApiClient::get(policyPath(uid, _avatarId));
        const ApiClient::Response response = co_await std::move(asking);
        if (!self) co_return;
        if (response.status == 200) {
            // Whatever throws from here on, such as fromJson on a count that is text, ends as
            // LoadError with the details in the log.
            const Json body = Json::parse(response.body.toStdString());
            if (!body.is_object()) throw std::invalid_argument("the answer is not an object");
            const auto policy = body.find("policy");
            // A missing or null policy is no failure: it reads as every flag false and every count
            // 0.
            read = AutomationPolicy::fromJson(policy == body.end() || policy->is_null() ? Json::object() : *policy);
        } else {
            failure = LoadError;
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        qDebug().noquote() << "Failed to load automation policy: " + QString::fromUtf8(e.what());
        failure = LoadError;
    }
    // A load for an earlier avatar or switch lands after a later one: only the newest counts.
    if (generation != _generation) co_return;
    // After a failure read is empty, so both policies keep their former values and _error carries
    // the news.
    if (read) {
        _policy = *read;
        _saved = read->clone();
    }
    _error = failure;
    _loading = false;
    emit stateChanged();
}

} // namespace qh
