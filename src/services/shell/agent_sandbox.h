#pragma once
#include <QString>
#include <QStringList>

#include "platform/os/sandbox.h"

namespace qh {

class DevicePolicy;

// What the processes the agent starts may reach: they write the Quarnhold folder and the
// folders the person always allows (never the home folder itself or one above it), and see
// every credential place, the app's own private places and the desktop's agent sockets empty.
// The network stays on: the device policy has no setting for it. Registered at start-up as
// the platform's SandboxPolicySource, so the MCP servers are confined the same way.
class AgentSandbox final : public platform::os::SandboxPolicySource {
public:
    // policy: the one to read the allowed folders from; the process's own when none.
    explicit AgentSandbox(DevicePolicy *policy = nullptr) : _policy(policy) {}

    platform::os::SandboxPolicy sandboxPolicy() const override;

    // The allowed folders that may become writable: existing, absolute, and neither the home
    // folder nor one that holds it (an "always" there would open every file the person has).
    static QStringList _writableFolders(const QStringList &allowed, const QString &home);
    // The hidden places for a home: the credential places, the app's private places (the
    // token files as files) and the runtime folder with the keyring's and agents' sockets.
    static QList<platform::os::CredentialPlace> _hiddenPlaces(const QString &home, const QString &product);
    // The consent controls inside the writable folders, masked as hidden places so that a
    // command cannot change them there: the table's places below a writable folder (folders
    // also when not there yet), and the git hooks folders of repositories up to two levels
    // below one.
    static QList<platform::os::CredentialPlace> _maskedControls(const QStringList &writable, const QString &home);
    // The person's variables that may cross: a name put in the policy file by hand that the
    // Settings row would have refused stays out.
    static QStringList _passedVariables(const QStringList &listed);

private:
    DevicePolicy *_policy;
};

} // namespace qh
