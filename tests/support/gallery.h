#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>

namespace qh::test {

class QmlHarness;

// The source file of a test's QML page under tests/ (QH_SOURCE_DIR is set by ctest).
QString testQmlPage(const QString &folderUnderTests, const QString &file);

// Renders one gallery page in light and dark into <build>/gallery/<name>-{light,dark}.png with
// its own theme service; `prepare` runs on each loaded view before its frames are taken. Checks
// that the page loads cleanly and that the two brightnesses really draw differently.
void renderGalleryBoth(const QString &what, const QString &name, const QVariantMap &properties = {},
                       const std::function<void(QmlHarness &)> &prepare = {});

} // namespace qh::test
