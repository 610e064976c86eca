#pragma once
#include <QString>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/cloud/db/change_set_aside.h"

namespace qh {

namespace platform::cloud { class CloudDb; }

// Tells the person, once, when a chat, journal entry, song or recording they renamed or deleted
// here did not change because another computer changed it later: the later change stands.
class ChangesSetAsideNotice {
public:
    // Follows the app's database for the rest of the run; a second start does nothing.
    static void start();
    // Follows this database (tests).
    void follow(platform::cloud::CloudDb &db);

    // What to tell the person of one acknowledgement's set-aside changes; empty when none is
    // something they name or delete.
    static QString noticeFor(const std::vector<platform::cloud::ChangeSetAside> &setAside);

private:
    platform::Subscription _watch;
};

} // namespace qh
