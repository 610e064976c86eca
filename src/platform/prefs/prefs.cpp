#include "platform/prefs/prefs.h"

#include <QStandardPaths>

namespace qh::platform::prefs {

namespace {
std::unique_ptr<Prefs> &prefsSlot() {
    static std::unique_ptr<Prefs> store;
    return store;
}
} // namespace

Prefs::Prefs(const QString &path) : KeyValueStore(path, QStringLiteral("[prefs]")) {}

Prefs &Prefs::instance() {
    auto &store = prefsSlot();
    if (!store) store = std::make_unique<Prefs>(defaultPath());
    return *store;
}

void Prefs::resetInstance() { prefsSlot().reset(); }

QString Prefs::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/prefs.sqlite");
}

} // namespace qh::platform::prefs
