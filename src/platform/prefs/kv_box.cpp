#include "platform/prefs/kv_box.h"

#include <QStandardPaths>

namespace qh::platform::prefs {

namespace {
std::unique_ptr<KvBox> &boxSlot() {
    static std::unique_ptr<KvBox> box;
    return box;
}
} // namespace

KvBox::KvBox(const QString &path) : KeyValueStore(path, QStringLiteral("[kv-box]")) {}

KvBox &KvBox::instance() {
    auto &box = boxSlot();
    if (!box) box = std::make_unique<KvBox>(defaultPath());
    return *box;
}

void KvBox::resetInstance() { boxSlot().reset(); }

QString KvBox::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kv_box.sqlite");
}

} // namespace qh::platform::prefs
