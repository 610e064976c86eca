#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>
#include <qcorotask.h>

#include "platform/os/unique_fd.h"

class QProcess;

namespace qh::platform::os {

// The user and network namespaces of the shared network, open while anything holds them: a
// command joins them in its child before exec.
struct SharedNetworkNamespace {
    UniqueFd user;
    UniqueFd net;
};

// The outside network of confined processes, with no way back to this computer (its loopback,
// its own addresses, the gateway's host side), through pasta, the user-mode stack.
//
// Commands with the outside network share one network namespace per app process: a holder
// made on first need, with pasta attached once, made again when either ends. Each command joins
// it before bwrap runs and still gets its own user, PID, IPC and mount namespaces, so whatever
// it leaves listening there dies with it. Where the holder cannot be made, a command gets a
// namespace and a pasta of its own (said once in the log), as does one that may reach some of
// this computer's loopback ports: those are forwarded for it alone. Without pasta a namespace
// keeps only its own loopback (said once in the log).
class SandboxNetwork {
public:
    SandboxNetwork() = delete;

    // The shared namespace when it is up; else null, and it is being made for the next command.
    // userNamespace: whether bwrap may make one here (the holder needs it).
    static std::shared_ptr<const SharedNetworkNamespace> shared(bool userNamespace);
    // Makes the shared namespace if it is not up and waits for it; whether it is up.
    static QCoro::Task<bool> prepareShared(bool userNamespace);

    // A namespace's own stack: adds bwrap's --info-fd and --block-fd options to arguments,
    // which end in "--", and starts pasta once the process has started, with the outside
    // network (outside) and the given host ports forwarded. The descriptors the child must
    // keep open come back; the process owns the rest of it.
    static std::vector<int> attach(QProcess &process, QStringList &arguments, const QList<quint16> &hostPorts = {},
                                   bool outside = true);

    // Whether a stack is installed here.
    static bool available();
    // pasta's options for the namespace of pid, which it then serves.
    static QStringList pastaArguments(qint64 pid, const QList<quint16> &hostPorts = {}, bool outside = true);
    // The holder's bwrap options and program: a user and a network namespace and nothing else,
    // waiting until the app ends; its namespaces' pid comes on standard output.
    static QStringList _holderArguments();
    static QString _pastaProgram();
};

} // namespace qh::platform::os
