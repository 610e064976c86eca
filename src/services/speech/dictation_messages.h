#pragma once
#include <QString>
#include <stdexcept>

namespace qh {

// Thrown when the computer has no speech recognition to dictate with.
class DictationUnavailable : public std::runtime_error {
public:
    DictationUnavailable() : std::runtime_error("Speech recognition is not available on this device") {}
};

// A dictation message in the bottom snackbar for three seconds (kind: "info", "error", ...).
void showDictationSnackbar(const QString &kind, const QString &title, const QString &text);

} // namespace qh
