/*
 * Builds a child's environment by copying approved variables into an empty one, so a name that no
 * rule mentions stays out. Three tests on the name decide, in scrubbed; values are never looked
 * at.
 */
#include "platform/os/sandbox_environment.h"

#include <QRegularExpression>

namespace qh::platform::os {

namespace {

bool allowListed(const QString &name) {
    static const QStringList fixed{
        QStringLiteral("PATH"),           QStringLiteral("HOME"),          QStringLiteral("LANG"),
        QStringLiteral("LANGUAGE"),       QStringLiteral("TERM"),          QStringLiteral("USER"),
        QStringLiteral("LOGNAME"),        QStringLiteral("SHELL"),         QStringLiteral("TZ"),
        QStringLiteral("TMPDIR"),         QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"),
        QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_STATE_HOME"), QStringLiteral("XDG_DATA_DIRS"),
        QStringLiteral("XDG_CONFIG_DIRS")};
    return fixed.contains(name) || name.startsWith(QLatin1String("LC_"));
}

} // namespace

// Matches anywhere in the name: API_KEY counts, and so does monkey_dir.
bool SandboxEnvironment::soundsSecret(const QString &name) {
    static const QRegularExpression secret(QStringLiteral("KEY|TOKEN|SECRET|PASSWORD|PASSWD"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

bool SandboxEnvironment::neverPassed(const QString &name) {
    static const QStringList never{QStringLiteral("DISPLAY"),         QStringLiteral("WAYLAND_DISPLAY"),
                                   QStringLiteral("XAUTHORITY"),      QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                   QStringLiteral("SSH_AUTH_SOCK"),   QStringLiteral("XDG_RUNTIME_DIR")};
    return never.contains(name);
}

// The refusal comes first, so pass cannot bring back a refused name. Given PATH, LC_TOKEN,
// API_TOKEN and DISPLAY, with API_TOKEN and DISPLAY in pass, the result holds PATH and API_TOKEN:
// LC_TOKEN fits the allow-list but sounds secret. A passed name absent from given adds nothing.
QProcessEnvironment SandboxEnvironment::scrubbed(const QProcessEnvironment &given, const QStringList &pass) {
    QProcessEnvironment out;
    for (const QString &name : given.keys()) {
        if (neverPassed(name)) continue;
        // A passed name was set on purpose (an MCP server's own variables, the coding agent's
        // token); an allow-listed one that sounds secret was not.
        if (pass.contains(name) || (allowListed(name) && !soundsSecret(name))) out.insert(name, given.value(name));
    }
    return out;
}

} // namespace qh::platform::os
