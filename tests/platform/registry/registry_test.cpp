/*
 * Checks the registry's rules for storing, building and removing shared instances, which are keyed
 * by type and optional tag. Entries are either put ready-made or registered with a factory that
 * runs on the first find; options make them permanent, re-creatable after removal, or bound to a
 * scope that is removed as a whole. Tracked writes its lifecycle into a Journal to show the order
 * of hooks, and drainEvents() is needed before any onReady can appear there.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include "platform/registry/registry.h"
#include "run_task.h"

using namespace qh::platform;

namespace {

// Records every hook it sees into a shared journal, so tests can check order across services.
struct Journal {
    std::vector<std::string> lines;
};

class Tracked : public RegistryLifecycle {
public:
    // Lines read "name:event", for example "a:made". The journal is held by reference and written
    // to even from the destructor, so it must outlive every Tracked.
    Tracked(Journal &journal, std::string name) : _journal(journal), _name(std::move(name)) { log("made"); }
    ~Tracked() override { log("destroyed"); }
    void onInit() override { log("init"); }
    void onReady() override { log("ready"); }
    void onClose() override { log("close"); }
    const std::string &name() const { return _name; }
private:
    void log(const char *what) { _journal.lines.push_back(_name + ":" + what); }
    Journal &_journal;
    std::string _name;
};

struct Plain {
    int value = 0;
};

class Controller : public QObject {};

} // namespace

TEST(Registry, PutFindAndTagsKeepInstancesApart) {
    Registry r;
    auto a = r.put(std::make_shared<Plain>(Plain{1}));
    auto b = r.put(std::make_shared<Plain>(Plain{2}), {.tag = "map_1"});
    EXPECT_EQ(r.find<Plain>().get(), a.get());
    EXPECT_EQ(r.find<Plain>("map_1").get(), b.get());
    // An absent key gives null from tryFind but throws from find, and a tag never falls back to
    // the untagged entry.
    EXPECT_EQ(r.tryFind<Plain>("map_2"), nullptr);
    EXPECT_FALSE(r.isRegistered<Plain>("map_2"));
    EXPECT_THROW(r.find<Plain>("map_2"), RegistryError);
    EXPECT_THROW(r.find<Controller>(), RegistryError);

    EXPECT_TRUE(r.remove<Plain>("map_1"));
    EXPECT_FALSE(r.isRegistered<Plain>("map_1"));
    EXPECT_EQ(r.find<Plain>()->value, 1) << "removing a tagged entry touched the untagged one";
}

TEST(Registry, PutOnARegisteredKeyKeepsTheExistingInstance) {
    Registry r;
    auto first = r.put(std::make_shared<Plain>(Plain{1}));
    // The caller gets the registered instance back, not the one it passed in, so code that puts
    // must go on with the returned pointer.
    auto second = r.put(std::make_shared<Plain>(Plain{2}));
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(r.find<Plain>()->value, 1);

    // A lazy entry that was never built takes the instance put for it.
    int built = 0;
    // The counter shows that the factory is never run once a ready instance has filled the entry.
    r.lazyPut<Controller>([&] { ++built; return std::make_shared<Controller>(); }, {.tag = "lazy"});
    auto given = std::make_shared<Controller>();
    EXPECT_EQ(r.put(given, {.tag = "lazy"}).get(), given.get());
    EXPECT_EQ(r.find<Controller>("lazy").get(), given.get());
    EXPECT_EQ(built, 0);
}

TEST(Registry, LazyEntryIsBuiltOnceOnFirstFind) {
    Registry r;
    int built = 0;
    r.lazyPut<Plain>([&] { ++built; return std::make_shared<Plain>(Plain{7}); });
    EXPECT_TRUE(r.isRegistered<Plain>());
    EXPECT_FALSE(r.isCreated<Plain>());
    EXPECT_EQ(built, 0);
    auto one = r.find<Plain>();
    auto two = r.find<Plain>();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(one.get(), two.get());
    EXPECT_TRUE(r.isCreated<Plain>());

    // A second lazyPut on the same key is ignored.
    r.lazyPut<Plain>([&] { ++built; return std::make_shared<Plain>(Plain{8}); });
    EXPECT_EQ(r.find<Plain>()->value, 7);
    EXPECT_EQ(built, 1);
}

TEST(Registry, LazyFactoryFailuresPropagateAndLeaveTheEntryUsable) {
    Registry r;
    bool fail = true;
    r.lazyPut<Plain>([&]() -> std::shared_ptr<Plain> {
        if (fail) throw std::runtime_error("no network");
        return std::make_shared<Plain>();
    });
    // The factory's own exception reaches the caller unchanged, and the entry must not be left
    // marked as built or as being built, because the next find tries again.
    EXPECT_THROW(r.find<Plain>(), std::runtime_error);
    fail = false;
    EXPECT_NE(r.find<Plain>(), nullptr);

    r.lazyPut<Plain>([] { return std::shared_ptr<Plain>(); }, {.tag = "null"});
    // A factory that returns null is an error, so a successful find never yields a null pointer.
    EXPECT_THROW(r.find<Plain>("null"), RegistryError);

    // The inner find runs while this entry is still being built. It throws, and the error passes
    // out through the factory to the outer find.
    r.lazyPut<Controller>([&] { r.find<Controller>(); return std::make_shared<Controller>(); });
    EXPECT_THROW(r.find<Controller>(), RegistryError) << "a factory asking for itself must fail, not recurse";
}

TEST(Registry, PermanentEntriesSurviveAPlainRemoveAndGoWithForce) {
    Registry r;
    r.put(std::make_shared<Plain>(), {.permanent = true});
    EXPECT_FALSE(r.remove<Plain>());
    EXPECT_TRUE(r.isRegistered<Plain>());
    // The empty braces stand for the untagged entry; force is the parameter after the tag.
    EXPECT_TRUE(r.remove<Plain>({}, /*force=*/true));
    EXPECT_FALSE(r.isRegistered<Plain>());
    EXPECT_FALSE(r.remove<Plain>({}, true)) << "removing what is not there reports false";
}

