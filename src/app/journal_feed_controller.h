#pragma once

namespace qh {

// The journal feed controller; removed from the registry at sign-out.
class JournalFeedController {
public:
    JournalFeedController() = default;
};

} // namespace qh
