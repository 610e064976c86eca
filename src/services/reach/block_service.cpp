/*
 * Keeps a local set of hidden user ids in step with the server's block list and the signed-in
 * account. The set is read and filled only after adoptCurrentAccount() has run, so ids gathered
 * for one account are dropped before another uses them. load() and blockedPeople() replace the
 * whole set from the same endpoint, blockAvatar() adds a single id, and unblock() forces a reload.
 * Requests suspend the coroutine, so members are touched afterwards only through a QPointer that
 * is still set. load() logs its failures, while the other requests let exceptions reach the
 * caller.
 */
#include "services/reach/block_service.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

BlockService &BlockService::instance() {
    // Kept with the person: the next sign-in starts with an empty set.
    return *platform::Registry::instance().obtain<BlockService>([] { return std::make_shared<BlockService>(); },
                                                                platform::PutOptions{.scope = platform::Registry::PersonScope});
}

const QList<BlockService::Reason> &BlockService::reportReasons() {
    static const QList<Reason> reasons{
        {QStringLiteral("spam"), QStringLiteral("Spam or scam")},
        {QStringLiteral("harassment"), QStringLiteral("Harassment or bullying")},
        {QStringLiteral("sexual"), QStringLiteral("Sexual content")},
        {QStringLiteral("hate"), QStringLiteral("Hate speech")},
        {QStringLiteral("violence"), QStringLiteral("Violence or threats")},
        {QStringLiteral("self_harm"), QStringLiteral("Self-harm or suicide")},
        {QStringLiteral("other"), QStringLiteral("Something else")},
    };
    return reasons;
}

// Being signed out counts as an account of its own: going from a user to nobody compares a uid
// with nullopt, so the set is emptied then too. Resetting _loadedAt along with it makes the next
// load() ask the server instead of trusting the previous account's age.
void BlockService::adoptCurrentAccount() {
    std::optional<QString> uid = AppCloud::signedInUid();
    if (uid == _account) return;
    _account = std::move(uid);
    _loadedAt.reset();
    _blocked.clear();
}

// The reference points at the live set, so its content changes with later loads, blocks and
// account changes; copy it to keep a fixed view.
const QSet<QString> &BlockService::blockedUserIds() {
    adoptCurrentAccount();
    return _blocked;
}

bool BlockService::isHidden(const QString &userId) {
    if (userId.isEmpty()) return false;
    adoptCurrentAccount();
    return _blocked.contains(userId);
}

