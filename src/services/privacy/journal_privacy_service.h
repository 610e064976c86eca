#pragma once

namespace qh {

// The journal lock and hidden-entries service, registered permanently at start-up.
// Still to come: the journal lock, hidden entries and re-locking on return.
class JournalPrivacyService {
public:
    JournalPrivacyService() = default;
};

} // namespace qh
