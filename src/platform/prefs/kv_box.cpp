/*
 * Offers one shared key-value store, kept in kv_box.sqlite in the app's data folder; getting,
 * opening and resetting it all go through the same slot.
 */
#include "platform/prefs/kv_box.h"

#include <QStandardPaths>

#include "platform/prefs/store_slot.h"

namespace qh::platform::prefs {

namespace {
// Created at the first call, with the path function instead of a path.
StoreSlot<KvBox> &boxSlot() {
    static StoreSlot<KvBox> slot(&KvBox::defaultPath);
    return slot;
}
} // namespace

KvBox::KvBox(const QString &path) : KeyValueStore(path, QStringLiteral("[kv-box]")) {}

KvBox &KvBox::instance() { return boxSlot().instance(); }

void KvBox::openInBackground() { boxSlot().openInBackground(); }

void KvBox::resetInstance() { boxSlot().reset(); }

QString KvBox::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kv_box.sqlite");
}

} // namespace qh::platform::prefs
