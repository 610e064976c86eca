#pragma once
#include <QUrl>
#include <QVariantMap>

namespace qh {

class AppBottomSheet {
public:
    // Frames the content component with a grab bar in a sheet that cannot be dragged away;
    // returns at once.
    static void appDefaultBottomSheet(const QUrl &content, const QVariantMap &properties = {});
};

} // namespace qh
