#pragma once
#include "services/privacy/journal_privacy_service.h"

namespace qh::test {

// A screen lock this computer can ask for, which always lets the person in, for as long as it
// lives: the journal lock takes effect only where one exists.
struct PassingScreenLock {
    PassingScreenLock() {
        using Prompt = JournalPrivacyService::Prompt;
        JournalPrivacyService::setAuthenticator(
            {[] { return true; }, [](QString) -> QCoro::Task<Prompt> { co_return Prompt{true, std::nullopt}; }});
    }
    ~PassingScreenLock() { JournalPrivacyService::setAuthenticator({}); }
    PassingScreenLock(const PassingScreenLock &) = delete;
    PassingScreenLock &operator=(const PassingScreenLock &) = delete;
};

} // namespace qh::test
