#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace qh::bench {

// This process's resident memory in KiB (VmRSS), -1 where it cannot be read.
inline qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace qh::bench
