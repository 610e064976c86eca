/*
 * Shows a caller's QML component inside a common frame, as a full-width, full-height sheet that is
 * not dismissible. The sheet's own source is DefaultBottomSheet.qml; the content's URL and
 * properties are handed to it as two properties.
 */
#include "widgets/dialogs/app_bottom_sheet.h"

#include "platform/registry/navigator.h"

namespace qh {

void AppBottomSheet::appDefaultBottomSheet(const QUrl &content, const QVariantMap &properties) {
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    options.dismissible = false;
    options.style = {{QStringLiteral("fullWidth"), true}, {QStringLiteral("fullHeight"), true}};
    platform::Navigator::instance().showBottomSheet(
        QUrl(QStringLiteral("qrc:/Quarnhold/widgets/dialogs/DefaultBottomSheet.qml")),
        {{QStringLiteral("contentSource"), content}, {QStringLiteral("contentProperties"), properties}}, options);
}

} // namespace qh
