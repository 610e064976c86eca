/*
 * Holds the map of the one computer on show, where an empty map means that no page is open.
 */
#include "services/cloud/cloud_screen_launcher.h"
#include <QQmlEngine>

namespace qh {

CloudScreenLauncher &CloudScreenLauncher::instance() {
    static CloudScreenLauncher *one = new CloudScreenLauncher();
    return *one;
}

CloudScreenLauncher *CloudScreenLauncher::create(QQmlEngine *, QJSEngine *) {
    CloudScreenLauncher *one = &instance();
    QQmlEngine::setObjectOwnership(one, QQmlEngine::CppOwnership);
    return one;
}

void CloudScreenLauncher::open(const QVariantMap &computer) {
    if (computer.value(QStringLiteral("node")).toString().isEmpty()) return;
    // A new map each time: the page is made anew for it.
    _computer = {};
    // Listeners see shown turn false and then true, even when the computer already on show is
    // opened again.
    emit changed();
    _computer = computer;
    emit changed();
}

void CloudScreenLauncher::close() {
    if (_computer.isEmpty()) return;
    _computer = {};
    emit changed();
}

} // namespace qh
