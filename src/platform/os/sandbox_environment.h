#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qh::platform::os {

// The variables that cross into a process the agent starts: a fixed allow-list (the shell's
// basics, the locale, the XDG base folders) and the names the caller passes; never the
// display, the session bus, the agents' sockets, nor an inherited name that says it holds a
// secret.
class SandboxEnvironment {
public:
    SandboxEnvironment() = delete;

    // The environment rebuilt from given: what the allow-list and pass let through.
    static QProcessEnvironment scrubbed(const QProcessEnvironment &given, const QStringList &pass);

    // Whether the name says it holds a secret (key, token, secret, password), in any case.
    static bool soundsSecret(const QString &name);
    // The names that never cross, whoever asks: they open the person's display, bus or agents.
    static bool neverPassed(const QString &name);
};

} // namespace qh::platform::os
