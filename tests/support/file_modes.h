#pragma once
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <sys/stat.h>

namespace qh::test {

// Sets the process's umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : _saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(_saved); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t _saved;
};

// The permission bits of path itself (a link is not followed); -1 when nothing is there.
inline int modeOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Every file and folder under root (links not entered), by path relative to root, with its
// permission bits; folders end with '/'.
inline QMap<QString, int> modesUnder(const QString &root) {
    QMap<QString, int> modes;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = path.mid(root.size() + 1) + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
        modes.insert(relative, modeOf(path));
    }
    return modes;
}

} // namespace qh::test
