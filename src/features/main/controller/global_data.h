#pragma once
#include <QString>
#include "platform/registry/process_instance.h"

namespace qh {

// Process-wide values the home screen keeps across the re-creation of its controller, held
// by the registry.
// Still to come: the journal draft kept in step with the journal's text field.
class GlobalData {
public:
    GlobalData() = delete;
    struct Values {
        // The home text field's draft; emptied at sign-out.
        QString homeDraftText;
    };
    static Values &values() { return platform::processInstance<Values>(); }
};

} // namespace qh
