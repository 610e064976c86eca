#pragma once
#include <qcorotask.h>

namespace qh {

// What the avatar chat and the home hub await while they open: a read of the signed-in
// person's user document, which warms the cloud cache. One for the process.
class ChatDataManager {
public:
    static ChatDataManager &instance();

    // Never fails: a missing person does nothing, a failed read is logged.
    QCoro::Task<> initializeData();

private:
    ChatDataManager() = default;
};

} // namespace qh