TEST(Registry, FenixEntryComesBackAfterRemoveUnlessForced) {
    Registry r;
    int built = 0;
    r.lazyPut<Plain>([&] { return std::make_shared<Plain>(Plain{++built}); }, {.fenix = true});
    // Held weakly so the test does not keep the instance alive itself; the expiry check below then
    // speaks for the registry alone.
    std::weak_ptr<Plain> first = r.find<Plain>();
    EXPECT_TRUE(r.remove<Plain>());
    EXPECT_TRUE(first.expired()) << "the registry kept the removed instance alive";
    EXPECT_TRUE(r.isRegistered<Plain>());
    EXPECT_FALSE(r.isCreated<Plain>());
    // The kept factory runs again on this find, so the counter goes from 1 to 2 and the value
    // shows a new instance.
    EXPECT_EQ(r.find<Plain>()->value, 2);

    // Force drops the factory together with the instance, so the tryFind below has nothing to
    // build from and built stays at 2.
    EXPECT_TRUE(r.remove<Plain>({}, true));
    EXPECT_FALSE(r.isRegistered<Plain>());
    EXPECT_EQ(r.tryFind<Plain>(), nullptr);
    EXPECT_EQ(built, 2);
}

TEST(Registry, HooksRunInOrder) {
    Registry r;
    Journal j;
    r.put(std::make_shared<Tracked>(j, "a"));
    r.lazyPut<Tracked>([&] { return std::make_shared<Tracked>(j, "b"); }, {.tag = "b"});
    EXPECT_EQ(j.lines, (std::vector<std::string>{"a:made", "a:init"})) << "onInit must run inside put; onReady later";
    // Only now is "b" made and initialised. Both ready calls wait for the event loop and then come
    // in the order of creation.
    r.find<Tracked>("b");
    qh::test::drainEvents();
    EXPECT_EQ(j.lines, (std::vector<std::string>{"a:made", "a:init", "b:made", "b:init", "a:ready", "b:ready"}));

    j.lines.clear();
    r.remove<Tracked>("b");
    EXPECT_EQ(j.lines, (std::vector<std::string>{"b:close", "b:destroyed"}));

    // Removed before the event loop came round: closed, and never told it is ready.
    j.lines.clear();
    r.put(std::make_shared<Tracked>(j, "c"), {.tag = "c"});
    // The pending ready call must neither fire for "c" nor keep it alive, so close and destruction
    // follow at once.
    r.remove<Tracked>("c");
    qh::test::drainEvents();
    EXPECT_EQ(j.lines, (std::vector<std::string>{"c:made", "c:init", "c:close", "c:destroyed"}));

    // A permanent entry refused by a plain remove is not closed.
    j.lines.clear();
    r.put(std::make_shared<Tracked>(j, "p"), {.tag = "p", .permanent = true});
    r.remove<Tracked>("p");
    EXPECT_EQ(j.lines, (std::vector<std::string>{"p:made", "p:init"}));
    // Lets the ready call of "p" happen first, so that the journal below holds only what clear()
    // causes.
    qh::test::drainEvents();
    j.lines.clear();
    // Takes permanent entries too, and closes each one just before it is destroyed, in the order
    // they were registered. It also empties the registry while the journal still exists: j is
    // declared after r and would be destroyed first.
    r.clear();
    EXPECT_EQ(j.lines, (std::vector<std::string>{"a:close", "a:destroyed", "p:close", "p:destroyed"}));
}

