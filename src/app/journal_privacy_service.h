#pragma once

namespace qh {

// The journal lock and hidden-entries service, registered permanently at start-up.
class JournalPrivacyService {
public:
    JournalPrivacyService() = default;
};

} // namespace qh
