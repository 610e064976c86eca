/*
 * Appends timestamped lines to a log file that is located on the first append and reopened for
 * each line after that.
 */
#include "kit/core/window_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include "platform/time/clock.h"
#include "platform/log/log_folder.h"

namespace qh {

WindowLog::WindowLog(QString folder) : _folder(std::move(folder)) {}

QString WindowLog::defaultFolder() {
    return platform::log::logFolder();
}

void WindowLog::append(const QString &line) {
    // The flag is set before the outcome is known, so a folder that cannot be made is not tried
    // again; _path then stays empty and later lines are dropped.
    if (!std::exchange(_lookedUp, true)) {
        const QString folder = _folder.isEmpty() ? defaultFolder() : _folder;
        if (!folder.isEmpty() && (_folder.isEmpty() ? platform::log::makeLogFolder() : QDir().mkpath(folder))) {
            const QString file = folder + QStringLiteral("/window.log");
            // A file that does not exist yet has size 0 and is left alone.
            if (QFileInfo(file).size() > TruncateAbove) QFile(file).resize(0);
            _path = file;
        }
    }
    if (!_path) return;
    QFile file(*_path);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(platform::now().micros() / 1000).toLocalTime();
    file.write((now.toString(Qt::ISODateWithMs) + u' ' + line + u'\n').toUtf8());
    file.flush();
}

} // namespace qh
