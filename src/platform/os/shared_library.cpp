/*
 * Wraps dlopen, dlsym and dladdr so that libraries are opened on demand. The constructor keeps the
 * first handle that opens, and lookups go through it until close(). The free functions find a
 * module's folder from an address inside a loaded library, then open the module through the same
 * class.
 */
#include "platform/os/shared_library.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <dlfcn.h>
#include <utility>

namespace qh::platform {

SharedLibrary::SharedLibrary(std::initializer_list<const char *> names) {
    QStringList tried;
    for (const char *name : names) {
        // Local: its names must not take the place of another library's in later lookups.
        _handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (_handle) {
            _name = QString::fromLocal8Bit(name);
            return;
        }
        // Read before the next dlopen, which would replace this candidate's message.
        const char *why = dlerror();
        tried.append(why ? QString::fromLocal8Bit(why) : QString::fromLocal8Bit(name));
    }
    _error = tried.isEmpty() ? QStringLiteral("no library named") : tried.join(QStringLiteral("; "));
}

void SharedLibrary::close() {
    // Clearing the handle makes a second close() do nothing and later lookups return null.
    if (_handle) dlclose(std::exchange(_handle, nullptr));
}

void *SharedLibrary::address(const char *name) {
    // Leaves _error as it was, so a failed open stays the reported reason.
    if (!_handle) return nullptr;
    dlerror();
    void *found = dlsym(_handle, name);
    if (!found) _error = QStringLiteral("%1 has no %2").arg(_name, QString::fromLatin1(name));
    return found;
}

void *symbolIfLoaded(const char *library, const char *symbol) {
    void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void *found = dlsym(handle, symbol);
    dlclose(handle);  // only drops the count NOLOAD took
    return found;
}

QString libraryFileOf(const void *address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

QString moduleBeside(const void *address, const char *file) {
    return QFileInfo(libraryFileOf(address)).absoluteDir().filePath(QString::fromLocal8Bit(file));
}

void *moduleEntryAddress(const void *address, const char *file, const char *entry, QString &why) {
    // Named, because the constructor reads this buffer through a bare pointer.
    const QByteArray path = moduleBeside(address, file).toLocal8Bit();
    // Kept for the process: the module's code and objects outlive whoever asked first.
    auto *module = new SharedLibrary({path.constData()});
    void *found = nullptr;
    // On success `why` keeps whatever the caller had in it.
    if (!module->resolve(found, entry)) why = module->error();
    return found;
}

} // namespace qh::platform
