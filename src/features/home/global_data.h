#pragma once
#include <QString>
#include "platform/registry/process_instance.h"

namespace qh {

// Process-wide values the home screen keeps across the re-creation of its controller, held
// by the registry.
class GlobalData {
public:
    GlobalData() = delete;
    struct Values {
        // The journal input's draft, carried from one home controller to the next; emptied
        // when the signed-in person leaves.
        QString journalDraftText;
    };
    static Values &values() { return platform::processInstance<Values>(); }
};

} // namespace qh
