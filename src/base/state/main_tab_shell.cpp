/*
 * Answers as a tab shell that is never mounted; the tab names and their index lookup are the parts
 * that do real work.
 */
#include "base/state/main_tab_shell.h"

namespace qh {

const QStringList &MainTabShell::tabNames() {
    static const QStringList names{QStringLiteral("dashboard"), QStringLiteral("videos"), QStringLiteral("journal"),
                                   QStringLiteral("music"), QStringLiteral("profile")};
    return names;
}

// No shell state is ever mounted on the desktop.
bool MainTabShell::isActive() { return false; }

std::optional<QString> MainTabShell::currentTab() { return std::nullopt; }

// indexOf() gives -1 for an unknown name, which becomes 2, the place of "journal". The fixed 1 and
// 2 must follow the order in tabNames().
int MainTabShell::indexOfTab(const QString &name) {
    if (name == QLatin1String("reels") || name == QLatin1String("loops")) return 1;
    const qsizetype index = tabNames().indexOf(name);
    return index >= 0 ? static_cast<int>(index) : 2;
}

bool MainTabShell::switchTo(const QString &, std::optional<int>) { return false; }

bool MainTabShell::focusTab(const QString &, std::optional<int>, bool) { return false; }

} // namespace qh
