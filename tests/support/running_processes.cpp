/*
 * Reads the command lines under /proc one by one until one contains the marker.
 */
#include "running_processes.h"

#include <QDir>
#include <QFile>

namespace qh::test {

bool someProcessHas(const QByteArray &marker) {
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Arguments are separated by NUL bytes here, so a marker with a space matches only inside
        // one argument. A process that ended since the listing fails to open and is passed over.
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker)) return true;
    }
    return false;
}

} // namespace qh::test
