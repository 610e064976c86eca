#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/os/unique_fd.h"

namespace qh::platform::os {

struct SharedNetworkNamespace;

// Sandboxes made ahead for the next command of a policy whose commands come one after another
// (the shell tool's). Each is bwrap with the very options that command will need, already set
// up and waiting in quarnhold-sandbox for the one command it is handed over a socket pair: a
// command that finds one skips bwrap's whole set-up (most of a sandbox's cost). One is made
// after each such command, used once, dropped after a minute unused or when options or network
// differ; where they keep failing none is made any more (said once in the log).
class SandboxAhead {
public:
    SandboxAhead() = delete;

    // The program beside this one's executable; empty where it is missing.
    static QString launcherProgram();

    // The socket of a sandbox waiting for exactly these bwrap options (up to "--") in this
    // network (none: a namespace of its own) under this system-call filter (SandboxFilter's
    // program, empty for none); invalid when none is. Close-on-exec: the child that hands it
    // the command keeps it.
    static UniqueFd take(const QStringList &options, const std::shared_ptr<const SharedNetworkNamespace> &network,
                         const QByteArray &filter);

    // Makes one for these options once the current command has started, unless one waits.
    // childStep runs in bwrap's child before exec, with the sandbox's end of the socket pair
    // (which it must keep open).
    static void prepare(const QStringList &options, std::shared_ptr<const SharedNetworkNamespace> network,
                        const QByteArray &filter, std::function<void(int)> childStep);

    // Drops every waiting sandbox (tests; the shared network's end).
    static void dropAll();
    // How many wait now.
    static int _waiting();
};

} // namespace qh::platform::os
