#pragma once
#include <QByteArray>
#include <QString>
#include "fake_server.h"
#include "platform/json.h"

namespace qh::test {

// The product server and website as the agent reaches them, on one fake server: every
// endpoint the agent calls answers with a reply of the shape its caller relies on, and the
// model proxy streams scripted events. Scripts added later on the same FakeServer win.
//
//   FakeServer server;
//   ProductServerStandIn product(server);
//   product.modelReply(ModelEvents().text("Hi").done());
class ModelEvents {
public:
    ModelEvents &text(const QString &piece);
    ModelEvents &reasoning(const QString &piece);
    // arguments: a map, or JSON text in a string, or anything else the client must survive.
    ModelEvents &toolCall(const std::optional<QString> &id, const QString &name, const Json &arguments);
    ModelEvents &done(const Json &extra = Json::object());
    ModelEvents &error(const QString &message, const Json &failure = nullptr);
    ModelEvents &raw(QByteArrayView bytes);

    // The event-stream body, each event as "data: <json>" and a blank line.
    FakeStream stream() const { return _stream; }
    FakeStream &editStream() { return _stream; }

private:
    FakeStream _stream;
};

class ProductServerStandIn {
public:
    explicit ProductServerStandIn(FakeServer &server);

    // The next model calls answer with this stream (status 200).
    FakeRoute &modelReply(const ModelEvents &events);
    // The model route, to script statuses, retries and held streams directly.
    FakeRoute &modelRoute();

    static constexpr const char *InferencePath = "/api/agent/inference";

private:
    FakeServer &_server;
};

} // namespace qh::test
