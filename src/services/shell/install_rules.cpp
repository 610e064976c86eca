/*
 * Decides whether a command installs software outside the agent's own places and gives the reason
 * to show, or none. Machine-wide installers are settled by a table match alone. Python installs
 * are found one by one, and each is traced through its options, the path of its program, an
 * earlier activation and the working folder until one of these shows where it lands. An install
 * found to be the agent's own only moves the search on to the next, so a single foreign one
 * decides the whole command.
 */
#include "services/shell/install_rules.h"

#include "services/shell/shell_patterns.h"
#include "services/shell/where.h"

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// PCRE2 10.42 refuses the unbounded look-behinds that keep "python -m pip" and "uv pip" away
// from the pip pattern, so they are checked here, at the separator before the program.
bool pipSeparatorAllowed(const QString &command, qsizetype start) {
    if (start == 0) return true;
    const QString before = command.left(start);
    return !ShellPatterns::get(ShellRx::pipAfterDashM).hasMatch(before) &&
           !ShellPatterns::get(ShellRx::pipAfterUv).hasMatch(before);
}

} // namespace

QList<EcmaRegex::Match> InstallRules::installMatches(ShellRx id, const QString &command) {
    const EcmaRegex &re = ShellPatterns::get(id);
    QList<EcmaRegex::Match> out;
    qsizetype from = 0;
    while (from <= command.size()) {
        const auto m = re.match(command, from);
        if (!m.hasMatch()) break;
        const qsizetype start = m.capturedStart(0);
        if (id == ShellRx::pipInstall && !pipSeparatorAllowed(command, start)) {
            // A refused match is retried one character on, so that a later match overlapping it is
            // still found. For accepted ones, start + 1 below keeps an empty match from looping
            // forever.
            from = start + 1;
            continue;
        }
        out << m;
        from = std::max(m.capturedEnd(0), start + 1);
    }
    return out;
}

namespace {

QString firstCaptured(const EcmaRegex::Match &m, std::initializer_list<QString> names) {
    for (const QString &n : names)
        if (m.hasCaptured(n)) return m.captured(n);
    return {};
}

} // namespace

QString InstallRules::machineReason() { return u"it installs a program on this computer"_s; }

QString InstallRules::pythonReason() { return u"it installs into your own Python, not one in your Quarnhold folder"_s; }

bool InstallRules::ownLocation(const QString &location, const QString &workspace, const QString &cwd,
                               const QString &home) {
    QString k = Where::key(location);
    // Text alone cannot tell where "..", "~" or a variable leads, so such a location is not
    // accepted as the agent's own.
    if (k.contains(u"..") || k.startsWith(u'~') || k.contains(u'$')) return false;
    if (!ShellPatterns::get(ShellRx::absoluteKey).hasMatch(k)) {
        if (cwd.trimmed().isEmpty()) return false;
        // A relative location is judged by the working folder alone, which is enough because ".."
        // was refused above: venv used from /w/p counts as /w/p.
        k = Where::key(cwd);
    }
    if (Where::within(k, Where::key(workspace))) return true;
    const QString homeKey = Where::key(home);
    // Without a known home this test is left out, since the key would shrink to "/.quarnhold".
    return !homeKey.isEmpty() && Where::within(k, homeKey + u"/.quarnhold"_s);
}

std::optional<QString> InstallRules::installOutside(const QString &command, const QString &workspace,
                                                    const QString &cwd, const QString &home) {
    for (const ShellRule &row : ShellPatterns::table(ShellTable::machineInstall))
        if (row.regex.hasMatch(command)) return machineReason();
    for (ShellRx id : {ShellRx::pipInstall, ShellRx::pythonMPipInstall, ShellRx::uvPipInstall}) {
        for (const auto &m : installMatches(id, command)) {
            const QString after = command.mid(m.capturedEnd(0));
            // Only the text up to the end of this install is read, so an option of a later command
            // is not taken for one of its own.
            const QString args = ShellPatterns::get(ShellRx::installArgsEnd).split(after).value(0);
            if (ShellPatterns::get(ShellRx::userOption).hasMatch(args)) return pythonReason();
            if (const auto t = ShellPatterns::get(ShellRx::installTarget).match(args); t.hasMatch()) {
                const QString location = t.hasCaptured(1) ? t.captured(1) : t.hasCaptured(2) ? t.captured(2) : t.captured(3);
                if (ownLocation(location, workspace, cwd, home)) continue;
                return pythonReason();
            }
            const QString prefix = firstCaptured(m, {u"dq"_s, u"sq"_s, u"bare"_s});
            if (!prefix.isEmpty()) {
                if (ownLocation(prefix, workspace, cwd, home)) continue;
                return pythonReason();
            }
            if (ShellPatterns::get(ShellRx::systemOption).hasMatch(args)) return pythonReason();
            const QString before = command.left(m.capturedStart(0));
            // A foreign activation does not settle it yet: control goes on to the uv check and,
            // failing that, to pythonReason.
            if (const auto a = ShellPatterns::get(ShellRx::activation).match(before); a.hasMatch()) {
                const QString folder = a.hasCaptured(1) ? a.captured(1) : a.hasCaptured(2) ? a.captured(2) : a.captured(3);
                if (ownLocation(folder, workspace, cwd, home)) continue;
            }
            if (id == ShellRx::uvPipInstall && !cwd.trimmed().isEmpty() && !Where::key(workspace).isEmpty() &&
                Where::within(Where::key(cwd), Where::key(workspace)))
                continue;
            return pythonReason();
        }
    }
    return std::nullopt;
}

} // namespace qh
