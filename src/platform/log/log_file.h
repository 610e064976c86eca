#pragma once
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace qh::platform::log {

// An own log file with one rotation: before a line is written, a file longer than `maxBytes`
// is renamed to "<path>.1" (replacing an older one) and a new file starts, so at most one older
// file remains. Missing parent folders are created on the way. Logging must never break the
// caller: nothing here throws, and a line that cannot be written is dropped. Lines are flushed
// as they are written. Safe to use from several threads.
class LogFile {
public:
    LogFile(QString path, qint64 maxBytes);
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Appends `line` and a line feed, UTF-8. False when the line was dropped.
    bool append(const QString &line) noexcept;

    const QString &path() const { return _path; }
    QString rotatedPath() const { return _path + QStringLiteral(".1"); }

private:
    bool write(const QByteArray &bytes);
    void rotateIfLong();

    QString _path;
    qint64 _maxBytes;
    QMutex _mutex;
};

} // namespace qh::platform::log
