/*
 * Tests the journal's privacy service: the lock over the journal, the prompts of the screen lock,
 * and the entries hidden one by one. FakeScreenLock replaces the system prompt through
 * setAuthenticator, and Notices collects what the service tells the person. The fixture's start
 * makes a service for a person and finishes its first pull, so most tests begin from a settled
 * state. Hidden ids and the lock setting live both in the local KvBox and in a cloud document, and
 * the time stamps of the two copies decide which one counts. Time away is measured by advancing
 * the fixture's clock.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/kv_box.h"
#include "services/privacy/journal_privacy_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using namespace std::chrono_literals;

namespace {

using Prompt = JournalPrivacyService::Prompt;

// A screen lock that answers each prompt as told, or holds it until released.
struct FakeScreenLock {
    // Read afresh at each question, so a test can change the support or the answer between two
    // prompts.
    bool supported = true;
    Prompt answer{true, std::nullopt};
    QStringList reasons;
    bool hold = false;
    // The prompt now suspended, if there is one; there is room for a single handle.
    std::optional<std::coroutine_handle<>> held;

    // The installed functions point at this object, so the destructor must take them out again
    // before it is gone.
    FakeScreenLock() {
        JournalPrivacyService::setAuthenticator({[this] { return supported; }, [this](QString reason) { return ask(reason); }});
    }
    ~FakeScreenLock() { JournalPrivacyService::setAuthenticator({}); }

    // An awaiter that goes straight on while hold is false, and otherwise parks the coroutine
    // until release.
    struct Wait {
        FakeScreenLock *lock;
        bool await_ready() const { return !lock->hold; }
        void await_suspend(std::coroutine_handle<> h) { lock->held = h; }
        void await_resume() const {}
    };
    QCoro::Task<Prompt> ask(QString reason) {
        // Noted before the wait, so a prompt still held open is already on the list.
        reasons << reason;
        Wait wait{this};
        co_await wait;
        // Read after the wait, so the answer in force at the release is the one given.
        co_return Prompt(answer);
    }
    void release() {
        // Clearing hold first lets a prompt started by the resumed code pass at once. The handle
        // is taken out of held before it is resumed, so it cannot be resumed twice.
        hold = false;
        if (auto h = std::exchange(held, std::nullopt)) h->resume();
    }
};

struct Notices {
    QList<std::pair<QString, bool>> seen;
    // Hears just what is emitted after this point; the flag in each pair is true for an error.
    explicit Notices(JournalPrivacyService &s) {
        QObject::connect(&s, &JournalPrivacyService::notice, [this](const QString &m, bool error) { seen.append({m, error}); });
    }
};

} // namespace

class JournalPrivacy : public SignedInCloudTest {
protected:
    JournalPrivacy() { signIn("u1"); }
    // A service for the signed-in person, its first pull done.
    std::unique_ptr<JournalPrivacyService> start(const QString &uid = "u1") {
        // userChanged must come before the pull, as it sets whose state is loaded. Waiting for the
        // pull keeps a late cloud answer from changing the state in the middle of a test.
        auto s = std::make_unique<JournalPrivacyService>();
        s->userChanged(uid);
        runTask(s->pull());
        return s;
    }
    CloudMap cloudCopy(const QString &uid = "u1") { return admin.read(JournalPrivacyService::documentPath(uid)).value_or(CloudMap()); }
    // A missing key gives an empty list, the same as a stored empty array.
    static QStringList idsAt(const CloudMap &doc, const char *key) {
        QStringList out;
        if (const auto *v = doc.find(QString::fromLatin1(key)))
            for (const auto &id : v->toArray()) out << id.toString();
        return out;
    }
};

// Without a screen lock the lock could only be passed with a notice: it veils nothing, though the
// account's setting stays on for when one is set up; what still asks says once why it cannot.
TEST_F(JournalPrivacy, ANewPersonIsLockedOnlyWhereTheComputerCanAskForTheScreenLock) {
    // No FakeScreenLock exists yet, so the service finds no screen lock to ask.
    auto s = start();
    Notices notices(*s);
    EXPECT_TRUE(s->lockEnabled()) << "the setting starts on";
    EXPECT_FALSE(s->lockInEffect());
    EXPECT_FALSE(s->contentLocked()) << "nothing here could open it again but a notice";
    EXPECT_TRUE(runTask(s->unlockForReading()));

    // The first reveal shows the notice; hiding again and the second reveal pass without another.
    EXPECT_TRUE(runTask(s->setRevealHidden(true)));
    EXPECT_TRUE(runTask(s->setRevealHidden(false)));
    EXPECT_TRUE(runTask(s->setRevealHidden(true)));
    ASSERT_EQ(notices.seen.size(), 1) << "the notice is shown once per run";
    EXPECT_EQ(notices.seen[0].first, "This device has no screen lock. Add a screen lock to protect your journal.");
    {
        // Makes a screen lock available just for this block; at its end the service is back to
        // having none.
        FakeScreenLock lock;
        EXPECT_TRUE(s->contentLocked()) << "once a screen lock is set up, the kept setting veils the journal";
    }

    EXPECT_TRUE(runTask(s->setLockEnabled(false))) << "switching off passes too, the notice already shown";
    EXPECT_FALSE(s->lockEnabled());
    // Switching on is refused without a screen lock, with an error notice, and the setting stays
    // off.
    EXPECT_FALSE(runTask(s->setLockEnabled(true)));
    EXPECT_EQ(notices.seen.last(), std::make_pair(QString("Set up a screen lock first."), true));
    EXPECT_FALSE(s->lockEnabled());
}

TEST_F(JournalPrivacy, ScreenLockPromptsAndTheirFailures) {
    FakeScreenLock lock;
    auto s = start();
    Notices notices(*s);
    // Switching off and switching on each prompt once, with a reason of their own.
    ASSERT_TRUE(runTask(s->setLockEnabled(false)));
    ASSERT_TRUE(runTask(s->setLockEnabled(true)));
    EXPECT_EQ(lock.reasons, (QStringList{"Confirm it is you to unlock your journal", "Confirm it is you to lock your journal"}));
    EXPECT_FALSE(s->contentLocked()) << "switching the lock on leaves the journal open";

    // Locks first, since the journal is still open after the switching above and there would be
    // nothing to unlock. The answer then fails without an error code, which is a plain refusal.
    s->lockNow();
    lock.answer = {false, std::nullopt};
    EXPECT_FALSE(runTask(s->unlockForReading()));
    EXPECT_TRUE(s->contentLocked());
    EXPECT_TRUE(notices.seen.isEmpty()) << "a plain refusal says nothing";

    struct Case {
        QString code;
        bool passes;
        QString notice;
        bool error;
    };
    // The first two codes mean the device has nothing to ask with, so the person passes with a
    // plain notice. LockedOut means the check itself failed: it refuses, with an error notice.
    for (const Case &c : {Case{"NotEnrolled", true, "Biometric unlock is unavailable on this device.", false},
                          Case{"PasscodeNotSet", true, "Biometric unlock is unavailable on this device.", false},
                          Case{"LockedOut", false, "Could not verify it is you.", true}}) {
        lock.answer = {false, c.code};
        notices.seen.clear();
        EXPECT_EQ(runTask(s->authenticate("Unlock your journal")), c.passes) << c.code.toStdString();
        ASSERT_EQ(notices.seen.size(), 1);
        EXPECT_EQ(notices.seen[0], std::make_pair(c.notice, c.error)) << c.code.toStdString();
    }

    // Only one prompt at a time.
    lock.answer = {true, std::nullopt};
    // The first prompt stays suspended in the fake. The second is refused at once and must not
    // reach the fake, where it would be held too and runTask would wait for it. After the release
    // the first still gets its true.
    lock.hold = true;
    auto first = s->authenticate("Unlock your journal");
    EXPECT_FALSE(runTask(s->authenticate("Reveal this entry")));
    lock.release();
    EXPECT_TRUE(runTask(std::move(first)));
}

TEST_F(JournalPrivacy, ThirtySecondsAwayLocksAgainAndHidesRevealedEntries) {
    FakeScreenLock lock;
    auto s = start();
    // Opens the journal and reveals the hidden entries, so that both have something to lose when
    // the lock returns.
    ASSERT_TRUE(runTask(s->unlockForReading()));
    ASSERT_TRUE(runTask(s->setRevealHidden(true)));

    s->didChangeAppLifecycleState(JournalPrivacyService::Lifecycle::Paused);
    clock->advance(29s);
    s->didChangeAppLifecycleState(JournalPrivacyService::Lifecycle::Resumed);
    EXPECT_FALSE(s->contentLocked()) << "29 s away";

    s->didChangeAppLifecycleState(JournalPrivacyService::Lifecycle::Paused);
    // Exactly 30 seconds are enough, while the 29 above were not.
    clock->advance(30s);
    s->didChangeAppLifecycleState(JournalPrivacyService::Lifecycle::Resumed);
    EXPECT_TRUE(s->contentLocked());
    EXPECT_FALSE(s->revealHidden());
}

// What the desktop reports: another window taking the focus is Inactive, a minimised window
// Hidden; Suspended never comes. The absence counts from its first state.
TEST_F(JournalPrivacy, TheDesktopsInactiveAndHiddenStatesCountAsAway) {
    FakeScreenLock lock;
    auto s = start();
    s->onInit();  // as the registry starts it: listening to the application's state
    // Lets the work begun by onInit finish before the states are reported.
    settle();
    ASSERT_TRUE(runTask(s->unlockForReading()));
    // Emits the application's own signal, so the service is reached through its connection and not
    // by a direct call as in the test before.
    const auto report = [](Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); };

    report(Qt::ApplicationInactive);
    clock->advance(5s);
    report(Qt::ApplicationActive);
    EXPECT_FALSE(s->contentLocked()) << "5 s in another window";

    report(Qt::ApplicationInactive);
    // 20 and 11 seconds make 31, though neither part reaches 30 alone. If the change to Hidden
    // started the count anew, the journal would still be open.
    clock->advance(20s);
    report(Qt::ApplicationHidden);
    clock->advance(11s);
    report(Qt::ApplicationActive);
    EXPECT_TRUE(s->contentLocked()) << "31 s away, minimised after 20";
}

TEST_F(JournalPrivacy, HiddenEntriesAreKeptHereAndInTheCloudAndLegacyOnesAreTakenOverOnce) {
    auto s = start();
    ASSERT_TRUE(runTask(s->setEntryHidden("e1", true)));
    EXPECT_TRUE(s->isEntryHidden(QString("e1")));
    EXPECT_FALSE(s->isEntryHidden(std::nullopt));
    // Lets the push to the cloud finish before the document is read.
    settle();
    const CloudMap pushed = cloudCopy();
    EXPECT_EQ(idsAt(pushed, "hiddenEntryIds"), QStringList{"e1"});
    // Hiding an entry also marks it as taken over, so the legacy list cannot hide it again after
    // it has been revealed.
    EXPECT_EQ(idsAt(pushed, "legacyAdoptedIds"), QStringList{"e1"});
    ASSERT_TRUE(pushed.find(QStringLiteral("lockEnabled")));
    EXPECT_TRUE(pushed.find(QStringLiteral("lockEnabled"))->toBool());
    EXPECT_TRUE(pushed.contains("updatedAt") && pushed.contains("updatedAtServer"));

    // The empty id is skipped and e1 is already known, so e2 is the one added.
    s->adoptLegacyHidden({"e2", "", "e1"});
    EXPECT_EQ(s->hiddenIds(), (QSet<QString>{"e1", "e2"}));
    // Reveals e2 and then offers it again as legacy: having been taken over once, it is not hidden
    // a second time.
    ASSERT_TRUE(runTask(s->setEntryHidden("e2", false)));
    s->adoptLegacyHidden({"e2"});
    EXPECT_FALSE(s->isEntryHidden(QString("e2"))) << "a revealed legacy entry stays visible";

    s->undoHide(QString("e1"));
    EXPECT_FALSE(s->isEntryHidden(QString("e1")));

    // A new service on this computer reads the same state back.
    ASSERT_TRUE(runTask(s->setEntryHidden("e3", true)));
    auto again = start();
    // e1 was undone and e2 revealed, so e3 is what remains of the saved state.
    EXPECT_EQ(again->hiddenIds(), QSet<QString>{"e3"});
}

TEST_F(JournalPrivacy, TheNewerCopyWinsWholeAndLegacyIdsAreAddedAfterIt) {
    auto &box = platform::prefs::KvBox::instance();
    // Differs from the local state in every field: the lock off, other hidden ids with a blank
    // among them, and the stamp as given.
    const auto cloudState = [](std::int64_t stamp) {
        return CloudMap{{"lockEnabled", false}, {"hiddenEntryIds", CloudArray{"a", "", "b"}}, {"legacyAdoptedIds", CloudArray{"a"}},
                        {"updatedAt", stamp}};
    };
    // Both persons start with a local stamp of 1000. The cloud copies get 500 for u1 and 2000 for
    // u2, one on each side of it.
    for (const QString uid : {"u1", "u2"}) {
        box.setInt(JournalPrivacyService::stampKey(uid), 1000);
        box.setStringList(JournalPrivacyService::hiddenKey(uid), {"local"});
    }
    admin.set(JournalPrivacyService::documentPath("u1"), cloudState(500));
    admin.set(JournalPrivacyService::documentPath("u2"), cloudState(2000));

    auto older = start("u1");
    EXPECT_EQ(older->hiddenIds(), QSet<QString>{"local"}) << "an older cloud copy is ignored";
    // Still on, although the cloud copy says false: nothing of the older copy is taken.
    EXPECT_TRUE(older->lockEnabled());

    // Does not use start, because the legacy id has to be handed over while the first pull is
    // still to finish.
    auto s = std::make_unique<JournalPrivacyService>();
    s->userChanged("u2");
    s->adoptLegacyHidden({"c"});
    ASSERT_TRUE(waitUntil([&] { return s->isEntryHidden(QString("c")); })) << "taken over once the first pull ended";
    EXPECT_FALSE(s->lockEnabled());
    // The newer copy replaces the list whole, so "local" is gone and the blank id is dropped. c is
    // there because it was added afterwards; added before, it would have been replaced too.
    EXPECT_EQ(s->hiddenIds(), (QSet<QString>{"a", "b", "c"}));
    // The merged list is written back to the local store as well, not just held in memory.
    EXPECT_EQ(box.getStringList(JournalPrivacyService::hiddenKey("u2")), (QStringList{"a", "b", "c"}));

    // u3 has neither a local nor a cloud state, so the defaults apply and nothing of u2 remains.
    s->userChanged("u3");
    EXPECT_TRUE(s->lockEnabled()) << "another person starts from their own state";
    EXPECT_TRUE(s->hiddenIds().isEmpty());
}
