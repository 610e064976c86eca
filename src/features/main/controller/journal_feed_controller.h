#pragma once

namespace qh {

// The journal feed controller; removed from the registry at sign-out.
// Still to come: the whole feed controller and its engagement operations.
class JournalFeedController {
public:
    JournalFeedController() = default;
};

} // namespace qh
