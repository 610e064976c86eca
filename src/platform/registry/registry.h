#pragma once
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <vector>

class QObject;

namespace qh::platform {

// Raised by Registry::find when nothing is registered under the type and tag, and when a
// lazy factory asks for its own entry while building it.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Life-cycle hooks a registered service may implement. onInit runs right after the
// instance is created and stored (before find returns it), onReady once from the event
// loop after onInit, onClose when the entry is removed (before the registry drops it).
class RegistryLifecycle {
public:
    virtual ~RegistryLifecycle() = default;
    virtual void onInit() {}
    virtual void onReady() {}
    virtual void onClose() {}
};

struct PutOptions {
    QString tag = {};
    // Survives a plain remove; only a forced remove takes it.
    bool permanent = false;
    // Belongs to this scope whatever scope is open when it is put.
    QString scope = {};
};

struct LazyOptions {
    QString tag = {};
    // Re-creatable: a plain remove drops the instance but keeps the factory, so the next find
    // builds a new one and isRegistered stays true.
    bool fenix = false;
    bool permanent = false;
};

// Process-wide service registry keyed by exact type plus an optional tag. Holds any type
// through shared_ptr; a QObject it holds is marked C++-owned so QML never deletes it.
//
// Adding to a key that is already registered keeps the existing registration (put returns
// the instance already there), so running a set of bindings again adds only what is missing.
//
// Scopes: entries put or lazily registered while a scope is open, and lazy instances first
// created while one is open, belong to it; removeScope() removes the non-permanent ones. The
// navigator opens a page's scope while the page is built and removes it with the page.
class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    static Registry &instance();

    // The scope of what belongs to the signed-in person: sign-out removes it.
    static inline const QString PersonScope = QStringLiteral("person");

    // Registers an instance now (onInit runs before this returns). When the key is already
    // registered its instance is kept and returned; a lazy entry not built yet takes `object`.
    template <class T>
    std::shared_ptr<T> put(std::shared_ptr<T> object, const PutOptions &options = {}) {
        if (!object) throw RegistryError("put of " + typeName<T>().toStdString() + " with no instance");
        const Key k = key<T>(options.tag);
        Entry *e = entry(k);
        if (e && e->instance) return std::static_pointer_cast<T>(e->instance);
        if (!e) e = &insert(k, typeName<T>(), options.permanent, false);
        if (!options.scope.isEmpty()) e->scope = options.scope;
        store<T>(*e, object);
        started(k);
        return object;
    }

    // The registered instance, put there first when there is none: `make` builds it.
    template <class T, class Make>
    std::shared_ptr<T> obtain(Make make, const PutOptions &options = {}) {
        if (auto found = tryFind<T>(options.tag)) return found;
        return put<T>(make(), options);
    }
    template <class T>
    std::shared_ptr<T> obtain(const PutOptions &options = {}) {
        return obtain<T>([] { return std::make_shared<T>(); }, options);
    }

    // Registers a factory run on the first find.
    template <class T, class F>
    void lazyPut(F factory, const LazyOptions &options = {}) {
        if (isRegistered<T>(options.tag)) return;
        Entry &e = insert(key<T>(options.tag), typeName<T>(), options.permanent, options.fenix);
        e.factory = [factory = std::move(factory)](Entry &entry) {
            std::shared_ptr<T> made = factory();
            if (!made) throw RegistryError("lazy factory of " + entry.typeName.toStdString() + " made nothing");
            store<T>(entry, std::move(made));
        };
    }

    // The registered instance, building a lazy one first. Throws RegistryError when none is
    // registered; a failure of a lazy factory propagates.
    template <class T>
    std::shared_ptr<T> find(const QString &tag = {}) {
        if (auto found = tryFind<T>(tag)) return found;
        throw RegistryError(typeName<T>().toStdString() + (tag.isEmpty() ? "" : " (tag \"" + tag.toStdString() + "\")")
                            + " is not registered");
    }

    // As find, but nullptr when none is registered.
    template <class T>
    std::shared_ptr<T> tryFind(const QString &tag = {}) {
        return std::static_pointer_cast<T>(findKey(key<T>(tag)));
    }

    // True for every registration, built or lazy.
    template <class T>
    bool isRegistered(const QString &tag = {}) const { return constEntry(key<T>(tag)) != nullptr; }
    // True when an instance exists (a lazy entry that has not been built yet answers false).
    template <class T>
    bool isCreated(const QString &tag = {}) const {
        const Entry *e = constEntry(key<T>(tag));
        return e && e->instance;
    }

    // Removes the entry (running onClose). A permanent entry stays unless force is set. A
    // plain remove of a fenix entry drops only the instance and keeps the factory; a forced
    // one removes the registration too. False when nothing was removed.
    template <class T>
    bool remove(const QString &tag = {}, bool force = false) { return removeKey(key<T>(tag), force); }

    // Removes every entry, permanent ones included (tests, process end).
    void clear();

    // Entries registered or first created while the guard lives belong to `scope`.
    class ScopeGuard {
    public:
        ScopeGuard(Registry &registry, QString scope);
        ~ScopeGuard();
        ScopeGuard(const ScopeGuard &) = delete;
        ScopeGuard &operator=(const ScopeGuard &) = delete;
    private:
        Registry &_registry;
        QString _previous;
    };
    // Removes the non-permanent entries of a scope (fenix ones keep their factory).
    void removeScope(const QString &scope);

    // The unqualified class name, as log lines name a type ("HomeController").
    template <class T>
    static QString typeName() { return demangledName(typeid(T)); }

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator<(const Key &o) const { return type != o.type ? type < o.type : tag < o.tag; }
    };
    struct Entry {
        QString typeName;
        std::shared_ptr<void> instance;
        RegistryLifecycle *lifecycle = nullptr;
        std::function<void(Entry &)> factory;
        QString scope;
        bool permanent = false;
        bool fenix = false;
        bool building = false;
    };

    template <class T>
    static Key key(const QString &tag) { return Key{std::type_index(typeid(T)), tag}; }

    template <class T>
    static void store(Entry &e, std::shared_ptr<T> object) {
        if constexpr (std::is_base_of_v<QObject, T>) keepFromQml(object.get());
        if constexpr (std::is_base_of_v<RegistryLifecycle, T>) e.lifecycle = object.get();
        e.instance = std::move(object);
    }

    Entry &insert(const Key &key, const QString &typeName, bool permanent, bool fenix);
    Entry *entry(const Key &key);
    const Entry *constEntry(const Key &key) const;
    std::shared_ptr<void> findKey(const Key &key);
    void started(const Key &key);
    bool removeKey(const Key &key, bool force);
    static void keepFromQml(QObject *object);
    static QString demangledName(const std::type_info &type);

    std::map<Key, Entry> _entries;
    QString _scope;
};

} // namespace qh::platform
