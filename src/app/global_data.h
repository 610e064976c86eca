#pragma once
#include <QString>
#include "platform/registry/registry.h"

namespace qh {

// Process-wide values the home screen keeps across the re-creation of its controller, held
// by the registry.
class GlobalData {
public:
    GlobalData() = delete;
    struct Values {
        // The home text field's draft; emptied at sign-out.
        QString homeDraftText;
    };
    static Values &values() { return platform::processState<Values>(); }
};

} // namespace qh
