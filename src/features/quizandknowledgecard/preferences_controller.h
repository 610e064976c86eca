#pragma once

namespace qh {

// The questionnaire controller, registered lazily by the application's bindings.
// Still to come: the whole preferences questionnaire controller.
class PreferencesController {
public:
    PreferencesController() = default;
};

} // namespace qh
