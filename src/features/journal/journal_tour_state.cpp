/*
 * Runs the journal's first-run tour as a small state machine over the step name: composer, send,
 * card, then empty again. After the first frame a coroutine passes the avatar gate and looks for
 * existing entries in memory, in the local prefs and in the cloud; the first step starts when none
 * turn up and the tour host is ready and uncovered. Each tap handler acts only in its own step,
 * and clock delays bring on the second and third. Code that resumes after a wait checks a QPointer
 * before it touches members. The dismiss action sits in a process-wide slot held by the newest
 * instance.
 */
#include "features/journal/journal_tour_state.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/home/home_controller.h"
#include "features/journal/journal_entry_list_state.h"
#include "features/journal/journal_view_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "services/recordings/teleprompter_store.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/presence/avatar_gate.h"
#include "services/activity/user_activity_service.h"

namespace qh {

namespace {

void tourLog(const QString &line) { qDebug().noquote() << "[JournalView]" << line; }

// The process-wide slot of the journal screen's dismiss action, with the screen that owns it.
struct DismissSlot {
    std::function<void()> action;
    // Weak, so the slot does not keep a screen's token alive; the destructor compares it with its
    // own token.
    std::weak_ptr<int> owner;
};
DismissSlot &slot() { return platform::processInstance<DismissSlot>(); }

// One filled list of the three is enough.
bool hasEntriesInMemory(const HomeController &home) {
    return !home.entries().isEmpty() || !home.filteredEntries().isEmpty() || !home.allEntryMaps().isEmpty();
}

QCoro::Task<> wait(std::chrono::milliseconds delay) {
    auto sleeping = platform::Clock::current().sleep(delay);
    co_await std::move(sleeping);
}

} // namespace

// Hands out the slot itself, so it can be replaced by assignment. It is empty while no screen has
// published an action, and calling an empty std::function throws, so test it first.
std::function<void()> &JournalTourState::dismissSlot() { return slot().action; }

JournalTourState::JournalTourState(QObject *parent) : QObject(parent), _slotToken(std::make_shared<int>(0)) {
    // The newest journal screen's action replaces any earlier one.
    slot().action = [self = QPointer(this)] {
        // The QPointer turns a call into nothing if the screen has gone.
        if (self) self->_dismissTour();
    };
    slot().owner = _slotToken;
}

JournalTourState::~JournalTourState() {
    // Clears the slot only if this screen still owns it. When screen B is built while screen A
    // lives, B's token is in the slot, so A's destructor leaves B's action in place.
    if (slot().owner.lock() == _slotToken) slot() = DismissSlot{};
}

QObject *JournalTourState::view() const { return _view.data(); }
void JournalTourState::setView(QObject *view) {
    // An object of another type casts to null, which counts as no view: the send step then ends
    // the tour without sending.
    _view = qobject_cast<JournalViewState *>(view);
    emit changed();
}
QObject *JournalTourState::entries() const { return _entries.data(); }
void JournalTourState::setEntries(QObject *entries) {
    _entries = qobject_cast<JournalEntryListState *>(entries);
    emit changed();
}

// Turning false keeps the remembered page id; turning true again takes the page on top at that
// time.
void JournalTourState::setHostReady(bool ready) {
    if (ready == _hostReady) return;
    _hostReady = ready;
    // The host is built on the screen's own page, which is on top at that moment.
    if (ready)
        if (const platform::Page *top = platform::Navigator::instance().top()) _pageId = top->id;
    emit changed();
}

QString JournalTourState::description() const {
    if (_step == QLatin1String("composer")) return ComposerTip;
    if (_step == QLatin1String("send")) return SendTip;
    if (_step == QLatin1String("card")) return CardTip;
    return {};
}

// The raw pointer owns nothing, so it is fetched anew for each use and not held across a co_await.
// It is null while no controller is registered.
HomeController *JournalTourState::home() const { return platform::Registry::instance().tryFind<HomeController>().get(); }

bool JournalTourState::covered() const {
    const platform::Navigator &nav = platform::Navigator::instance();
    // An open modal covers the journal even when no page id is known, so this test comes before
    // the page test.
    if (const_cast<platform::Navigator &>(nav).modals().count() > 0) return true;
    if (!_pageId) return false;  // no route: nothing can cover it
    // With a known page, an empty navigator counts as covered too.
    return !nav.top() || nav.top()->id != *_pageId;
}

void JournalTourState::startTour(const QString &step) {
    static const QHash<QString, QString> records{{QStringLiteral("composer"), QStringLiteral("journal_input_showcase")},
                                                 {QStringLiteral("send"), QStringLiteral("journal_send_button_showcase")},
                                                 {QStringLiteral("card"), QStringLiteral("journal_entry_card_showcase")}};
    // An unknown step name returns before the running step is touched. The table also holds the
    // name each step is recorded under.
    if (!records.contains(step)) return;
    _step = step;
    emit changed();
    UserActivityService::trackFeatureDiscovered(records.value(step));
}

void JournalTourState::_dismissTour() {
    // Calling it without a tour is harmless and emits nothing, so the slot's action may run at any
    // time.
    if (_step.isEmpty()) return;
    _step.clear();
    emit changed();
}

void JournalTourState::afterFirstFrame() {
    platform::fireAndForget(_startupChain(), QStringLiteral("[JournalView] first run"));
}

QCoro::Task<> JournalTourState::_startupChain() {
    QPointer<JournalTourState> self(this);
    auto gating = AvatarGate::ensureAvatar();
    const bool passed = co_await std::move(gating);
    // The screen may have closed while the gate was waiting.
    if (!self) co_return;
    if (!passed) {
        tourLog(QStringLiteral("No avatar: the first-run checks wait for one"));
        co_return;
    }
    _avatarGatePassed = true;
    emit changed();
    // Having this object as context cancels the timer if the screen is destroyed within the three
    // seconds. The check runs whatever the tour does, as the tour check below starts without
    // waiting for it.
    QTimer::singleShot(std::chrono::seconds(3), this, [] {
        platform::fireAndForget(PendingTakePrompt::check(), QStringLiteral("[JournalView] pending take"));
    });
    auto checking = _checkAndShowInputShowcase();
    co_await std::move(checking);
}

QCoro::Task<bool> JournalTourState::_checkAndShowInputShowcase() {
    QPointer<JournalTourState> self(this);
    if (_tourCheckDone) {
        tourLog(QStringLiteral("[Showcase] Already checked on this screen"));
        co_return false;
    }
    // Set before the first co_await, so a second call made during the waits returns early. It
    // stays set when nobody is signed in or entries exist, and is cleared when the journal is
    // covered or the host never gets ready.
    _tourCheckDone = true;
    if (SignedInUser::uid().isEmpty()) {
        tourLog(QStringLiteral("[Showcase] Nobody is signed in"));
        co_return false;
    }
    if (HomeController *h = home()) {
        tourLog(QStringLiteral("[Showcase] entries loaded %1, filtered %2, stored %3")
                    .arg(h->entries().size())
                    .arg(h->filteredEntries().size())
                    .arg(h->allEntryMaps().size()));
        // Entries in memory settle the question without reading the prefs or the cloud.
        if (hasEntriesInMemory(*h)) co_return false;
    }
    auto looking = _userHasExistingJournalEntriesFast();
    const bool existing = co_await std::move(looking);
    if (!self || existing) co_return false;

    // The waits are 600, 500 and 500 ms, so the host is looked at about 600, 1100 and 1600 ms
    // after the entry check.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        auto waiting = wait(attempt == 0 ? FirstAttemptDelay : LaterAttemptDelay);
        co_await std::move(waiting);
        if (!self) {
            tourLog(QStringLiteral("[Showcase] The journal went away"));
            co_return false;
        }
        // Asked again after each wait, because entries may finish loading meanwhile and the tour
        // is for an empty journal.
        if (HomeController *h = home(); h && !h->entries().isEmpty()) {
            tourLog(QStringLiteral("[Showcase] Entries arrived during the wait"));
            co_return false;
        }
        if (_hostReady) {
            if (covered()) {
                // The next journal screen checks again.
                _tourCheckDone = false;
                tourLog(QStringLiteral("[Showcase] The journal is covered"));
                co_return false;
            }
            startTour(QStringLiteral("composer"));
            tourLog(QStringLiteral("[Showcase] Composer step started on attempt %1").arg(attempt));
            co_return true;
        }
        tourLog(QStringLiteral("[Showcase] Host not ready on attempt %1").arg(attempt));
    }
    _tourCheckDone = false;
    tourLog(QStringLiteral("[Showcase] Failed to bind host context after 3 attempts"));
    co_return false;
}

