#include "services/reach/block_service.h"

#include <QPointer>
#include <QUrl>
#include <stdexcept>
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

BlockService &BlockService::instance() {
    // Kept with the person: the next sign-in starts with an empty set.
    return *platform::Registry::instance().obtain<BlockService>([] { return std::make_shared<BlockService>(); },
                                                                platform::PutOptions{.scope = platform::Registry::PersonScope});
}

QCoro::Task<std::optional<QString>> BlockService::blockAvatar(QString avatarId) {
    QPointer<BlockService> self(this);
    Json body = {{"avatarId", avatarId.toStdString()}};
    auto posting = ApiClient::post(QStringLiteral("/api/v1/blocks"), std::move(body), {}, Timeout);
    const auto response = co_await std::move(posting);
    if (response.status != 200) co_return std::nullopt;
    const Json decoded = parseJsonOrThrow(response.body);
    if (!decoded.is_object()) throw std::runtime_error("the block answer is not a JSON object");
    const QString blocked = json::text(decoded, "blocked");
    if (self && !blocked.isEmpty() && !_blocked.contains(blocked)) {
        _blocked.insert(blocked);
        emit blockedUserIdsChanged();
    }
    co_return blocked;
}

void BlockService::replaceHidden(const Json &answer) {
    QSet<QString> hidden;
    if (const Json *list = json::member(answer, "hidden"); list && list->is_array())
        for (const Json &id : *list) hidden.insert(json::text(&id));
    if (hidden == _blocked) return;
    _blocked = std::move(hidden);
    emit blockedUserIdsChanged();
}

QCoro::Task<QList<QVariantMap>> BlockService::blockedPeople() {
    QPointer<BlockService> self(this);
    auto asking = ApiClient::get(QStringLiteral("/api/v1/blocks"), ApiClient::Headers(), ListTimeout);
    const auto response = co_await std::move(asking);
    if (response.status != 200) throw std::runtime_error("blocks " + std::to_string(response.status));
    const Json decoded = parseJsonOrThrow(response.body);
    if (!decoded.is_object()) throw std::runtime_error("the blocks answer is not a JSON object");
    if (self) replaceHidden(decoded);
    QList<QVariantMap> people;
    if (const Json *list = json::member(decoded, "blocked"); list && list->is_array())
        for (const Json &person : *list) {
            if (!person.is_object()) continue;
            QVariantMap row;
            for (const auto &[key, value] : person.items())
                row.insert(QString::fromStdString(key), value.is_null() ? QVariant() : QVariant(json::text(&value)));
            people << row;
        }
    co_return people;
}

QCoro::Task<bool> BlockService::unblock(QString userId) {
    const QString path = QStringLiteral("/api/v1/blocks/") + QString::fromUtf8(QUrl::toPercentEncoding(userId));
    auto deleting = ApiClient::del(path);
    const auto response = co_await std::move(deleting);
    if (response.status != 200) co_return false;
    QPointer<BlockService> self(this);
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v1/blocks"), ApiClient::Headers(), ListTimeout);
        const auto refreshed = co_await std::move(asking);
        if (self && refreshed.status == 200) {
            const Json decoded = parseJsonOrThrow(refreshed.body);
            if (decoded.is_object()) replaceHidden(decoded);
        }
    } catch (const std::exception &) {
        // The hidden set stays as it was until the next refresh.
    }
    co_return true;
}

} // namespace qh
