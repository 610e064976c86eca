#pragma once
#include <QString>
#include <stdexcept>

namespace qh {

// Thrown when the computer has no speech recognition to dictate with.
class DictationUnavailable : public std::runtime_error {
public:
    // reason: why, in the person's words; the message then ends with it.
    explicit DictationUnavailable(const QString &reason = {})
        : std::runtime_error(reason.isEmpty() ? std::string("Speech recognition is not available on this device.")
                                              : "Speech recognition is not available on this device: " +
                                                    reason.toStdString() + '.') {}
};

// A dictation message in the bottom snackbar for three seconds (kind: "info", "error", ...).
void showDictationSnackbar(const QString &kind, const QString &title, const QString &text);

} // namespace qh