QCoro::Task<> BlockService::load(bool force) {
    adoptCurrentAccount();
    const platform::Timestamp now = platform::now();
    const std::int64_t age = _loadedAt ? now.micros() - _loadedAt->micros() : 0;
    // Five minutes are 300,000,000 microseconds: a set loaded 299 seconds ago is kept, one loaded
    // 300 seconds ago is asked for again. The zero age of a set never loaded doesn't count,
    // because _loadedAt is tested as well.
    if (!force && _loadedAt && age < std::chrono::duration_cast<platform::Micros>(RefreshAge).count()) co_return;
    QPointer<BlockService> self(this);
    // Copied into the coroutine, since _account may change while the request is under way.
    const std::optional<QString> account = _account;
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v1/blocks"), ApiClient::Headers(), ListTimeout);
        const auto response = co_await std::move(asking);
        // A refused request leaves both the set and _loadedAt as they were, so an old set stays in
        // use and the next load() tries again.
        if (!self || response.status != 200) co_return;
        const Json decoded = parseJsonOrThrow(response.body);
        if (!decoded.is_object()) throw std::runtime_error("the blocks answer is not a JSON object");
        // An answer for the person who was signed in when it was asked, not for whoever is now.
        if (account != AppCloud::signedInUid()) co_return;
        // _account can lag behind even though the uid matches, for instance after signing out and
        // in again during the request. Without this step the next read would see a difference and
        // empty the set just filled.
        adoptCurrentAccount();
        replaceHidden(decoded);
        _loadedAt = platform::now();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[BlockService] load failed: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<bool> BlockService::reportProfile(QString avatarId, QString reason) {
    Json body = {{"avatarId", avatarId.toStdString()}, {"reason", reason.toStdString()}};
    auto posting = ApiClient::post(QStringLiteral("/api/v1/blocks/report"), std::move(body), {}, Timeout);
    const auto response = co_await std::move(posting);
    co_return response.status == 200;
}

QCoro::Task<std::optional<QString>> BlockService::blockAvatar(QString avatarId) {
    QPointer<BlockService> self(this);
    adoptCurrentAccount();
    Json body = {{"avatarId", avatarId.toStdString()}};
    auto posting = ApiClient::post(QStringLiteral("/api/v1/blocks"), std::move(body), {}, Timeout);
    const auto response = co_await std::move(posting);
    if (response.status != 200) co_return std::nullopt;
    const Json decoded = parseJsonOrThrow(response.body);
    if (!decoded.is_object()) throw std::runtime_error("the block answer is not a JSON object");
    const Json *field = json::member(decoded, "blocked");
    if (!field || field->is_null()) co_return std::nullopt;
    const QString blocked = json::text(field);
    // Must come before the insert: an account change noticed later would wipe the new id along
    // with the old ones.
    if (self) adoptCurrentAccount();
    // Hides the person at once, without a reload; _loadedAt is untouched, so the regular refresh
    // still falls due at its usual time.
    if (self && !blocked.isEmpty()) _blocked.insert(blocked);
    co_return blocked;
}

// Builds the new set aside and then swaps it in, so ids absent from the answer stop being hidden.
// A missing "hidden" list, or one that is not an array, leaves the set empty.
void BlockService::replaceHidden(const Json &answer) {
    QSet<QString> hidden;
    if (const Json *list = json::member(answer, "hidden"); list && list->is_array())
        for (const Json &id : *list) hidden.insert(json::text(&id));
    _blocked = std::move(hidden);
}

QCoro::Task<QList<QVariantMap>> BlockService::blockedPeople() {
    QPointer<BlockService> self(this);
    auto asking = ApiClient::get(QStringLiteral("/api/v1/blocks"), ApiClient::Headers(), ListTimeout);
    const auto response = co_await std::move(asking);
    if (response.status != 200) throw std::runtime_error("blocks " + std::to_string(response.status));
    const Json decoded = parseJsonOrThrow(response.body);
    if (!decoded.is_object()) throw std::runtime_error("the blocks answer is not a JSON object");
    // Only the refresh depends on the service still existing; the list for the caller is built
    // from the answer either way.
    if (self) {
        adoptCurrentAccount();
        replaceHidden(decoded);
        _loadedAt = platform::now();
    }
    QList<QVariantMap> people;
    if (const Json *list = json::member(decoded, "blocked"); list && list->is_array())
        for (const Json &person : *list) {
            if (!person.is_object()) continue;
            QVariantMap row;
            // Each field is carried over under its own key, as text; a JSON null becomes an
            // invalid QVariant, which keeps it distinct from an empty string.
            for (const auto &[key, value] : person.items())
                row.insert(QString::fromStdString(key), value.is_null() ? QVariant() : QVariant(json::text(&value)));
            people << row;
        }
    co_return people;
}

QCoro::Task<bool> BlockService::unblock(QString userId) {
    // Encoding keeps the id within one path segment: "a/b" is sent as "a%2Fb".
    const QString path = QStringLiteral("/api/v1/blocks/") + QString::fromUtf8(QUrl::toPercentEncoding(userId));
    QPointer<BlockService> self(this);
    auto deleting = ApiClient::del(path);
    const auto response = co_await std::move(deleting);
    if (response.status != 200) co_return false;
    // Only the server knows which other ids still hide the person.
    if (self) {
        // Forced, because a set younger than five minutes would otherwise be kept. A failed reload
        // is only logged in load(), so the result is still true.
        auto loading = load(true);
        co_await std::move(loading);
    }
    co_return true;
}

} // namespace qh
