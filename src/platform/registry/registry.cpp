/*
 * Keeps one map entry per type and tag, holding an instance, a factory that builds it on first
 * lookup, or both. Lookups go through findKey, which builds if needed and has started run the
 * start-up hooks; single, scoped and full removals all end in removeKey, which runs onClose.
 * Factories and hooks may call back into the registry, so entries are looked up again, or keys
 * copied first, around such calls.
 */
#include "platform/registry/registry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <cxxabi.h>

namespace qh::platform {

Registry::Registry() = default;

Registry::~Registry() { clear(); }

Registry &Registry::instance() {
    // Never destroyed: services may still be reached while static objects go away at exit.
    static Registry *registry = new Registry;
    return *registry;
}

// Callers first check that the key is absent. The reference stays valid while other keys are
// inserted, as std::map nodes do not move.
Registry::Entry &Registry::insert(const Key &key, const QString &typeName, bool permanent, bool fenix) {
    Entry &e = _entries[key];
    e.typeName = typeName;
    e.permanent = permanent;
    e.fenix = fenix;
    e.scope = _scope;
    return e;
}

Registry::Entry *Registry::entry(const Key &key) {
    auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : &it->second;
}

const Registry::Entry *Registry::constEntry(const Key &key) const {
    auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : &it->second;
}

std::shared_ptr<void> Registry::findKey(const Key &key) {
    Entry *e = entry(key);
    if (!e) return nullptr;
    if (e->instance) return e->instance;
    if (!e->factory) return nullptr;
    if (e->building) throw RegistryError("lazy factory of " + e->typeName.toStdString() + " asked for itself");
    e->building = true;
    try {
        e->factory(*e);
    } catch (...) {
        // Cleared so that a later find can run the factory again instead of reporting recursion.
        if (Entry *again = entry(key)) again->building = false;
        throw;
    }
    // The factory may have registered or removed entries; look ours up again.
    e = entry(key);
    if (!e) return nullptr;
    e->building = false;
    // A lazy entry registered outside any scope joins the one open at its first build; an entry
    // with a scope keeps it.
    if (e->scope.isEmpty()) e->scope = _scope;
    std::shared_ptr<void> made = e->instance;
    started(key);
    return made;
}

void Registry::started(const Key &key) {
    Entry *e = entry(key);
    if (!e || !e->lifecycle) return;
    RegistryLifecycle *lifecycle = e->lifecycle;
    // The raw lifecycle pointer is good only while the instance lives; the weak pointer lets the
    // queued call check that without prolonging its life.
    std::weak_ptr<void> alive = e->instance;
    lifecycle->onInit();
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [alive, lifecycle] {
        // Removed before the event loop came round: no onReady for a closed service.
        if (auto held = alive.lock()) lifecycle->onReady();
    }, Qt::QueuedConnection);
}

bool Registry::removeKey(const Key &key, bool force) {
    auto it = _entries.find(key);
    if (it == _entries.end()) return false;
    Entry &e = it->second;
    if (e.permanent && !force) {
        qDebug().noquote() << "[Registry]" << e.typeName << "is permanent; only a forced remove deletes it";
        return false;
    }
    // Held locally so the object outlives its entry: onClose runs on a live object the registry
    // has already let go of.
    std::shared_ptr<void> instance = std::move(e.instance);
    RegistryLifecycle *lifecycle = e.lifecycle;
    e.lifecycle = nullptr;
    if (e.fenix && !force) {
        // The factory stays, and the next build takes whichever scope is open then.
        e.scope.clear();
    } else {
        _entries.erase(it);
    }
    if (instance && lifecycle) lifecycle->onClose();
    return true;
}

void Registry::clear() {
    // onClose hooks may register again; a few rounds settle it.
    for (int round = 0; round < 8 && !_entries.empty(); ++round) {
        std::vector<Key> keys;
        for (const auto &[k, e] : _entries) keys.push_back(k);
        for (const Key &k : keys) removeKey(k, true);
    }
}

Registry::ScopeGuard::ScopeGuard(Registry &registry, QString scope) : _registry(registry), _previous(registry._scope) {
    registry._scope = std::move(scope);
}

Registry::ScopeGuard::~ScopeGuard() { _registry._scope = _previous; }

void Registry::removeScope(const QString &scope) {
    if (scope.isEmpty()) return;
    std::vector<Key> keys;
    for (const auto &[k, e] : _entries) {
        if (e.scope == scope && !e.permanent) keys.push_back(k);
    }
    for (const Key &k : keys) removeKey(k, false);
}

void Registry::keepFromQml(QObject *object) {
    if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}

QString Registry::demangledName(const std::type_info &type) {
    int status = 0;
    char *raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && raw ? raw : type.name());
    std::free(raw);
    // Searching back from the first '<' skips colons inside template arguments: in "a::Box<b::C>"
    // the '<' is at 6 and the last "::" before it at 1, giving "Box<b::C>".
    const qsizetype templ = name.indexOf(u'<');
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"), templ < 0 ? -1 : templ);
    return colon < 0 ? name : name.mid(colon + 2);
}

} // namespace qh::platform
