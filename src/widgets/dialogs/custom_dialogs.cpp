/*
 * Opens a verification dialog and suspends until it closes, then passes on the closing value. The
 * texts and callbacks move into a heap-allocated controller, which the QML view receives as a
 * property and which is released after the wait.
 */
#include "widgets/dialogs/custom_dialogs.h"

#include <QPointer>
#include <QUrl>
#include "platform/registry/navigator.h"
#include "widgets/dialogs/verification_dialog_controller.h"

namespace qh {

QCoro::Task<QVariant> CustomDialogs::showVerificationDialog(platform::Navigator *context, QString title,
                                                            QString message, QString primaryButtonText,
                                                            QString secondaryButtonText,
                                                            std::function<void()> onPrimaryButtonPressed,
                                                            std::function<void()> onSecondaryButtonPressed) {
    platform::Navigator &nav = context ? *context : platform::Navigator::instance();
    VerificationDialogController::Options options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.primaryLabel = std::move(primaryButtonText);
    options.secondaryLabel = std::move(secondaryButtonText);
    options.onPrimaryButtonPressed = std::move(onPrimaryButtonPressed);
    options.onSecondaryButtonPressed = std::move(onSecondaryButtonPressed);
    // The wait can be long, so a QPointer tracks the controller: it turns null if the object is
    // destroyed meanwhile, and the cleanup below is then skipped.
    QPointer controller(new VerificationDialogController(std::move(options)));
    platform::Modal modal;
    modal.kind = platform::Modal::Kind::Dialog;
    modal.source = QUrl(QStringLiteral("qrc:/Quarnhold/widgets/dialogs/VerificationDialog.qml"));
    modal.properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller.data()));
    modal.dismissible = false;
    // In #AARRGGBB the alpha b3 is 179 of 255, a barrier of about 70 % black.
    modal.style.insert(QStringLiteral("barrierColor"), QStringLiteral("#b3000000"));
    // The task runs up to its first wait, so the new dialog is on top when it returns.
    QCoro::Task<QVariant> closed = nav.modals().open(std::move(modal));
    // Read the id before awaiting: during the wait another modal could be on top, and the buttons
    // would then close that one.
    controller->setModalId(nav.modals().topId());
    const QVariant result = co_await std::move(closed);
    if (controller) controller->deleteLater();
    co_return result;
}

} // namespace qh
