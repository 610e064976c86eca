/*
 * Fetches a text per agent id over HTTP and keeps it in memory with the time it arrived. load
 * answers from that cache while the entry is fresh, and otherwise goes through the _inFlight task
 * of the same key, which runs fetch. cached reads the same map with no request. Both maps belong
 * to _uid, which the auth callback and load bring up to date, dropping everything when it changes.
 */
#include "services/agent/delegation/agent_context_client.h"
#include <QPointer>
#include <QUrlQuery>
#include <chrono>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
// 1800 seconds in microseconds, the unit load subtracts in. The comparison there is strict: text
// stored at 12:00:00 is served at 12:29:59 and fetched again at 12:30:00.
constexpr std::int64_t kFreshForMicros = 1800LL * 1'000'000;
}

AgentContextClient::AgentContextClient(QObject *parent) : QObject(parent) {
    // The cache belongs to one person: another person's sign-in never sees it.
    if (auto *auth = AppCloud::auth()) {
        QPointer<AgentContextClient> self(this);
        _authSub = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
            if (self) self->forgetOtherPeople(user ? user->uid : QString());
        });
    }
}

AgentContextClient::~AgentContextClient() = default;

AgentContextClient &AgentContextClient::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<AgentContextClient>()) return *found;
    return *registry.put(std::make_shared<AgentContextClient>(), {.permanent = true});
}

// Blank ids share the primary's entry: "" and "  " both give "primary", while " a1 " gives "a1".
QString AgentContextClient::keyOf(const QString &agentId) {
    const QString key = agentId.trimmed();
    return key.isEmpty() ? QStringLiteral("primary") : key;
}

void AgentContextClient::forgetOtherPeople(const QString &uid) {
    if (uid == _uid) return;
    _uid = uid;
    _cache.clear();
    _inFlight.clear();
}

// _uid can lag behind the real sign-in until load or the auth callback runs; in that gap this
// answers empty.
QString AgentContextClient::cached(const QString &agentId) const {
    if (SignedInUser::uid() != _uid) return QString();
    return _cache.value(keyOf(agentId)).text;
}

QCoro::Task<QString> AgentContextClient::load(QString agentId) {
    const QString key = keyOf(agentId);
    const QString uid = SignedInUser::uid();
    // Has to run before the lookup, so that a hit below belongs to this uid.
    forgetOtherPeople(uid);
    const auto it = _cache.constFind(key);
    if (it != _cache.cend() && platform::Clock::current().now().micros() - it->at.micros() < kFreshForMicros) co_return it->text;
    QPointer<AgentContextClient> self(this);
    auto joined = _inFlight[key].run([self, uid, key] { return self->fetch(uid, key); });
    co_return co_await joined;
}

// With no uid, a status other than 200 or an exception, the answer is the text already cached,
// however old.
QCoro::Task<QString> AgentContextClient::fetch(QString uid, QString key) {
    QPointer<AgentContextClient> self(this);
    const auto previous = [self, uid, key] {
        return self && self->_uid == uid ? self->_cache.value(key).text : QString();
    };
    if (uid.isEmpty()) co_return previous();
    try {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("agent_id"), key);
        auto request = ApiClient::get(QStringLiteral("/api/agent/context?") + query.toString(QUrl::FullyEncoded), {},
                                      std::chrono::seconds(8));
        const ApiClient::Response response = co_await request;
        if (response.status != 200) co_return previous();
        const Json body = parseJson(response.body);
        const QString text = body.is_object() ? json::string(body, "text") : QString();
        // A person who signed out meanwhile does not get this text.
        if (self && self->_uid == uid) self->_cache.insert(key, Entry{platform::Clock::current().now(), text});
        co_return text;
    } catch (const std::exception &) {
        co_return previous();
    }
}

} // namespace qh
