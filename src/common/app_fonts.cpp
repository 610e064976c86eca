#include "common/app_fonts.h"

#include <QDebug>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace qh {

namespace {
// A font stored uncompressed is handed over where it lies in the library: given its path, the
// database would read the whole file into a heap copy, and read it again for each face drawn.
int registerFont(const QString &path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.size() > 0)
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
    return QFontDatabase::addApplicationFont(path);
}
} // namespace

QStringList AppFonts::files() {
    QStringList paths;
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) paths << dir.filePath(name);
    return paths;
}

bool AppFonts::loadApplicationFonts() {
    static bool loaded = false;
    static bool ok = true;
    if (loaded) return ok;
    loaded = true;
    for (const QString &path : files()) {
        if (registerFont(path) < 0) {
            qWarning().noquote() << "[fonts] could not load" << path;
            ok = false;
        }
    }
    return ok;
}

void AppFonts::useInterfaceFamily() {
    QFont base = QGuiApplication::font();
    base.setFamilies({interfaceFamily()});
    QGuiApplication::setFont(base);
}

} // namespace qh
