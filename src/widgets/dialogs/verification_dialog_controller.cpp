/*
 * Turns button presses into the dialog's outcome: a supplied callback takes over completely,
 * otherwise the modal is closed by id. That id has to be set through setModalId() before a default
 * press.
 */
#include "widgets/dialogs/verification_dialog_controller.h"

#include "platform/registry/navigator.h"

namespace qh {

VerificationDialogController::VerificationDialogController(Options options, QObject *parent)
    : QObject(parent), _o(std::move(options)) {}

void VerificationDialogController::primaryPressed() {
    // A given callback closes the dialog itself.
    if (_o.onPrimaryButtonPressed) return _o.onPrimaryButtonPressed();
    platform::Navigator::instance().modals().close(_modalId, true);
}

void VerificationDialogController::secondaryPressed() {
    if (_o.onSecondaryButtonPressed) return _o.onSecondaryButtonPressed();
    platform::Navigator::instance().modals().close(_modalId, false);
}

double VerificationDialogController::widthFor(double screenWidth) {
    // A width of 500 gives 425, while 600 already gives 400.
    return screenWidth < 600 ? 0.85 * screenWidth : 400;
}

} // namespace qh
