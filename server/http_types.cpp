#include "server/http_types.h"

#include "platform/cloud/cloud_error.h"
#include "server/event_stream.h"

namespace qh::server {

QByteArray Request::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

std::optional<Json> Request::jsonObject() const {
    if (body.isEmpty()) return std::nullopt;
    Json parsed = parseJson(body);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

Reply Reply::json(int status, const Json &body) {
    Reply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = dumpJson(body);
    return reply;
}

Reply Reply::detail(int status, const QString &text) { return json(status, Json{{"detail", toStd(text)}}); }

std::optional<Reply> Reply::storeRefusal(const std::exception &error, const QString &what) {
    const auto *refused = dynamic_cast<const platform::cloud::CloudException *>(&error);
    if (!refused || refused->service() != platform::cloud::CloudService::Database
        || refused->code() != platform::cloud::codes::InvalidArgument)
        return std::nullopt;
    return detail(400, what + QStringLiteral(": ") + refused->message().left(300));
}

Reply Reply::html(int status, QByteArray page) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = std::move(page);
    return reply;
}

Reply Reply::streamed(std::shared_ptr<EventStream> stream, QByteArray contentType) {
    Reply reply;
    reply.contentType = std::move(contentType);
    reply.stream = std::move(stream);
    return reply;
}

} // namespace qh::server
