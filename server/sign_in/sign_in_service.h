#pragma once
#include <QObject>
#include <memory>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The four device sign-in calls and the page the person confirms a code on.
//
// start hands out a device code (ten minutes, authorised once); the app opens
// /cli-auth?code=… in the person's browser, where they sign in or create an account on this
// computer and allow the code; poll then hands out a custom token, the uid and a refresh
// token, once, and the code is gone. refresh trades a live refresh token for a fresh custom
// token; revoke ends it. Codes, CSRF tokens and refresh tokens are kept only as digests.
class SignInService : public QObject {
    Q_OBJECT
public:
    explicit SignInService(ServerContext &context, QObject *parent = nullptr);
    ~SignInService() override;

    void addRoutes(RouteTable &routes);
    // Opens the sign-in stores' connections now, at the start, rather than at the first sign-in,
    // when every slot of the database may be taken; a failure is logged and each store tries
    // again at its first use.
    void openStores();

    // Name of the cloud app instance whose auth checks the page's passwords, apart from the
    // app's own sign-in.
    static QString authAppName() { return QStringLiteral("[server] sign-in"); }

    struct Core;

private:
    ServerContext &_context;
    std::shared_ptr<Core> _core;
};

} // namespace qh::server
