#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

namespace qh {

// The PATH the person's login shell would have, followed by the app's own PATH and the common
// tool folders that exist. Every child process started for the agent takes its PATH from here,
// so that tools installed through the person's shell set-up are found.
class UserPath {
public:
    UserPath() = delete;

    // Worked out once per process; callers that arrive while it is worked out share that one
    // resolution (one login shell), later callers get the stored text at once.
    static QCoro::Task<QString> value();
    // A copy of base whose "PATH" is base's own PATH, ":" and value(), or value() alone when
    // base has no PATH.
    static QCoro::Task<QHash<QString, QString>> environment(QHash<QString, QString> base = {});

    // Login shell PATH, then the process's PATH, then the existing fallback folders; each
    // folder once, at its first place.
    static QCoro::Task<QString> _resolve();
    // The PATH printed by `$SHELL -l -c 'printf %s "$PATH"'`; empty on any failure, and when
    // the shell takes longer than kLoginShellLimit (it is then killed with its process group).
    static QCoro::Task<QString> _loginShellPath();
    static QStringList _fallbackDirs();
    // The PATH among what a login shell printed: its last non-blank line, when that is an
    // absolute list of folders.
    static QString _pathFromOutput(const QString &output);

    static constexpr int kLoginShellLimitSeconds = 8;
};

} // namespace qh