// Goes from the cheapest source to the dearest and stops at the first that shows an entry.
// Failures read as no entry: a broken local copy leads on to the cloud, and a cloud error, a
// missing uid or a missing database gives false.
QCoro::Task<bool> JournalTourState::_userHasExistingJournalEntriesFast() {
    if (HomeController *h = home(); h && hasEntriesInMemory(*h)) co_return true;
    try {
        const std::optional<QString> cached = platform::prefs::Prefs::instance().getString(QStringLiteral("entries"));
        if (cached) {
            // Malformed text gives a null document, which is not an array, so it counts as no
            // local entries.
            const QJsonDocument doc = QJsonDocument::fromJson(cached->toUtf8());
            if (doc.isArray() && !doc.array().isEmpty()) co_return true;
        }
    } catch (const std::exception &e) {
        tourLog(QStringLiteral("[Showcase] Reading the local journal failed: ") + QString::fromUtf8(e.what()));
    }
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return false;
    bool found = false;
    try {
        const platform::cloud::DocumentReference user = db->collection(QStringLiteral("users")).doc(uid);
        // Fetches at most one document, which counts only if its "entries" field is a non-empty
        // array.
        auto querying = user.collection(QStringLiteral("journal_entries")).limit(1).get();
        const platform::cloud::QuerySnapshot days = co_await std::move(querying);
        if (!days.empty()) {
            const platform::cloud::CloudValue *list = days.docs().front().data().find(QStringLiteral("entries"));
            found = list && list->isArray() && !list->toArray().empty();
        }
        if (!found) {
            // The device's copy only: a person never seen here reads as none.
            auto reading = user.get(platform::cloud::Source::Cache);
            const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
            if (doc.exists()) {
                const platform::cloud::CloudValue *count = doc.data().find(QStringLiteral("journal_entry_total_count"));
                const platform::cloud::CloudValue *legacy = doc.data().find(QStringLiteral("journal_entry"));
                // The type is tested before toInt(), so a count stored as another type is ignored.
                // Either field suffices: a count of 0 beside a legacy array of two items still
                // gives true.
                found = (count && count->type() == platform::cloud::CloudValue::Type::Integer && count->toInt() > 0) ||
                        (legacy && legacy->isArray() && !legacy->toArray().empty());
            }
        }
    } catch (const std::exception &e) {
        tourLog(QStringLiteral("[Showcase] Cloud check failed: ") + QString::fromUtf8(e.what()));
        found = false;
    }
    co_return found;
}

