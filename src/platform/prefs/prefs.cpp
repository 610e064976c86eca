/*
 * Ties the preference store to a single StoreSlot, so that first use, opening ahead and reset all
 * act on the same instance.
 */
#include "platform/prefs/prefs.h"

#include <QStandardPaths>

#include "platform/prefs/kv_box.h"
#include "platform/prefs/open_ahead.h"
#include "platform/prefs/store_slot.h"

namespace qh::platform::prefs {

namespace {
StoreSlot<Prefs> &prefsSlot() {
    // The slot keeps the path function rather than a path, so the folder is looked up afresh at
    // each opening.
    static StoreSlot<Prefs> slot(&Prefs::defaultPath);
    return slot;
}
} // namespace

Prefs::Prefs(const QString &path) : KeyValueStore(path, QStringLiteral("[prefs]")) {}

Prefs &Prefs::instance() { return prefsSlot().instance(); }

void openStoresInBackground() {
    KvBox::openInBackground();
    prefsSlot().openInBackground();
}

void Prefs::resetInstance() { prefsSlot().reset(); }

QString Prefs::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/prefs.sqlite");
}

} // namespace qh::platform::prefs
