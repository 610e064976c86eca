#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// The phone layout's five-tab shell. The desktop application never mounts it, so its state
// slot stays empty for the life of the process: the operations answer as if there were no
// shell, and every caller takes its own fallback (normally a whole-stack navigation).
class MainTabShell {
public:
    MainTabShell() = delete;

    // "dashboard", "videos", "journal", "music", "profile", in index order; also the screen
    // names of AppStateService::saveLastScreen.
    static const QStringList &tabNames();

    // A shell is mounted and attached to the view tree.
    static bool isActive();
    // The visible tab's name; none when not active.
    static std::optional<QString> currentTab();
    // "reels" and "loops" mean "videos"; an unknown name means "journal".
    static int indexOfTab(const QString &name);
    // Selects the tab; false when not active, and then nothing happens.
    static bool switchTo(const QString &name, std::optional<int> journalTab = std::nullopt);
    // Returns the shell's navigator to the shell and switches; for "journal" with
    // focusJournalComposer also sends a journal request. False when not active.
    static bool focusTab(const QString &name, std::optional<int> journalTab = std::nullopt,
                         bool focusJournalComposer = false);
};

} // namespace qh
