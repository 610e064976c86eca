#include "services/shell/agent_sandbox.h"

#include <QDir>
#include <QFileInfo>

#include "core/quarnhold_paths.h"
#include "services/device/approval/device_policy.h"

namespace qh {

using platform::os::CredentialKind;
using platform::os::CredentialPlace;
using platform::os::CredentialPlaces;
using platform::os::SandboxPolicy;

namespace {

bool holds(const QString &folder, const QString &path) {
    return folder == QLatin1String("/") || path == folder || path.startsWith(folder + u'/');
}

} // namespace

QStringList AgentSandbox::_writableFolders(const QStringList &allowed, const QString &home) {
    const QString realHome = QFileInfo(home).canonicalFilePath().isEmpty() ? QDir::cleanPath(home)
                                                                           : QFileInfo(home).canonicalFilePath();
    QStringList out;
    for (const QString &folder : allowed) {
        const QString trimmed = folder.trimmed();
        if (trimmed.isEmpty() || !QDir::isAbsolutePath(trimmed)) continue;
        const QFileInfo info(trimmed);
        if (!info.isDir()) continue;
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || holds(real, realHome)) continue;
        if (!out.contains(real)) out << real;
    }
    return out;
}

QList<CredentialPlace> AgentSandbox::_hiddenPlaces(const QString &home, const QString &product) {
    QList<CredentialPlace> places = CredentialPlaces::under(home, QuarnholdPaths::privatePlaces());
    // The token files in the product folder are files: a folder made in their place would keep
    // the app from writing them.
    const QStringList files{product + QStringLiteral("/.local-service/token"),
                            product + QStringLiteral("/.agent-cache/browser/.worker-auth")};
    for (CredentialPlace &place : places) {
        if (place.kind != CredentialKind::appPrivate) continue;
        // A name with an extension is a file too ("auth.json"), a dot-folder is not (".browser").
        const QString name = QFileInfo(place.path).fileName();
        if (files.contains(place.path) || name.lastIndexOf(u'.') > 0) place.folder = false;
    }
    // The MCP servers' entries, whose variables and headers may hold keys.
    places.append({home + QStringLiteral("/.quarnhold/mcp.json"), false, CredentialKind::appPrivate});
    // The session bus (the keyring's secrets) and the ssh and gpg agents' sockets.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) places.append({runtime, true, CredentialKind::keyring});
    return places;
}

QStringList AgentSandbox::_passedVariables(const QStringList &listed) {
    QStringList out;
    for (const QString &name : listed)
        if (!DevicePolicy::variableRefusal(name) && !out.contains(name)) out << name;
    return out;
}

SandboxPolicy AgentSandbox::sandboxPolicy() const {
    SandboxPolicy policy;
    const QString home = QuarnholdPaths::_home();
    QString product;
    try {
        product = QuarnholdPaths::root();
        policy.writable << product;
    } catch (const QuarnholdPathsError &) {
        // No product folder: nothing of the person's is writable.
        product = home + QStringLiteral("/Quarnhold");
    }
    DevicePolicy &device = _policy ? *_policy : DevicePolicy::instance();
    policy.writable << _writableFolders(device.alwaysFolders(), home);
    policy.hidden = _hiddenPlaces(home, product);
    policy.passEnvironment << _passedVariables(device.agentVariables());
    policy.network = true;
    return policy;
}

} // namespace qh
