#pragma once

namespace qh {

// The questionnaire controller, registered lazily by the application's bindings.
class PreferencesController {
public:
    PreferencesController() = default;
};

} // namespace qh
