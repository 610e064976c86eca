/*
 * Asks the registered home controller for its avatar without forcing a reload, and reduces the
 * answer to the id's text.
 */
#include "features/home/current_avatar_id.h"

#include <QDebug>
#include "features/home/home_controller.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

QCoro::Task<std::optional<QString>> currentAvatarIdOrNone(QString failLine) {
    std::optional<QString> id;
    auto home = platform::Registry::instance().tryFind<HomeController>();
    if (!home) co_return id;
    try {
        auto resolving = home->getCurrentAvatar(false);
        const std::optional<Json> avatar = co_await std::move(resolving);
        if (avatar) {
            const QString text = json::scalarText(*avatar, "id");
            // An empty id text stays none, so a caller that gets a value never gets empty text.
            if (!text.isEmpty()) id = text;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << failLine + QString::fromUtf8(e.what());
    }
    co_return id;
}

} // namespace qh