void JournalTourState::composerTapped() {
    // The step stays "composer" until the delayed startTour() below replaces it 300 ms later.
    if (_step != QLatin1String("composer")) return;
    if (HomeController *h = home()) {
        h->setJournalText(SampleEntry);
        h->update();
    }
    QPointer<JournalTourState> self(this);
    platform::Clock::current().singleShot(SendStepDelay, [self] {
        if (!self) return;
        // startTour() does not ask for the host itself, so it is tested here, after the delay,
        // when the host may have gone.
        if (!self->_hostReady) {
            tourLog(QStringLiteral("[Showcase] No tour host for the send button"));
            return;
        }
        self->startTour(QStringLiteral("send"));
    });
}

void JournalTourState::sendTapped() {
    if (_step != QLatin1String("send")) return;
    platform::fireAndForget(_sendSample(), QStringLiteral("[JournalView] sample"));
}

QCoro::Task<> JournalTourState::_sendSample() {
    // Comes first and runs before sendTapped() returns, since the task starts at once. A second
    // tap then finds no "send" step and cannot send the sample twice.
    _dismissTour();
    UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_send_button_completed"));
    // Erased sample: the tour ends without sending.
    if (!_view) co_return;
    try {
        // A false result ends the tour here: no card step is scheduled.
        if (!_view->sendComposer(false)) co_return;
        QPointer<JournalTourState> self(this);
        // The step is empty during these 500 ms; the card step starts only if the screen and its
        // host are still there.
        platform::Clock::current().singleShot(CardStepDelay, [self] {
            if (!self || !self->_hostReady) return;
            self->startTour(QStringLiteral("card"));
        });
    } catch (const std::exception &e) {
        tourLog(QStringLiteral("Error processing journal: ") + QString::fromUtf8(e.what()));
        emit toast(ServerIssue);
    }
}

void JournalTourState::cardTapped() {
    if (_step != QLatin1String("card")) return;
    // The tap is ignored while the first entry has its placeholder title. The step is kept, so the
    // person can tap again once the analysis is in.
    if (_entries && _entries->firstEntryAnalysing()) {
        tourLog(QStringLiteral("[Showcase] The sample is still being analysed"));
        return;
    }
    HomeController *h = home();
    // Taken as a copy before the dismissal, whose changed() signal runs connected slots at once;
    // the list and its entries stay valid whatever those do.
    const auto list = h ? h->filteredEntries() : QList<std::shared_ptr<Analysis>>();
    _dismissTour();
    // The tour has ended by now even if there is nothing to open. The id is optional and must be
    // tested before it is dereferenced below.
    if (list.isEmpty() || !list.first()->id || !_entries) return;
    _entries->openEntry(*list.first()->id, true);
}

} // namespace qh
