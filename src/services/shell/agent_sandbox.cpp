#include "services/shell/agent_sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "core/quarnhold_paths.h"
#include "core/quarnhold_places.h"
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
    QList<CredentialPlace> places = QuarnholdPlaces::credentialPlaces(home);
    // Token files earlier versions kept in the product folder: hidden while one is left, but no
    // longer read by the app, so none is made there as a mount point.
    const QStringList files{product + QStringLiteral("/.local-service/token"),
                            product + QStringLiteral("/.agent-cache/browser/.worker-auth")};
    places.erase(std::remove_if(places.begin(), places.end(),
                                [&](const CredentialPlace &p) { return files.contains(p.path) && !QFileInfo::exists(p.path); }),
                 places.end());
    for (CredentialPlace &place : places) {
        if (place.kind != CredentialKind::appPrivate) continue;
        // A name with an extension is a file too ("auth.json"), a dot-folder is not (".browser").
        const QString name = QFileInfo(place.path).fileName();
        if (files.contains(place.path) || name.lastIndexOf(u'.') > 0) place.folder = false;
    }
    // The session bus (the keyring's secrets) and the ssh and gpg agents' sockets.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) places.append({runtime, true, CredentialKind::keyring});
    return places;
}

QList<CredentialPlace> AgentSandbox::_maskedControls(const QStringList &writable, const QString &home) {
    using platform::os::ConsentPlace;
    using platform::os::ConsentPlaces;
    QList<CredentialPlace> out;
    if (writable.isEmpty()) return out;
    const auto inWritable = [&](const QString &path) {
        return std::any_of(writable.cbegin(), writable.cend(),
                           [&](const QString &w) { return path != w && holds(w, path); });
    };
    for (const ConsentPlace &place : ConsentPlaces::under(home, QuarnholdPlaces::consentControls(home))) {
        if (!inWritable(place.path)) continue;
        const QFileInfo info(place.path);
        // A file not there yet would be made empty as the mask's mount point: only folders are.
        if (!info.exists() && !place.folder) continue;
        out.append({place.path, info.exists() ? info.isDir() : true, CredentialKind::appPrivate});
    }
    // Repositories in the writable folders and two levels below: their hooks run when the
    // person's git does, outside the sandbox. Bounded, so a large folder costs little.
    int budget = 4000;
    for (const QString &root : writable) {
        QStringList level{root};
        for (int depth = 0; depth <= 2 && !level.isEmpty() && budget > 0; ++depth) {
            QStringList next;
            for (const QString &folder : level) {
                const QString hooks = folder + QStringLiteral("/.git/hooks");
                if (QFileInfo(hooks).isDir() && !QFileInfo(hooks).isSymLink())
                    out.append({hooks, true, CredentialKind::appPrivate});
                if (depth == 2) continue;
                const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
                budget -= int(names.size());
                for (const QString &name : names) next << folder + u'/' + name;
                if (budget <= 0) break;
            }
            level = next;
        }
    }
    return out;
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
    policy.hidden << _maskedControls(policy.writable, home);
    policy.passEnvironment << _passedVariables(device.agentVariables());
    policy.network = true;
    return policy;
}

} // namespace qh
