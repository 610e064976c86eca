#include "platform/prefs/kv_box.h"

#include <QFuture>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace qh::platform::prefs {

namespace {
std::unique_ptr<KvBox> &boxSlot() {
    static std::unique_ptr<KvBox> box;
    return box;
}
QFuture<KvBox *> &openingSlot() {
    static QFuture<KvBox *> opening;
    return opening;
}
// The box being opened in the background, if any, becomes the process-wide one.
void adoptOpening() {
    auto &opening = openingSlot();
    if (!opening.isValid()) return;
    std::unique_ptr<KvBox> opened(opening.result());
    opening = {};
    if (!boxSlot()) boxSlot() = std::move(opened);
}
} // namespace

KvBox::KvBox(const QString &path) : KeyValueStore(path, QStringLiteral("[kv-box]")) {}

KvBox &KvBox::instance() {
    adoptOpening();
    auto &box = boxSlot();
    if (!box) box = std::make_unique<KvBox>(defaultPath());
    return *box;
}

void KvBox::openInBackground() {
    if (boxSlot() || openingSlot().isValid()) return;
    openingSlot() = QtConcurrent::run([path = defaultPath()] { return new KvBox(path); });
}

void KvBox::resetInstance() {
    adoptOpening();
    boxSlot().reset();
}

QString KvBox::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kv_box.sqlite");
}

} // namespace qh::platform::prefs
