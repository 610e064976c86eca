#pragma once
#include <QString>

namespace qh {

// The approval cards this computer puts to the person.
// Still to come: raising, deciding, settling and watching the cards, and belongsToThread.
class BrowserApprovalService {
public:
    BrowserApprovalService() = delete;

    // Whether two chat thread ids name the same thread: both trimmed, a leading "c_legacy_"
    // dropped (old threads were renamed with it); an empty first id matches nothing.
    static bool sameThread(const QString &a, const QString &b);
};

} // namespace qh
