/*
 * Appends lines to a file that is opened anew for each line; one lock spans the length check, the
 * rotation and the write.
 */
#include "platform/log/log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qh::platform::log {

LogFile::LogFile(QString path, qint64 maxBytes) : _path(std::move(path)), _maxBytes(maxBytes) {}

bool LogFile::append(const QString &line) noexcept {
    try {
        QByteArray bytes = line.toUtf8();
        bytes.append('\n');
        QMutexLocker lock(&_mutex);
        rotateIfLong();
        return write(bytes);
    } catch (...) {
        return false;
    }
}

void LogFile::rotateIfLong() {
    const QFileInfo info(_path);
    // The limit is tested before the line is added: with 1000, a file of 1000 bytes still grows
    // and one of 1001 is rotated.
    if (!info.isFile() || info.size() <= _maxBytes) return;
    // A step that fails is skipped; the line is still written, if need be to the long file.
    const QString older = rotatedPath();
    // QFile::rename() does not overwrite, so the older file has to go first.
    QFile::remove(older);
    QFile::rename(_path, older);
}

bool LogFile::write(const QByteArray &bytes) {
    QFile file(_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!QDir().mkpath(QFileInfo(_path).absolutePath())) return false;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    }
    const bool written = file.write(bytes) == bytes.size();
    return file.flush() && written;
}

} // namespace qh::platform::log
