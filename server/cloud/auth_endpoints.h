#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The accounts of the server's cloud project for apps on other computers (/cloud/v1/auth/…):
// sign-in with a custom token or an e-mail and password, fresh ID tokens for a refresh token,
// and the account calls of a signed-in person. The same rules run here as in an app that keeps
// its accounts itself; the tokens are signed with the server's key. A refresh token is kept as
// a session of the accounts under its digest only, so revoking the person's tokens or deleting
// the account ends it.
class AuthEndpoints {
public:
    AuthEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
