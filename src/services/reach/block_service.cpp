#include "services/reach/block_service.h"

#include <QPointer>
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

} // namespace qh
