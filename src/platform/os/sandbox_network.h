#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class QProcess;

namespace qh::platform::os {

// The outside network of a confined process's own network namespace: pasta, the user-mode
// stack, joined to the namespace once bwrap has made it, with no way back to this computer
// (its loopback, its own addresses, the gateway's host side). The command is held until the
// stack is up; the stack ends with the namespace. Without pasta the namespace keeps only its
// own loopback (said once in the log).
class SandboxNetwork {
public:
    SandboxNetwork() = delete;

    // Adds bwrap's --info-fd and --block-fd options to arguments, which end in "--", and
    // starts the stack once the process has started. The descriptors the child must keep
    // open come back; the process owns the rest of it.
    static std::vector<int> attach(QProcess &process, QStringList &arguments);

    // Whether a stack is installed here.
    static bool available();
    // pasta's options for the namespace of pid, which it then serves.
    static QStringList pastaArguments(qint64 pid);
    static QString _pastaProgram();
};

} // namespace qh::platform::os
