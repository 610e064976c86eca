#include "common/app_fonts.h"

#include <QDebug>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace qh {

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
        if (QFontDatabase::addApplicationFont(path) < 0) {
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
