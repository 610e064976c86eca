#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>
#include <qcorotask.h>

#include "platform/os/credential_places.h"

class QProcess;

namespace qh::platform::os {

// What a confined process may reach: it reads the whole filesystem but for the hidden places,
// writes only the writable folders and a private /tmp of its own.
struct SandboxPolicy {
    // Folders it may write, absolute. One that does not exist is left out, and so is the home
    // folder or one above it.
    QStringList writable;
    // Places it sees empty: an existing folder as an empty read-only folder, an existing file
    // as an empty file. One that does not exist yet is masked only where the process could
    // otherwise create it (inside a writable folder), as the kind the place says.
    QList<CredentialPlace> hidden;
    // Folders in the shared /tmp that it still sees, read-only (the private /tmp hides the
    // rest): its working folder and its program's folder are added by themselves.
    QStringList readable;
    bool network = true;
    // Shares this computer's own network, loopback included, instead of a namespace of its own
    // whose outside traffic has no way back here: only for an MCP server the person allowed so
    // in its panel.
    bool hostNetwork = false;
    // This computer's loopback TCP ports it may still reach, as 127.0.0.1:<port> in its own
    // namespace (a model bridge of the app's): each forwarded alone, nothing else of this
    // computer's loopback. Also without the outside network.
    QList<quint16> hostPorts;
    // A network namespace and stack of its own rather than the one the shell's commands share:
    // a process that lives long (an MCP server) would otherwise be open, on that loopback and
    // its abstract sockets, to every command that runs meanwhile.
    bool ownNetwork = false;
    // Environment variables that cross into the process besides the fixed allow-list: the
    // person's own list, and what the caller set on purpose (an MCP server's own "env").
    QStringList passEnvironment;
    // It sandboxes what it runs itself, so it may make namespaces of its own and mount in them
    // (the mounts it was given stay locked under them); the system-call filter refuses it the rest.
    bool ownSandbox = false;
    // Its commands come one after another (the shell tool's): the next one's sandbox is made
    // while this one runs, so that it starts at once.
    bool prepareNext = false;

    // Nothing writable, the credential places under home hidden, no network: what applies when
    // nobody says more.
    static SandboxPolicy strictest(const QString &home);
};

// How this computer confines the processes it starts.
enum class SandboxKind {
    bubblewrap,  // a mount namespace of its own: everything above holds
    landlock,    // the kernel's write rules only: nothing can be hidden from reads
    none,        // nothing confines: callers must ask before anything that writes
};

// "bubblewrap", "landlock", "none".
QString sandboxKindName(SandboxKind kind);

// The interface the product registers in platform::Registry at start-up, so that the lower
// areas confine by the person's own folders; SandboxPolicy::strictest when none is.
class SandboxPolicySource {
public:
    virtual ~SandboxPolicySource() = default;
    virtual SandboxPolicy sandboxPolicy() const = 0;
};

// Confines processes: under bubblewrap where it runs, else under Landlock where the kernel has
// it, else not at all (said once in the log). The probe runs once per process.
class Sandbox {
public:
    Sandbox() = delete;

    // The kind of this computer, probed the first time (a trivial bwrap run) and remembered.
    static QCoro::Task<SandboxKind> kind();
    // The policy the product registered, else the strictest for HOME.
    static SandboxPolicy current();

    // Wraps the process, whose program, arguments and working directory are already set, in
    // the given kind of sandbox. Keeps a child process modifier already set (it runs first).
    static void confine(QProcess &process, const SandboxPolicy &policy, SandboxKind kind);

    // bwrap's options for the policy, up to and including "--"; the program and its
    // arguments follow. userNamespace: whether bwrap may make one (the probe says). Makes the
    // mount point of a hidden place not there yet inside a writable folder (an empty
    // owner-only file or folder), so the command cannot make it and the app still can.
    static QStringList bubblewrapArguments(const SandboxPolicy &policy, const QString &workingDirectory,
                                           bool userNamespace = true);

    // Where the sandbox stopped a command that failed, by its own verdict rather than the
    // command's word: a path its error output names as read-only (under Landlock also denied)
    // that the policy made read-only (outside every writable folder and the private /tmp),
    // never a hidden place (that is refused, not offered outside), and that the command
    // really writes: a path of writes, a folder holding one or one of the folders it makes
    // (mkdir -p). writes: the paths the command's own words write, from the shell rules;
    // none when they cannot be known (a script), and then the path must lie in an existing
    // folder the person may write outside the sandbox. Absolute, when there is one.
    static std::optional<QString> blockedPath(const QString &errorOutput, int exitCode, const SandboxPolicy &policy,
                                              const QString &workingDirectory, SandboxKind kind,
                                              const std::optional<QStringList> &writes = std::nullopt);

    // In the child before exec: every descriptor above 2 closes on exec, but those in keep.
    static void _keepOnlyStandardDescriptors(std::span<const int> keep);

    // Sets what the process runs in its child before exec, in place of any child process
    // modifier, on a stack of its own: Qt 6.4 runs the modifier in a child that shares the app's
    // memory (clone with CLONE_VM and CLONE_VFORK), on a 4 KB stack inside the frame of the call
    // that started it, of which about 2 KB are left; a step that goes deeper (steps chained, a
    // build with larger frames) overwrites what that call returns through, and the app crashes.
    // The stack is made here, beforehand: the child makes no allocation.
    static void _setChildSteps(QProcess &process, std::function<void()> steps);

    static QString _bubblewrapProgram();
    // The Landlock ABI version of the running kernel; 0 without Landlock.
    static int _landlockAbi();
    static QCoro::Task<SandboxKind> _probe();
};

} // namespace qh::platform::os
