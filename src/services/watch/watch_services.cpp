#include "services/watch/watch_services.h"

#include "platform/channels/channel_exception.h"
#include "platform/channels/method_channel.h"

namespace qh {

WatchLinkService &WatchLinkService::instance() {
    static WatchLinkService service;
    return service;
}

WatchMusicBridge &WatchMusicBridge::instance() {
    static WatchMusicBridge bridge;
    return bridge;
}

QCoro::Task<std::optional<QString>> WatchFaceService::addFace() {
    try {
        const platform::channels::MethodChannel channel(QString::fromLatin1(Channel));
        QCoro::Task<QVariant> asking = channel.invokeMethod(QStringLiteral("addFace"));
        co_await std::move(asking);
        co_return std::nullopt;
    } catch (const platform::channels::ChannelException &e) {
        co_return e.message().isEmpty() ? CouldNotAdd : e.message();
    } catch (const std::exception &) {
        // No handler for the channel in this executable.
        co_return CouldNotAdd;
    }
}

} // namespace qh
