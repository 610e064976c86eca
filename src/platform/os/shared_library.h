#pragma once

#include <QString>
#include <initializer_list>

namespace qh::platform {

// A shared library opened when a feature first needs it instead of at start, so that start-up
// neither loads nor relocates it. It stays open unless its owner closes it: what it gave stays
// valid until then.
class SharedLibrary {
public:
    // The first of `names` that opens (a bare name is searched as the loader searches; one with
    // a slash is that file). error() names what was tried when none opens.
    explicit SharedLibrary(std::initializer_list<const char *> names);
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    bool loaded() const { return _handle != nullptr; }
    // Drops the library (the loader unmaps it once nothing else holds it); every address it gave
    // is invalid from here on. For a library held only while a feature is in use.
    void close();
    // The library's (or its dependencies') symbol `name` into `into`; false and error() set
    // when the library did not open or lacks it.
    template <class F>
    bool resolve(F *&into, const char *name) {
        into = reinterpret_cast<F *>(address(name));
        return into != nullptr;
    }
    // Why the library or a symbol is missing; empty while nothing is.
    const QString &error() const { return _error; }

private:
    void *address(const char *name);

    void *_handle = nullptr;
    QString _name;
    QString _error;
};

// `symbol` of `library` if the process already loaded it, else null; never loads it.
void *symbolIfLoaded(const char *library, const char *symbol);

// The file of the loaded library that holds `address`, so that a module built beside it can be
// opened from the same folder; empty when no loaded library holds it.
QString libraryFileOf(const void *address);

// The path of the module `file` built beside the loaded library that holds `address`.
QString moduleBeside(const void *address, const char *file);

// The entry function `entry` of the module `file` built beside the loaded library that holds
// `address`; the module then stays open for the process. Null when the module does not open or
// lacks it, with `why` naming the reason.
void *moduleEntryAddress(const void *address, const char *file, const char *entry, QString &why);

template <class F>
F *moduleEntry(const void *address, const char *file, const char *entry, QString &why) {
    return reinterpret_cast<F *>(moduleEntryAddress(address, file, entry, why));
}

} // namespace qh::platform
