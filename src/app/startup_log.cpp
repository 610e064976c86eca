#include "app/startup_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "platform/log/log_folder.h"

namespace qh {

QString StartupLog::baseFolder() {
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty()) return local;
    return qEnvironmentVariable("HOME");
}

QString StartupLog::path() {
    return platform::log::logPath(QStringLiteral("startup.log"));
}

void StartupLog::note(const QString &text) {
    try {
        const QString file = path();
        if (!platform::log::makeLogFolder()) return;
        QFile out(file);
        if (!out.open(QIODevice::Append | QIODevice::WriteOnly)) return;
        out.write((platform::text::isoLocal(platform::now()) + QStringLiteral("  ") + text + u'\n').toUtf8());
    } catch (...) {
        // A line that cannot be written is dropped.
    }
}

} // namespace qh
