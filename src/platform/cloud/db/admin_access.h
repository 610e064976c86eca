#pragma once

namespace qh::platform::cloud {

class CloudDb;
namespace detail { class DbCore; }

// The door the test handle uses to act as the server; not part of the app's API.
class AdminAccess {
public:
    static detail::DbCore &core(CloudDb &db);
};

} // namespace qh::platform::cloud
