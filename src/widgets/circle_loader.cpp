/*
 * Puts a progress dialog over the app through the shared navigator and returns without awaiting
 * it; the dialog is opened as non-dismissible.
 */
#include "widgets/circle_loader.h"

#include "platform/registry/navigator.h"

namespace qh {

void CircleLoader::showLoaderDialog() {
    platform::Modal options;
    options.dismissible = false;
    // The toolkit's default barrier: black at 54 %.
    options.style = {{QStringLiteral("barrierColor"), QStringLiteral("#8a000000")}};
    platform::Navigator::instance().showDialog(QUrl(QStringLiteral("qrc:/Quarnhold/widgets/dialogs/LoaderDialog.qml")), {},
                                               options);
}

} // namespace qh
