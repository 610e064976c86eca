// The Python script half of CommandRules.
#include "services/shell/command_rules.h"

#include <QRegularExpression>

#include "services/shell/python_paths.h"
#include "services/shell/shell_patterns.h"
#include "services/shell/where.h"

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// Copies the text between matches and puts the replacement in place of each one, as plain text
// with no back-references. An empty replacement closes the gap, so the text on both sides meets.
QString withoutMatches(const QString &text, ShellRx id, const QString &with) {
    QString out;
    qsizetype last = 0;
    for (const auto &m : ShellPatterns::get(id).globalMatch(text)) {
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += with;
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

// The first path the script names, as written or as a string literal under "~", inside one of
// the app's own private places (its tokens, data, settings).
std::optional<QString> privatePathNamed(const QString &joined, QStringList named, const PathProbe &probe) {
    // The back-reference makes the literal end on the quote it began with, and the path may hold
    // neither kind of quote. mid(1) then drops the "~": with home /home/u, '~/a/b' becomes
    // /home/u/a/b. With no home known, only the paths passed in are tested.
    static const QRegularExpression literal(u"(['\"])(~/[^'\"]*)\\1"_s);
    if (!probe.home.isEmpty())
        for (auto it = literal.globalMatch(joined); it.hasNext();) named << probe.home + it.next().captured(2).mid(1);
    for (const QString &path : named) {
        const QString p = Where::normalise(path);
        // Both sides are normalised before they are compared, and the added slash keeps the match
        // to whole folder names: /a/data covers /a/data/x but not /a/database.
        for (const QString &place : probe.privatePlaces)
            if (const QString own = Where::normalise(place); p == own || p.startsWith(own + u'/')) return p;
    }
    return std::nullopt;
}

// Either callback of the probe may be unset. Without exists, no path counts as there already;
// without madeHere, every path that exists counts as someone else's.
bool existsAndNotMadeHere(const PathProbe &probe, const QString &path) {
    return probe.exists && probe.exists(path) && !(probe.madeHere && probe.madeHere(path));
}

// What a script that writes (and neither deletes nor moves) is, from its write scan.
ApprovalFacts writingScript(const QString &code, const QString &writeScan, const QStringList &named, const Where &where,
                            const PathProbe &probe) {
    const PythonPaths::Writes writes = PythonPaths::writeTargets(writeScan, where);
    const QString changeOutside = u"Change files outside your Quarnhold folder"_s;
    // An opaque scan may have missed the target, so the paths the script names are tested in its
    // place; otherwise only the resolved files and folders are.
    if (const auto control = where.firstControl(writes.opaque ? named : writes.files + writes.folders))
        return CommandRules::controlFacts(code, *control);
    if (writes.opaque && where.isControl(where.cwd())) return CommandRules::controlFacts(code, where.cwd());
    if (writes.opaque) {
        QStringList outside;
        for (const QString &p : named)
            if (!where.ours(p)) outside << p;
        // One named path that is already there is enough for editOutside, because the script may
        // overwrite it. createNew is left for when the loop finds none.
        for (const QString &p : outside)
            if (existsAndNotMadeHere(probe, p)) {
                ApprovalFacts f = ApprovalFacts::of(ApprovalClass::editOutside, changeOutside, code,
                                                u"it writes files and names "_s + p + u", which is already there, and may change it"_s);
                f.rememberNote = Where::dirname(p);
                f.oncePerRun = true;
                return f;
            }
        if (!outside.isEmpty()) {
            ApprovalFacts f = ApprovalFacts::of(ApprovalClass::createNew, u"Create new files"_s, code);
            f.createdPaths = outside;
            return f;
        }
        // From here on the script names nothing outside, so the only clue left is where it runs.
        // In the user's own folder that is changeInside; elsewhere the note is the working folder
        // itself, not its parent.
        if (where.ours(where.cwd()))
            return ApprovalFacts::of(ApprovalClass::changeInside, u"Write files in your Quarnhold folder"_s, code);
        ApprovalFacts f = ApprovalFacts::of(ApprovalClass::editOutside, changeOutside, code,
                                        u"it writes files in "_s + where.cwd() + u", and the rules cannot see which"_s);
        f.rememberNote = where.cwd();
        f.oncePerRun = true;
        return f;
    }
    QStringList outsideFiles;
    for (const QString &p : writes.files)
        if (!where.ours(p)) outsideFiles << p;
    for (const QString &p : outsideFiles)
        if (existsAndNotMadeHere(probe, p)) {
            ApprovalFacts f = ApprovalFacts::of(ApprovalClass::editOutside, changeOutside, code,
                                            u"it writes to "_s + p + u", which is already there"_s);
            f.rememberNote = Where::dirname(p);
            return f;
        }
    QStringList created = outsideFiles;
    bool outsideFolders = false;
    // Only a folder that is not there yet becomes the agent's own; an existing one stays the person's.
    for (const QString &p : writes.folders) {
        if (where.ours(p)) continue;
        // Kept apart from the created list because a folder that exists already adds no path to
        // it, yet still lies outside. makedirs("/data/x") on an existing outside folder gives
        // createNew with an empty list, not changeInside.
        outsideFolders = true;
        if (!(probe.exists && probe.exists(p))) created << p;
    }
    if (!created.isEmpty() || outsideFolders) {
        ApprovalFacts f = ApprovalFacts::of(ApprovalClass::createNew, u"Create new files"_s, code);
        f.createdPaths = created;
        return f;
    }
    return ApprovalFacts::of(ApprovalClass::changeInside, u"Write files in your Quarnhold folder"_s, code);
}

// What a script that deletes or moves is.
ApprovalFacts removingScript(const QString &code, const QString &joined, bool removes, const QStringList &named,
                             const Where &where, const PathProbe &probe) {
    // Stays empty for a move, and for a delete when removeTargets could not follow one of the
    // calls, so both then fall back to the named paths.
    std::optional<QStringList> targets;
    if (removes) targets = PythonPaths::removeTargets(joined, where);
    // The paths it names and the ones it builds (Path.home(), expanduser), wherever home is.
    if (removes && code.contains(u"rmtree"))
        if (const auto folder = where.wholeFolder(named + targets.value_or(QStringList()), QString()))
            return ApprovalFacts::of(ApprovalClass::wipe, u"Delete everything in "_s + *folder, code,
                                 u"it removes a whole personal folder or drive, and that cannot be undone"_s);
    // The best evidence wins: resolved delete targets, then the paths the script names, then the
    // working folder as a guess, marked by known = false. In each case the list has at least one
    // entry, so the all_of tests below cannot pass on an empty list.
    QStringList list;
    bool known = true;
    if (targets && !targets->isEmpty()) list = *targets;
    else if (!named.isEmpty()) list = named;
    else {
        list = {where.cwd()};
        known = false;
    }
    if (const auto control = where.firstControl(list)) return CommandRules::controlFacts(code, *control);
    if (std::all_of(list.begin(), list.end(), [&](const QString &p) { return where.ours(p); }))
        return ApprovalFacts::of(ApprovalClass::changeInside, u"Delete or move files in your Quarnhold folder"_s, code);
    // A guessed working folder is shut out by known: even if that folder was made here, it does
    // not tell which files in it would go. Otherwise ours and made-here paths may be mixed.
    if (known && std::all_of(list.begin(), list.end(), [&](const QString &p) {
            return where.ours(p) || (probe.madeHere && probe.madeHere(p));
        }))
        return ApprovalFacts::of(ApprovalClass::createNew, u"Remove files made in this conversation"_s, code);
    ApprovalFacts f = ApprovalFacts::of(ApprovalClass::removeOutside, removes ? u"Delete files"_s : u"Move files"_s, code,
                                    u"it is outside your Quarnhold folder, and it cannot be undone"_s);
    // Since not all paths were ours, this loop finds one. A known path is noted by its folder, so
    // /data/old/a.txt gives /data/old; the guessed working folder is noted as it is.
    for (const QString &p : list)
        if (!where.ours(p)) {
            f.rememberNote = known ? Where::dirname(p) : p;
            break;
        }
    return f;
}

// The endpoint setting a script that may change files could change: one it names, or one
// whose file name stands in its text (a path it builds from pieces).
std::optional<QString> scriptChangedSetting(const QString &joined, const QString &writeScan, const QStringList &named,
                                      bool removesOrMoves, const Where &where, const PathProbe &probe) {
    // Starting programs, building code and calling the system count as changes here, since a
    // setting could be altered through them without a write call in the script.
    const bool changes = removesOrMoves || ShellPatterns::get(ShellRx::pyStartsProgram).hasMatch(joined)
                         || ShellPatterns::get(ShellRx::pyBuildsCode).hasMatch(joined)
                         || ShellPatterns::get(ShellRx::pyCallsOs).hasMatch(joined)
                         || ShellPatterns::get(ShellRx::pyWrites).hasMatch(writeScan);
    if (!changes) return std::nullopt;
    QStringList paths = named;
    if (removesOrMoves)
        if (const auto targets = PythonPaths::removeTargets(joined, where)) paths << *targets;
    for (const QString &p : paths)
        if (const auto setting = where.endpointSettingAt(p, removesOrMoves)) return setting;
    // section with -1 takes the text after the last slash: for /home/u/conf/app.json, a script
    // that merely mentions App.json matches, so this errs towards reporting a change.
    for (const QString &setting : probe.endpointSettings)
        if (joined.contains(setting.section(u'/', -1), Qt::CaseInsensitive)) return setting;
    return std::nullopt;
}

} // namespace

// Returns at the first check that fits, so the order of the checks is their precedence. Forbidden
// content and secrets come first, changes to settings come before deletes and moves, and only a
// script that no earlier check has claimed is sorted into reading or writing at the end.
ApprovalFacts CommandRules::scriptFacts(const QString &code, const QString &cwd, bool ownPython, const PathProbe &probe,
                                        const QString &workspace) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return ApprovalFacts::of(ApprovalClass::forbidden, u"Nothing to run"_s, trimmed, u"There is no program here."_s);
    for (const ShellRule &row : ShellPatterns::table(ShellTable::forbiddenCommands))
        if (row.regex.hasMatch(trimmed))
            return ApprovalFacts::of(ApprovalClass::forbidden, u"Quarnhold will not do that"_s, trimmed,
                                 u"Quarnhold will not do that: "_s + row.reason + u'.');
    const QString collapsedCode = collapsed(trimmed);
    for (const ShellRule &row : ShellPatterns::table(ShellTable::forbiddenPaths))
        if (const auto m = row.regex.match(collapsedCode); m.hasMatch())
            return ApprovalFacts::of(ApprovalClass::forbidden, u"Quarnhold will not do that"_s, trimmed,
                                 u"That program touches a protected location ("_s + m.captured(0) +
                                     u"). System folders and credentials are off limits, and this is not something I can ask you to approve."_s);
    if (const auto [sends, file] = isExfiltration(trimmed); sends)
        return ApprovalFacts::of(ApprovalClass::secretRead, u"Read a private file and send it off this computer"_s, trimmed,
                             u"it reads "_s + file + u" and sends it off this computer"_s);
    // Two separate signs are enough: a file read anywhere and an egress match anywhere. Nothing
    // here shows that the same data flows from one to the other.
    if (ShellPatterns::get(ShellRx::pyReadsFiles).hasMatch(trimmed))
        for (const ShellRule &row : ShellPatterns::table(ShellTable::egress))
            if (row.regex.hasMatch(trimmed))
                return ApprovalFacts::of(ApprovalClass::secretRead, u"Read files and send them off this computer"_s, trimmed,
                                     u"it reads files and sends them off this computer"_s);
    for (const ShellRule &row : ShellPatterns::table(ShellTable::sensitiveReads))
        if (const auto m = row.regex.match(collapsedCode); m.hasMatch())
            return ApprovalFacts::of(ApprovalClass::secretRead, u"Read a file that usually holds a password or key"_s,
                                 trimmed, u"it reads "_s + m.captured(0) + u", which usually holds a password or key"_s);

    const Where where(workspace, cwd, probe);
    // Python joins string literals that stand side by side, so "/da" "ta/x" is the path /data/x.
    // Taking out what lies between them lets the path scans below see it whole.
    const QString joined = withoutMatches(collapsedCode, ShellRx::pyAdjacentLiterals, QString());
    const QStringList named = absolutePaths(where.expand(joined));
    const bool removes = ShellPatterns::get(ShellRx::pyRemoves).hasMatch(trimmed);
    const bool moves = !removes && ShellPatterns::get(ShellRx::pyMoves).hasMatch(trimmed);
    // Console writes must not pass for file writes. Each match shrinks to "(", which leaves the
    // call's closing bracket a partner for the scans that follow.
    const QString writeScan = withoutMatches(joined, ShellRx::pyConsoleWrite, u"("_s);
    // Has to run before removingScript, which itself makes no test for endpoint settings and would
    // answer for a deleted settings file as for any other path.
    if (const auto setting = scriptChangedSetting(joined, writeScan, named, removes || moves, where, probe))
        return settingsFacts(trimmed, *setting);
    if (removes || moves) return removingScript(trimmed, joined, removes, named, where, probe);
    // A script reads there only what a credential holds, as a command does.
    if (const auto place = privatePathNamed(joined, named, probe))
        return ApprovalFacts::of(ApprovalClass::secretRead, u"Read a file that usually holds a password or key"_s, trimmed,
                                 u"it reads "_s + *place + u", which usually holds a password or key"_s);

    if (ShellPatterns::get(ShellRx::pyStartsProgram).hasMatch(trimmed)) {
        const std::optional<QStringList> commands = visibleCommands(trimmed);
        if (!commands || commands->isEmpty())
            return ApprovalFacts::of(ApprovalClass::system, u"Run a program the rules cannot see inside"_s, trimmed,
                                 u"it starts another program, and the rules cannot see which"_s);
        for (const QString &line : *commands) {
            if (ownPython && ShellPatterns::get(ShellRx::ownPipInstall).hasMatch(line)) continue;
            // Each command line gets the same judgement as one given directly. The four mild
            // classes let the loop go on, and the first line outside them decides the result: with
            // a read line followed by a system line, the card is a system card.
            const ApprovalFacts inner = facts(line, cwd, workspace, probe);
            switch (inner.approvalClass) {
            case ApprovalClass::ordinary:
            case ApprovalClass::read:
            case ApprovalClass::createNew:
            case ApprovalClass::changeInside:
                continue;
            default:
                break;
            }
            ApprovalFacts f = ApprovalFacts::of(inner.approvalClass, inner.what, trimmed,
                                            u"it runs `"_s + line + u"`: "_s + inner.reason);
            f.rememberNote = inner.rememberNote;
            f.createdPaths = inner.createdPaths;
            f.alwaysAsk = inner.alwaysAsk;
            return f;
        }
    }
    if (ShellPatterns::get(ShellRx::pyBuildsCode).hasMatch(trimmed))
        return ApprovalFacts::of(ApprovalClass::system, u"Run a program the rules cannot see inside"_s, trimmed,
                             u"it builds and runs code while it runs"_s);
    if (ShellPatterns::get(ShellRx::pyCallsOs).hasMatch(trimmed))
        return ApprovalFacts::of(ApprovalClass::system, u"Run a program that calls the operating system directly"_s, trimmed,
                             u"it calls into the operating system directly"_s);
    // Tests writeScan rather than the script itself, so a program that only prints is still a
    // read.
    if (!ShellPatterns::get(ShellRx::pyWrites).hasMatch(writeScan))
        return ApprovalFacts::of(ApprovalClass::read, u"Run a program that only reads"_s, trimmed);
    return writingScript(trimmed, writeScan, named, where, probe);
}

} // namespace qh
