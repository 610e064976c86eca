/*
 * Appends timestamped lines to one log file and opens it at the first write. Each write goes
 * through the same steps: make the folder, rotate by size, open for appending, write and flush.
 * Rotation closes the file, so the step after it opens a fresh one.
 */
#include "services/companion/companion_log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/os/owner_only.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "platform/log/log_folder.h"

namespace qh {

CompanionLog &CompanionLog::instance() { return platform::processInstance<CompanionLog>(); }

CompanionLog::CompanionLog(QString folder) : _folder(std::move(folder)) {}

CompanionLog::~CompanionLog() = default;

QString CompanionLog::path() const {
    const QString folder = _folder.isEmpty() ? platform::log::logFolder() : _folder;
    return folder + QStringLiteral("/companion.log");
}

bool CompanionLog::open() {
    if (_file) return true;
    const QString file = path();
    if (!platform::os::OwnerOnly::makeFolder(QFileInfo(file).absolutePath())) {
        // Later writes stop at this flag, so the folder is tried once.
        _off = true;
        return false;
    }
    _file = std::make_unique<QFile>(file);
    return true;
}

void CompanionLog::rotate() {
    const QString full = path();
    // Drops ".log", so "companion.log" rotates to "companion.1.log".
    const QString base = full.left(full.size() - 4);
    const auto numbered = [&](int n) { return base + u'.' + QString::number(n) + QStringLiteral(".log"); };
    _file->close();
    // The older file moves first: ".1" becomes ".2" before the full log takes ".1".
    for (int n : {2, 1}) {
        const QString target = numbered(n);
        const QString source = n == 1 ? full : numbered(1);
        if (QFile::exists(target)) QFile::remove(target);
        if (QFile::exists(source)) QFile::rename(source, target);
    }
}

void CompanionLog::write(const QString &text) {
    if (_off) return;
    try {
        if (!open()) return;
        // The size is checked before the line is added, so a file can pass the limit by one entry.
        if (QFileInfo fi(_file->fileName()); fi.exists() && fi.size() > RotateAbove) rotate();
        if (!_file->isOpen()) {
            // A failed open leaves logging on.
            if (!_file->open(QIODevice::WriteOnly | QIODevice::Append)) return;
            _file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        const QString line = platform::text::isoLocal(platform::now()) + u' ' + text + u'\n';
        _file->write(line.toUtf8());
        _file->flush();
    } catch (...) {
        // A failed line is dropped; the next one tries again.
    }
}

} // namespace qh
