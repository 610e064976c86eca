#pragma once
#include <QString>

namespace qh {

// Process-wide values the home screen keeps across the re-creation of its controller.
// Still to come: the journal draft kept in step with the journal's text field.
class GlobalData {
public:
    GlobalData() = delete;
    // The home text field's draft; emptied at sign-out.
    static inline QString homeDraftText;
};

} // namespace qh
