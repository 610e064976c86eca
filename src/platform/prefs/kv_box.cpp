#include "platform/prefs/kv_box.h"

#include <QStandardPaths>

namespace qh::platform::prefs {

namespace {
std::unique_ptr<KvBox> &slot() {
    static std::unique_ptr<KvBox> box;
    return box;
}
} // namespace

KvBox::KvBox(const QString &path) : KeyValueStore(path, QStringLiteral("[kv-box]")) {}

KvBox &KvBox::instance() {
    auto &box = slot();
    if (!box) box = std::make_unique<KvBox>(defaultPath());
    return *box;
}

void KvBox::resetInstance() { slot().reset(); }

QString KvBox::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kv_box.sqlite");
}

} // namespace qh::platform::prefs