TEST(Registry, ScopesRemoveTheirNonPermanentEntries) {
    Registry r;
    r.lazyPut<Plain>([] { return std::make_shared<Plain>(); }, {.fenix = true});  // registered outside
    {
        // While the guard lives, new entries and first builds are assigned to "page:1"; after the
        // block they no longer are, which is why the "outside" controller stays.
        Registry::ScopeGuard scope(r, "page:1");
        r.put(std::make_shared<Controller>());
        r.put(std::make_shared<Plain>(), {.tag = "kept", .permanent = true});
        r.find<Plain>();  // first built inside the page: belongs to it
    }
    auto outside = r.put(std::make_shared<Controller>(), {.tag = "outside"});
    // Removing a scope that owns nothing must leave the other scopes' entries alone.
    r.removeScope("page:2");
    EXPECT_TRUE(r.isCreated<Controller>());
    r.removeScope("page:1");
    EXPECT_FALSE(r.isRegistered<Controller>());
    EXPECT_TRUE(r.isRegistered<Plain>("kept"));
    EXPECT_TRUE(r.isRegistered<Plain>()) << "a fenix entry keeps its factory";
    EXPECT_FALSE(r.isCreated<Plain>());
    EXPECT_EQ(r.find<Controller>("outside").get(), outside.get());
}

TEST(Registry, ObtainKeepsOneInstanceAndAFixedScopeOutlivesTheOpenPage) {
    Registry r;
    int made = 0;
    auto make = [&made] { ++made; return std::make_shared<Plain>(); };
    std::shared_ptr<Plain> person;
    {
        Registry::ScopeGuard page(r, "page:1");
        // Obtain finds the entry or makes and stores it. The scope given here takes precedence
        // over the guard's page scope, and the second call gets the stored instance without
        // running make.
        person = r.obtain<Plain>(make, {.scope = Registry::PersonScope});
        EXPECT_EQ(r.obtain<Plain>(make, {.scope = Registry::PersonScope}).get(), person.get());
    }
    EXPECT_EQ(made, 1);
    r.removeScope("page:1");
    EXPECT_TRUE(r.isCreated<Plain>()) << "put in the person's scope, not the page's";
    r.removeScope(Registry::PersonScope);
    EXPECT_FALSE(r.isRegistered<Plain>());
    // The local pointer still holds the old instance, so a new one cannot land at the same address
    // and the comparison is reliable.
    EXPECT_NE(r.obtain<Plain>(make).get(), person.get()) << "a fresh instance after the scope went";
    EXPECT_EQ(made, 2);
}

TEST(Registry, QObjectsAreKeptFromQmlAndNamedPlainly) {
    Registry r;
    auto c = r.put(std::make_shared<Controller>());
    // Without explicit C++ ownership, the QML engine may delete a parentless QObject it received
    // from a method call, although the registry still shares it.
    EXPECT_EQ(QQmlEngine::objectOwnership(c.get()), QQmlEngine::CppOwnership);
    // The name comes without its namespace, whether that is the unnamed one here or qh::platform
    // below.
    EXPECT_EQ(Registry::typeName<Controller>(), "Controller");
    EXPECT_EQ(Registry::typeName<qh::platform::RegistryError>(), "RegistryError");
}
