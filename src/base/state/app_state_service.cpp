/*
 * Works out at start-up whether the run is warm or cold, and records session, screen and journal
 * tab for the next run. The preference store carries values between runs, while the shared State
 * holds this run's copy. initialize() has to come before State is read for the restored values;
 * the mark and save methods then write to the store as things happen. Standard exceptions from the
 * store are caught in each method and logged.
 */
#include "base/state/app_state_service.h"

#include <QDebug>
#include <exception>

#include "base/state/main_tab_shell.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
using platform::prefs::Prefs;

// These strings are the keys of data already stored on people's machines; changing one loses the
// value saved under it.
const QString kSessionActive = QStringLiteral("session_active");
const QString kBackgroundedAt = QStringLiteral("app_backgrounded_at");
const QString kLastActiveScreen = QStringLiteral("last_active_screen");
const QString kJournalInnerTab = QStringLiteral("journal_inner_tab");
const QString kAppInitialized = QStringLiteral("app_initialized");
// Matches the initial lastScreen in State, so a first run and a missing preference lead to the
// same screen.
const QString kDefaultScreen = QStringLiteral("journal");

void debugLine(const QString &text) { qDebug().noquote() << text; }

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// what() gives bytes, read here as UTF-8.
QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }
} // namespace

AppStateService::State &AppStateService::state() { return platform::processInstance<State>(); }

void AppStateService::initialize() {
    State &s = state();
    try {
        Prefs &prefs = Prefs::instance();
        s.backgroundedAt = prefs.getInt(kBackgroundedAt);
        // Must run before session_active is reset below, since isWarmStart() reads that flag from
        // the store.
        s.isColdStart = !isWarmStart();
        debugLine(QStringLiteral("AppStateService initialized - isColdStart: ") + boolText(s.isColdStart));
        if (s.isColdStart) prefs.setBool(kSessionActive, false);
        // Only a person who passed the splash before has a screen worth returning to.
        if (prefs.containsKey(kAppInitialized)) {
            // When the key is absent, State keeps its initial "journal" and tab 0.
            s.lastScreen = prefs.getString(kLastActiveScreen, kDefaultScreen);
            s.journalInnerTab = static_cast<int>(prefs.getInt(kJournalInnerTab, 0));
        }
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error initializing AppStateService: ") + errorText(e));
        // A failure part-way counts as cold, though fields restored before it keep their values.
        s.isColdStart = true;
    }
}

bool AppStateService::isWarmStart() {
    // Once isColdStart is cleared the answer stays true and the store is not consulted. During
    // start-up it still has its initial true, so the checks below decide.
    if (!state().isColdStart) return true;
    try {
        const Prefs &prefs = Prefs::instance();
        const std::optional<std::int64_t> at = prefs.getInt(kBackgroundedAt);
        const bool sessionActive = prefs.getBool(kSessionActive, false);
        // Without a recorded move to the background there is no gap to measure, so the run is
        // cold. With one 240000 ms ago and the session still active it is warm; at exactly 300000
        // ms it is cold.
        if (!at) return false;
        // A time in the future counts as warm, as a negative gap is below the threshold.
        return sessionActive && platform::now().millis() - *at < warmStartThresholdMs;
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error checking warm start: ") + errorText(e));
        return false;
    }
}

void AppStateService::markSessionActive() {
    try {
        Prefs::instance().setBool(kSessionActive, true);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error marking session active: ") + errorText(e));
    }
}

// Makes the next start cold however short the gap, because isWarmStart() needs the flag as well as
// the time.
void AppStateService::markSessionEnded() {
    try {
        Prefs::instance().setBool(kSessionActive, false);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error marking session ended: ") + errorText(e));
    }
}

void AppStateService::markBackgrounded() {
    try {
        // Memory is updated first, so this run knows the time even if the write fails; the next
        // run sees what reached the store.
        state().backgroundedAt = platform::now().millis();
        Prefs::instance().setInt(kBackgroundedAt, *state().backgroundedAt);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error saving backgrounded timestamp: ") + errorText(e));
    }
}

void AppStateService::saveLastScreen(const QString &screen) {
    // A screen of a tab that is not the one showing does not speak for the person.
    if (MainTabShell::isActive() && MainTabShell::currentTab() != screen) return;
    // lastSavedScreen starts empty in each run, so the first name is written even if the store
    // already holds it.
    if (state().lastSavedScreen == screen) return;
    // Set before the write, so a failed write is not retried by the same name.
    state().lastSavedScreen = screen;
    try {
        Prefs::instance().setString(kLastActiveScreen, screen);
        debugLine(QStringLiteral("Saved last screen: ") + screen);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error saving last screen: ") + errorText(e));
    }
}

// Reads the store, not State::lastScreen, which saveLastScreen() leaves unchanged.
QString AppStateService::getLastScreen() {
    try {
        return Prefs::instance().getString(kLastActiveScreen, kDefaultScreen);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error getting last screen: ") + errorText(e));
        return kDefaultScreen;
    }
}

// The index is kept as given, without a range check, and is written on every call, even when
// unchanged.
void AppStateService::saveJournalTab(int index) {
    state().journalInnerTab = index;
    try {
        Prefs::instance().setInt(kJournalInnerTab, index);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error saving journal tab: ") + errorText(e));
    }
}

} // namespace qh
