#pragma once

namespace qh {

// The person's nicknames for devices, registered permanently at start-up.
// Still to come: the observable map from device key to nickname, and where the nicknames come from.
class NodeNicknames {
public:
    NodeNicknames() = default;
};

} // namespace qh
