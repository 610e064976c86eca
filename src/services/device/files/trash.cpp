#include "services/device/files/trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>
#include <cstdio>

#include "platform/time/clock.h"

namespace qh {

using namespace Qt::StringLiterals;

namespace {

bool trashHasEntry(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The .trashinfo is made first and exclusively: it reserves the name against another delete.
bool trashWriteInfo(const QString &infoPath, const QString &original, qint64 millis) {
    QFile file(infoPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const QString when = QDateTime::fromMSecsSinceEpoch(millis).toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    const QByteArray text = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") + "\nDeletionDate="
                            + when.toUtf8() + "\n";
    const bool ok = file.write(text) == text.size() && file.flush();
    file.close();
    if (!ok) file.remove();
    return ok;
}

} // namespace

QString Trash::folder() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString data = env.value(u"XDG_DATA_HOME"_s);
    if (!data.isEmpty() && QDir::isAbsolutePath(data)) return QDir::cleanPath(data + u"/Trash"_s);
    const QString home = env.value(u"HOME"_s);
    return home.isEmpty() ? QString() : QDir::cleanPath(home + u"/.local/share/Trash"_s);
}

QString Trash::_stampedName(const QString &name, qint64 millis) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    return base + u' ' + QString::number(millis) + extension;
}

bool Trash::move(const QString &path) {
    const QString trash = folder();
    if (trash.isEmpty()) return false;
    const QString files = trash + u"/files"_s;
    const QString info = trash + u"/info"_s;
    for (const QString &dir : {trash, files, info}) {
        if (QFileInfo(dir).isDir()) continue;
        if (!QDir().mkpath(dir)) return false;
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString original = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString name = QFileInfo(original).fileName();
    if (name.isEmpty()) return false;
    const qint64 millis = platform::now().micros() / 1000;

    QString chosen;
    for (int attempt = 0; attempt < 100 && chosen.isEmpty(); ++attempt) {
        QString candidate = attempt == 0 ? name : _stampedName(name, millis);
        if (attempt > 1) candidate = _stampedName(name, millis) + u'-' + QString::number(attempt);
        if (trashHasEntry(files + u'/' + candidate)) continue;
        if (trashWriteInfo(info + u'/' + candidate + u".trashinfo"_s, original, millis)) chosen = candidate;
    }
    if (chosen.isEmpty()) return false;
    // rename(2), not QFile::rename: that one falls back to copying across file systems.
    if (std::rename(QFile::encodeName(original).constData(), QFile::encodeName(files + u'/' + chosen).constData()) != 0) {
        QFile::remove(info + u'/' + chosen + u".trashinfo"_s);
        return false;
    }
    return !trashHasEntry(original);
}

} // namespace qh
