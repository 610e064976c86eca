#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace qh {

// Whether this run comes back warm or starts cold, the main screen the person was last on and
// the journal's inner tab, kept across runs in the preference store. Static operations over
// one process-wide state (a permanent registry entry); UI thread only. No operation throws:
// each logs its failure and falls back.
class AppStateService {
public:
    AppStateService() = delete;

    // Background-to-relaunch gap under which a run that was never ended counts as warm.
    static constexpr std::int64_t warmStartThresholdMs = 300000;

    struct State {
        // The run has not shown its first real screen after a cold start; cleared by the
        // splash's navigation and by the fast path.
        bool isColdStart = true;
        // Start-up found a returning person; the root view starts on the workspace.
        bool skipSplash = false;
        QString lastScreen = QStringLiteral("journal");
        int journalInnerTab = 0;
        // Milliseconds since the epoch of the last move to the background.
        std::optional<std::int64_t> backgroundedAt;
        // The screen name last written, so that the same name is written once.
        std::optional<QString> lastSavedScreen;
    };
    static State &state();

    // Called once by start-up.
    static void initialize();
    static bool isWarmStart();
    static void markSessionActive();
    static void markSessionEnded();
    static void markBackgrounded();
    // "dashboard", "videos", "journal", "music" or "profile"; the same name is written once.
    static void saveLastScreen(const QString &screen);
    static QString getLastScreen();
    static void saveJournalTab(int index);
};

} // namespace qh
