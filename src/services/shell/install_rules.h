#pragma once
#include <QString>
#include <QList>
#include <optional>

#include "services/shell/shell_patterns.h"

namespace qh {

// Whether a command installs software outside the agent's own places: machine-wide package
// installs always count; Python installs count unless they go into the workspace or
// ~/.quarnhold (a target folder, a virtual environment or a pip found there).
class InstallRules {
public:
    InstallRules() = delete;

    static QString machineReason();
    static QString pythonReason();

    // The card's reason, or none. command is the collapsed form; cwd is as the caller gave it.
    static std::optional<QString> installOutside(const QString &command, const QString &workspace, const QString &cwd,
                                                 const QString &home);
    // Every match of one Python install pattern, left to right; for pip, the separator before
    // the program must not follow "-m" or "uv" (checked in code, see install_rules.cpp).
    static QList<platform::text::EcmaRegex::Match> installMatches(ShellRx id, const QString &command);
    // Whether an install location is the agent's own.
    static bool ownLocation(const QString &location, const QString &workspace, const QString &cwd, const QString &home);
};

} // namespace qh
