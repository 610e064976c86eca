#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include <qcorotask.h>

namespace qh::platform { class Navigator; }

namespace qh {

class CustomDialogs {
public:
    // A modal dialog (no close on an outside tap) with an icon, title, message and two
    // buttons; completes with the value it closes with: true, false or null.
    static QCoro::Task<QVariant> showVerificationDialog(platform::Navigator *context, QString title, QString message,
                                                        QString primaryButtonText, QString secondaryButtonText,
                                                        std::function<void()> onPrimaryButtonPressed = {},
                                                        std::function<void()> onSecondaryButtonPressed = {});
};

} // namespace qh
