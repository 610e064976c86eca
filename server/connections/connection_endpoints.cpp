/*
 * Registers fixed answers for the connection, mail and WhatsApp routes: the handlers ignore their
 * request and keep no state, and each route is added with a short reason beside its handler.
 */
#include "server/connections/connection_endpoints.h"

#include "platform/json.h"
#include "server/http_types.h"
#include "server/route_table.h"

namespace qh::server {

void ConnectionEndpoints::addRoutes(RouteTable &routes) {
    const QString noAccounts = QStringLiteral("this server links no outside accounts");
    // Listing succeeds with an empty array, so a caller can read it as it would a list with
    // entries in it.
    routes.add("GET", "/api/v1/connectors", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return Reply::json(Json{{"connectors", Json::array()}});
    }, noAccounts);
    routes.add("GET", "/api/v1/connectors/{id}/connect", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return Reply::detail(503, QStringLiteral("Linking outside accounts is not available on this computer."));
    }, noAccounts);
    // Since nothing can be linked, any id is an unknown one: removing answers 404, where
    // connecting above answers 503.
    routes.add("DELETE", "/api/v1/connectors/{id}", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return Reply::detail(404, QStringLiteral("No account is linked under that name."));
    }, noAccounts);

    const QString noMail = QStringLiteral("no mail service on this computer");
    // One handler serves all six mail routes. It is a coroutine lambda without captures; a
    // captured value would live in the lambda object, not in the coroutine, and would have to
    // outlast the running call.
    const auto mail = [](Request) -> QCoro::Task<Reply> {
        co_return Reply::detail(501, QStringLiteral("Email forwarding needs a mail service, which this computer does not run."));
    };
    routes.add("GET", "/api/v1/asks/email/status", Access::Person, mail, noMail);
    routes.add("POST", "/api/v1/asks/email/address", Access::Person, mail, noMail);
    routes.add("DELETE", "/api/v1/asks/email/address", Access::Person, mail, noMail);
    routes.add("POST", "/api/v1/asks/email/address/rotate", Access::Person, mail, noMail);
    routes.add("POST", "/api/v1/asks/email/allow-sender", Access::Person, mail, noMail);
    routes.add("POST", "/api/v1/asks/email/block-sender", Access::Person, mail, noMail);

    // Literal paths beat the hosted tools' {tool} route, so this one says why.
    const auto whatsapp = [](Request) -> QCoro::Task<Reply> {
        co_return Reply::detail(501, QStringLiteral("WhatsApp linking is not available on this computer."));
    };
    // The tool can be called under two prefixes, and both need the literal path.
    routes.add("POST", "/api/agent/tools/whatsapp_learn/execute", Access::Person, whatsapp, QStringLiteral("no WhatsApp service here"));
    routes.add("POST", "/api/agent/server-tools/whatsapp_learn/execute", Access::Person, whatsapp, QStringLiteral("no WhatsApp service here"));
}

} // namespace qh::server
