#include "services/shell/command_rules.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <tuple>

#include "services/device/approval/approval_policy.h"
#include "services/shell/command_effects.h"
#include "services/shell/install_rules.h"
#include "services/shell/read_only_command.h"
#include "services/shell/shell_patterns.h"
#include "services/shell/where.h"

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

bool probeMadeHere(const PathProbe &probe, const QString &path) { return probe.madeHere && probe.madeHere(path); }
bool probeExists(const PathProbe &probe, const QString &path) { return probe.exists && probe.exists(path); }

// Keys of the paths a command runs rather than writes: its program and the Python scripts it
// starts.
QSet<QString> pathsRunBy(const QString &expanded) {
    QSet<QString> run;
    const QString first = expanded.trimmed().section(u' ', 0, 0);
    if (!first.isEmpty()) run.insert(Where::key(first));
    for (const auto &m : ShellPatterns::get(ShellRx::pythonScript).globalMatch(expanded)) {
        const QString script = m.hasCaptured(u"qs"_s) ? m.captured(u"qs"_s)
                               : m.hasCaptured(u"ss"_s) ? m.captured(u"ss"_s)
                                                         : m.captured(u"bs"_s);
        run.insert(Where::key(script));
    }
    return run;
}

// The first of ~/.quarnhold's controls that a command that is not read-only may change: a path
// it names (other than what it runs), a file it redirects into, writes, deletes or moves, or
// the folder it works in.
std::optional<QString> changedControl(const Where &where, const CommandEffects &effects, const QString &expanded,
                                      const QStringList &absolute, bool deletesOrMoves) {
    const QSet<QString> run = pathsRunBy(expanded);
    QStringList named = absolute;
    // Words as the shell expands them, wherever the home folder is.
    for (const ShellCommand &cmd : effects.commands())
        for (const ShellWord &w : cmd.words.mid(1))
            if (w.value.startsWith(u'/')) named << Where::normalise(w.value);
    for (const QString &p : named)
        if (where.isControl(p) && !run.contains(Where::key(p))) return p;
    QStringList relative = where.redirectTargets(expanded) + where.relativeWriteTargets(expanded);
    if (deletesOrMoves) relative << where.relativeTargets(expanded);
    if (const auto control = where.firstControl(relative)) return control;
    if (where.isControl(where.cwd())) return where.cwd();
    return std::nullopt;
}

// The endpoint setting a command may change: a file it redirects into or writes through an
// option, and unless it only reads, any path it names or a folder below home that holds one
// (a delete, a move or a copy into it reaches the file).
std::optional<QString> crChangedSetting(const Where &where, const CommandEffects &effects, const QString &expanded,
                                        bool readOnly) {
    QStringList written;
    for (const auto &m : ShellPatterns::get(ShellRx::redirect).globalMatch(expanded)) written << m.captured(2);
    written << effects.optionWriteTargets();
    for (const QString &w : written)
        if (const auto setting = where.endpointSettingNamed(w, false)) return setting;
    if (readOnly) return std::nullopt;
    // Programs that only read, whatever their options: one of them naming a setting in a line
    // that writes elsewhere changes nothing there (its redirections are counted above).
    static const QSet<QString> onlyRead = {
        u"ls"_s,   u"cat"_s,  u"head"_s, u"tail"_s, u"wc"_s,        u"stat"_s,      u"file"_s,     u"du"_s,
        u"df"_s,   u"tree"_s, u"grep"_s, u"egrep"_s, u"fgrep"_s,    u"md5sum"_s,    u"sha256sum"_s, u"cmp"_s,
        u"diff"_s, u"echo"_s, u"printf"_s, u"pwd"_s, u"readlink"_s, u"realpath"_s,  u"basename"_s, u"dirname"_s,
    };
    for (const ShellCommand &cmd : effects.commands()) {
        if (onlyRead.contains(cmd.program())) continue;
        for (const ShellWord &w : cmd.words.mid(1))
            if (const auto setting = where.endpointSettingNamed(w.value, true)) return setting;
    }
    return std::nullopt;
}

// The first of the app's own private places (its tokens, data and settings) that the command's
// words reach once the shell expands them: a command reads there only what a credential holds.
std::optional<QString> crPrivateRead(const Where &where, const CommandEffects &effects) {
    const QString home = Where::normalise(where.probe().home);
    if (home.isEmpty() || home == u"/"_s) return std::nullopt;
    QStringList places;
    for (const QString &p : where.probe().privatePlaces) {
        const QString path = Where::normalise(p);
        if (!path.startsWith(home + u'/')) continue;
        places << path.mid(home.size() + 1) + (QFileInfo(path).isFile() ? QString() : u"/"_s);
    }
    const QStringList reached =
        effects.reachedPlaces(home, [&where](const QString &word) { return where.resolve(where.expand(word)); }, places);
    if (reached.isEmpty()) return std::nullopt;
    // The most telling one: a file (a token) before a folder, the deepest folder before the rest.
    QString named = reached.first();
    for (const QString &r : reached) {
        const bool file = !r.endsWith(u'/'), namedFile = !named.endsWith(u'/');
        if ((file && !namedFile) || (file == namedFile && r.size() > named.size())) named = r;
    }
    if (named.endsWith(u'/')) named.chop(1);
    return named;
}

ApprovalFacts crSecretReadFacts(const QString &trimmed, const QString &file) {
    return ApprovalFacts::of(ApprovalClass::secretRead, u"Read a file that usually holds a password or key"_s, trimmed,
                             u"it reads "_s + file + u", which usually holds a password or key"_s);
}

// Steps 2 onwards for one trimmed, non-empty command.
// The rules read the command as written and as the shell will run it: its words after quote
// removal, plus the credential places its path words can reach once expanded.
struct CommandForms {
    QString dequoted;
    QString revealed;
};

CommandForms formsOf(const CommandEffects &effects, const QString &collapsed, const Where &where) {
    CommandForms forms;
    forms.dequoted = ShellWords::dequoted(collapsed);
    const QStringList reached = effects.reachedSecrets(
        where.probe().home, [&where](const QString &word) { return where.resolve(where.expand(word)); });
    forms.revealed = forms.dequoted + u' ' + reached.join(u' ');
    return forms;
}

bool anyMatch(const EcmaRegex &re, std::initializer_list<QString> texts) {
    for (const QString &t : texts)
        if (re.hasMatch(t)) return true;
    return false;
}

// A path that stays inside the agent's own folders.
bool allOurs(const Where &where, const QStringList &words) {
    for (const QString &w : words)
        if (!where.ours(where.resolve(where.expand(w)))) return false;
    return true;
}

// The terminal and the standard streams: writing there changes no file.
bool crIsStreamPath(const QString &path) {
    static const QSet<QString> streams = {u"/dev/null"_s, u"/dev/stdout"_s, u"/dev/stderr"_s, u"/dev/tty"_s};
    return streams.contains(path) || path.startsWith(u"/dev/fd/"_s);
}

ApprovalFacts crWipeFacts(const QString &folder, const QString &trimmed) {
    return ApprovalFacts::of(ApprovalClass::wipe, u"Delete everything in "_s + folder, trimmed,
                             u"it removes a whole personal folder or drive, and a shell delete cannot be undone"_s);
}

// What a delete removes, as paths, each with the folder an "always" answer would name: the
// folder a file is in, or the folder a glob or a find works through.
struct CrDeleteTargets {
    QStringList paths;
    QStringList folders;
};

CrDeleteTargets crDeleteTargetsOf(const Where &where, const CommandEffects::DeletedPlaces &places) {
    CrDeleteTargets out;
    const auto add = [&](const ShellWord &w, bool inside) {
        if (!w.pattern.startsWith(u'/') && !where.cwd().startsWith(u'/')) return;
        const QString path = where.placeOf(w);
        if (out.paths.contains(path)) return;
        const bool glob = Where::normalise(w.pattern.startsWith(u'/') ? w.pattern : Where::join(where.cwd(), w.pattern))
                          != path;
        out.paths << path;
        out.folders << (inside || glob ? path : Where::dirname(path));
    };
    for (const ShellWord &w : places.whole) add(w, false);
    for (const ShellWord &w : places.within) add(w, true);
    return out;
}

ApprovalFacts classifyCommand(const QString &trimmed, const QString &cwdGiven, const QString &workspace,
                              const PathProbe &probe) {
    const QString collapsed = CommandRules::collapsed(trimmed);
    const CommandEffects effects(collapsed, probe.home);
    const Where where(workspace, cwdGiven, probe);
    const CommandForms forms = formsOf(effects, collapsed, where);

    for (const ShellRule &row : ShellPatterns::table(ShellTable::forbiddenCommands))
        if (anyMatch(row.regex, {trimmed, forms.dequoted}))
            return ApprovalFacts::of(ApprovalClass::forbidden, u"Quarnhold will not do that"_s, trimmed,
                                u"Quarnhold will not do that: "_s + row.reason + u'.');
    for (const ShellRule &row : ShellPatterns::table(ShellTable::forbiddenPaths))
        for (const QString &text : {collapsed, forms.revealed})
            if (const auto m = row.regex.match(text); m.hasMatch())
                return ApprovalFacts::of(ApprovalClass::forbidden, u"Quarnhold will not do that"_s, trimmed,
                                    u"That touches a protected location ("_s + m.captured(0) +
                                        u"). System folders and credentials are off limits, and this is not something I can ask you to approve."_s);

    const QString expanded = where.expand(collapsed);
    if (ShellPatterns::get(ShellRx::cdOnly).hasMatch(expanded))
        return ApprovalFacts::of(ApprovalClass::read, u"Go to a folder"_s, trimmed);
    if (const auto cd = ShellPatterns::get(ShellRx::cdThen).match(expanded); cd.hasMatch()) {
        const QString folder =
            (cd.hasCaptured(1) ? cd.captured(1) : cd.hasCaptured(2) ? cd.captured(2) : cd.captured(3)).trimmed();
        if (!folder.isEmpty() && !ShellPatterns::get(ShellRx::folderChars).hasMatch(folder))
            return CommandRules::facts(cd.captured(4), where.resolve(folder), workspace, probe).withTarget(trimmed);
    }

    const QStringList absolute = CommandRules::absolutePaths(expanded);
    const bool deletes = anyMatch(ShellPatterns::get(ShellRx::deleteVerbs), {trimmed, forms.dequoted}) || effects.deletes();
    const bool moves = anyMatch(ShellPatterns::get(ShellRx::moveVerbs), {trimmed, forms.dequoted});
    // The words the deletes are given, expanded as the shell expands them, then the text.
    const CommandEffects::DeletedPlaces places = effects.deletedPlaces();
    if (deletes) {
        if (const auto folder = where.wipedFolder(places.whole)) return crWipeFacts(*folder, trimmed);
        if (const auto folder = where.wholeFolder(absolute, expanded)) return crWipeFacts(*folder, trimmed);
    }
    const bool readOnly = ReadOnlyCommand::isReadOnlyCommand(collapsed);
    const std::optional<QString> privateRead = crPrivateRead(where, effects);
    if (const auto setting = crChangedSetting(where, effects, expanded, readOnly)) {
        ApprovalFacts f = CommandRules::settingsFacts(trimmed, *setting);
        // The card names everything the line does to the places it touches.
        if (privateRead) f.reason += u"; it also reads "_s + *privateRead + u", which usually holds a password or key"_s;
        return f;
    }

    for (const QString &text : {trimmed, forms.revealed})
        if (const auto [sends, file] = CommandRules::isExfiltration(text); sends)
            return ApprovalFacts::of(ApprovalClass::secretRead, u"Read a private file and send it off this computer"_s,
                                trimmed, u"it reads "_s + file + u" and sends it off this computer"_s);
    for (const ShellRule &row : ShellPatterns::table(ShellTable::sensitiveReads))
        for (const QString &text : {collapsed, forms.revealed})
            if (const auto m = row.regex.match(text); m.hasMatch()) return crSecretReadFacts(trimmed, m.captured(0));
    if (privateRead) return crSecretReadFacts(trimmed, *privateRead);

    if (readOnly) return ApprovalFacts::of(ApprovalClass::read, u"Read files"_s, trimmed);
    if (const auto control = changedControl(where, effects, expanded, absolute, deletes || moves)) {
        const auto place = where.controlAt(*control);
        const bool own = !place || place->kind == platform::os::ConsentKind::appControl;
        return CommandRules::controlFacts(trimmed, *control, own ? QString() : platform::os::ConsentPlaces::reason(*place));
    }
    if (ReadOnlyCommand::isReadOnlyCommand(collapsed, true)) {
        ApprovalFacts f = ApprovalFacts::of(ApprovalClass::createNew, u"Make a folder"_s, trimmed);
        QStringList made = absolute;
        for (const ShellCommand &cmd : effects.commands()) {
            if (cmd.program() != u"mkdir") continue;
            for (qsizetype i = 1; i < cmd.words.size(); ++i) {
                const ShellWord &w = cmd.words.at(i);
                if (w.value == u"-m") ++i;
                else if (!w.value.startsWith(u'-') && !w.opaque()) made << Where::normalise(where.resolve(w.value));
            }
        }
        QStringList parents;
        for (const QString &p : std::as_const(made)) {
            if (where.ours(p) || probeExists(probe, p) || f.createdPaths.contains(p)) continue;
            f.createdPaths << p;
            if (!probeMadeHere(probe, p) && !parents.contains(Where::dirname(p))) parents << Where::dirname(p);
        }
        // A new folder among the person's own changes their computer, which "Ask me first" asks
        // about; one in a folder made in this conversation is the agent's own work.
        if (!parents.isEmpty()) {
            f.approvalClass = ApprovalClass::editOutside;
            f.reason = u"it makes a new folder outside your Quarnhold folder"_s;
            if (parents.size() == 1) f.rememberNote = parents.first();
        }
        return f;
    }

    const QList<const ShellRule *> later = ShellPatterns::runsLater();
    for (const ShellRule &row : ShellPatterns::table(ShellTable::systemRules))
        if (anyMatch(row.regex, {trimmed, forms.dequoted})) {
            ApprovalFacts f = ApprovalFacts::of(ApprovalClass::system, u"Run a system-level command"_s, trimmed, row.reason);
            // What runs on its own later (profiles, hooks, schedules) is a consent control.
            f.alwaysAsk = later.contains(&row);
            return f;
        }

    if (const auto start = ShellPatterns::get(ShellRx::startsProgramFile).match(expanded); start.hasMatch())
        if (ShellPatterns::get(ShellRx::download).hasMatch(trimmed) || where.isDownloaded(start.captured(1)))
            return ApprovalFacts::of(ApprovalClass::system, u"Run a downloaded program"_s, trimmed,
                                u"it starts a program that was downloaded, not one you installed"_s);

    // Code the command carries rather than names: what it does cannot be read from it. A
    // literal "sh -c" script is judged as a command of its own.
    if (const auto code = effects.unseenCode())
        return ApprovalFacts::of(ApprovalClass::system, code->what, trimmed, code->reason);
    for (const QString &script : effects.inlineShellScripts()) {
        const ApprovalFacts inner = CommandRules::facts(script, where.cwd(), workspace, probe);
        if (inner.approvalClass != ApprovalClass::read && inner.approvalClass != ApprovalClass::ordinary)
            return inner.withTarget(trimmed);
    }
    if (const auto targets = effects.permissionTargets()) {
        if (targets->isEmpty() || !allOurs(where, *targets))
            return ApprovalFacts::of(ApprovalClass::system, u"Change who owns files or who may use them"_s, trimmed,
                                u"it changes who owns files or who may open or run them, outside your Quarnhold folder"_s);
        return ApprovalFacts::of(ApprovalClass::changeInside, u"Change permissions in your Quarnhold folder"_s, trimmed);
    }

    if (const auto reason = InstallRules::installOutside(collapsed, workspace, cwdGiven, probe.home))
        return ApprovalFacts::of(ApprovalClass::install, u"Install software"_s, trimmed, *reason);

    if (deletes || moves) {
        const CrDeleteTargets deleted = deletes ? crDeleteTargetsOf(where, places) : CrDeleteTargets();
        QStringList targets = deleted.paths;
        if (moves || targets.isEmpty())
            for (const QString &p : absolute)
                if (!targets.contains(p)) targets << p;
        bool known = !targets.isEmpty();
        if (!known) {
            targets = where.relativeTargets(expanded);
            known = !targets.isEmpty();
        }
        if (!known) targets = {where.cwd()};
        const auto allOf = [&targets](auto pred) { return std::all_of(targets.begin(), targets.end(), pred); };
        if (allOf([&](const QString &t) { return where.ours(t); }))
            return ApprovalFacts::of(ApprovalClass::changeInside,
                                deletes ? u"Delete files in your Quarnhold folder"_s : u"Move files in your Quarnhold folder"_s,
                                trimmed);
        if (known && allOf([&](const QString &t) { return where.ours(t) || probeMadeHere(probe, t); }))
            return ApprovalFacts::of(ApprovalClass::createNew, u"Remove files made in this conversation"_s, trimmed);
        if (deletes && known && probe.addsUpToWipe && probe.addsUpToWipe(targets))
            return ApprovalFacts::of(ApprovalClass::wipe, u"Delete most of a personal folder"_s, trimmed,
                                u"with what this run has already deleted, it removes at least half of that folder, and a shell delete cannot be undone"_s);
        ApprovalFacts f = ApprovalFacts::of(ApprovalClass::removeOutside, deletes ? u"Delete files"_s : u"Move files"_s, trimmed,
                                       u"it is outside your Quarnhold folder, and a shell "_s +
                                           (deletes ? u"delete"_s : u"move"_s) + u" cannot be undone"_s);
        if (known) {
            // A standing yes for one folder settles it only when everything it takes is there.
            QStringList folders;
            for (qsizetype i = 0; i < targets.size(); ++i)
                if (!where.ours(targets.at(i))) {
                    const QString folder = i < deleted.folders.size() ? deleted.folders.at(i) : Where::dirname(targets.at(i));
                    if (!folders.contains(folder, Qt::CaseInsensitive)) folders << folder;
                }
            if (folders.size() == 1) f.rememberNote = folders.first();
        } else {
            f.rememberNote = targets.first();
        }
        if (deletes && known) f.deletedPaths = targets;
        return f;
    }

    QSet<QString> scriptsRun;
    for (const auto &m : ShellPatterns::get(ShellRx::pythonScript).globalMatch(expanded)) {
        const QString script = m.hasCaptured(u"qs"_s) ? m.captured(u"qs"_s)
                               : m.hasCaptured(u"ss"_s) ? m.captured(u"ss"_s)
                                                         : m.captured(u"bs"_s);
        scriptsRun.insert(Where::key(script));
    }
    // A program run from the own runtime is the agent's own, as before the runtime became a
    // control; only changing it asks.
    const QSet<QString> run = pathsRunBy(expanded);
    QStringList outside;
    for (const QString &p : absolute)
        if (!where.ours(p) && !(where.isControl(p) && run.contains(Where::key(p))) &&
            !ShellPatterns::get(ShellRx::programExtension).hasMatch(p) && !scriptsRun.contains(Where::key(p)))
            outside << p;
    if (ShellPatterns::get(ShellRx::copyVerbs).hasMatch(trimmed) && outside.size() >= 2) outside = {outside.last()};
    QStringList written = outside;
    // Files it writes through redirections and file verbs (tee, touch, cp …): outside the
    // Quarnhold folder they count wherever the line runs.
    QStringList writes = where.redirectTargets(expanded) + where.relativeWriteTargets(expanded);
    for (const ShellCommand &cmd : effects.commands()) {
        const QString program = cmd.program();
        if (program != u"tee" && program != u"touch" && program != u"dd") continue;
        for (const ShellWord &w : cmd.words.mid(1)) {
            if (program == u"dd") {
                if (w.value.startsWith(u"of="_s)) writes << where.resolve(where.expand(w.value.mid(3)));
            } else if (!w.value.startsWith(u'-') && !w.opaque()) {
                writes << where.resolve(where.expand(w.value));
            }
        }
    }
    for (const QString &p : std::as_const(writes))
        if (!where.ours(p) && !crIsStreamPath(p) && !written.contains(p)) written << p;
    // Files written through an option of a reading command (sort -o, find -fprint).
    for (const QString &target : effects.optionWriteTargets()) {
        const QString path = where.resolve(where.expand(target));
        if (!where.ours(path) && !written.contains(path)) written << path;
    }
    if (written.isEmpty()) return ApprovalFacts::of(ApprovalClass::ordinary, u"Run a command"_s, trimmed);
    for (const QString &p : written)
        if (probeExists(probe, p) && !probeMadeHere(probe, p)) {
            ApprovalFacts f = ApprovalFacts::of(ApprovalClass::editOutside, u"Change files outside your Quarnhold folder"_s,
                                           trimmed, u"it names "_s + p + u", which is already there, and may change it"_s);
            f.rememberNote = Where::dirname(p);
            return f;
        }
    ApprovalFacts f = ApprovalFacts::of(ApprovalClass::createNew, u"Create new files"_s, trimmed);
    f.createdPaths = written;
    return f;
}

// One part of a line that the shell runs as a command of its own, with the folder it runs in.
struct CrPart {
    QString text;
    QString cwd;
};

// The index after the ")" that closes the "(" before from (quotes, escapes and nesting
// followed); the end of the text when none does.
qsizetype crAfterClose(const QString &s, qsizetype from) {
    int depth = 1;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\') {
            ++i;
        } else if (c == u'\'') {
            const qsizetype close = s.indexOf(u'\'', i + 1);
            i = close < 0 ? s.size() : close;
        } else if (c == u'"') {
            for (++i; i < s.size() && s.at(i) != u'"'; ++i)
                if (s.at(i) == u'\\') ++i;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

// The index of the backtick that closes the one before from, or the end.
qsizetype crBacktickClose(const QString &s, qsizetype from) {
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s.at(i) == u'\\') ++i;
        else if (s.at(i) == u'`') return i;
    }
    return s.size();
}

// A piece without the keywords that only frame it ("if", "then", "do", "{", "}" …).
QString crWithoutKeywords(const QString &piece) {
    static const QSet<QString> framing = {u"if"_s, u"then"_s, u"else"_s, u"elif"_s, u"fi"_s, u"do"_s, u"done"_s,
                                          u"while"_s, u"until"_s, u"{"_s, u"}"_s, u"!"_s, u"esac"_s};
    QStringList words = piece.trimmed().split(u' ', Qt::SkipEmptyParts);
    while (!words.isEmpty() && framing.contains(words.first())) words.removeFirst();
    while (!words.isEmpty() && (words.last() == u"}" || words.last() == u"fi" || words.last() == u"done")) words.removeLast();
    return words.join(u' ');
}

// The commands of a list, a pipeline or several lines, and those inside substitutions,
// subshells and find's -exec, each with the folder a "cd" before it in the same list moved to.
void crParts(const QString &line, const QString &cwd, const QString &workspace, const PathProbe &probe,
             QList<CrPart> &out, int depth) {
    if (depth > 8) return;
    QString current = cwd;
    QString piece;
    QList<QString> inner;
    QStringList heredocs;
    const auto endPiece = [&] {
        const QString text = crWithoutKeywords(piece);
        piece.clear();
        if (!text.isEmpty()) {
            out << CrPart{text, current};
            const CommandEffects effects(text, probe.home);
            for (const QString &run : effects.runForEachFile()) crParts(run, current, workspace, probe, out, depth + 1);
            // A literal "cd" moves the commands after it in this list.
            const QList<ShellCommand> &cmds = effects.commands();
            if (cmds.size() == 1 && cmds.first().words.size() == 2 && !cmds.first().words.at(1).opaque()) {
                const QString program = cmds.first().program();
                const QString folder = cmds.first().words.at(1).value;
                if ((program == u"cd" || program == u"pushd" || program == u"chdir") && !folder.startsWith(u'-'))
                    current = Where(workspace, current, probe).resolve(folder);
            }
        }
        for (const QString &code : inner) crParts(code, current, workspace, probe, out, depth + 1);
        inner.clear();
    };
    const auto atWordStart = [&piece] { return piece.isEmpty() || piece.back().isSpace(); };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        const QChar next = i + 1 < line.size() ? line.at(i + 1) : QChar();
        if (c == u'\\') {
            piece += line.mid(i, 2);
            ++i;
        } else if (c == u'\'') {
            const qsizetype close = line.indexOf(u'\'', i + 1);
            const qsizetype end = close < 0 ? line.size() : close + 1;
            piece += line.mid(i, end - i);
            i = end - 1;
        } else if (c == u'"') {
            // Substitutions run inside double quotes too.
            qsizetype j = i + 1;
            for (; j < line.size() && line.at(j) != u'"'; ++j) {
                if (line.at(j) == u'\\') {
                    ++j;
                } else if (line.at(j) == u'$' && j + 1 < line.size() && line.at(j + 1) == u'(') {
                    const qsizetype after = crAfterClose(line, j + 2);
                    inner << line.mid(j + 2, std::max<qsizetype>(0, after - j - 3));
                    j = after - 1;
                } else if (line.at(j) == u'`') {
                    const qsizetype close = crBacktickClose(line, j + 1);
                    inner << line.mid(j + 1, close - j - 1);
                    j = close;
                }
            }
            piece += line.mid(i, j + 1 - i);
            i = j;
        } else if (c == u'`') {
            const qsizetype close = crBacktickClose(line, i + 1);
            inner << line.mid(i + 1, close - i - 1);
            piece += line.mid(i, close + 1 - i);
            i = close;
        } else if (next == u'(' && (c == u'$' || c == u'<' || c == u'>')) {
            const qsizetype after = crAfterClose(line, i + 2);
            inner << line.mid(i + 2, std::max<qsizetype>(0, after - i - 3));
            piece += line.mid(i, after - i);
            i = after - 1;
        } else if (c == u'(' && atWordStart()) {
            const qsizetype after = crAfterClose(line, i + 1);
            inner << line.mid(i + 1, std::max<qsizetype>(0, after - i - 2));
            piece += line.mid(i, after - i);
            i = after - 1;
        } else if (c == u'#' && atWordStart()) {
            while (i + 1 < line.size() && line.at(i + 1) != u'\n') ++i;
        } else if (c == u'<' && next == u'<' && (i + 2 >= line.size() || line.at(i + 2) != u'<')) {
            // A here-document: its lines are the command's input, not commands.
            qsizetype j = i + 2;
            if (j < line.size() && line.at(j) == u'-') ++j;
            while (j < line.size() && line.at(j) == u' ') ++j;
            qsizetype end = j;
            while (end < line.size() && !line.at(end).isSpace() && !u";&|<>()"_s.contains(line.at(end))) ++end;
            QString word = line.mid(j, end - j);
            word.remove(u'\'').remove(u'"').remove(u'\\');
            if (!word.isEmpty()) heredocs << word;
            piece += line.mid(i, end - i);
            i = end - 1;
        } else if (c == u'\n') {
            endPiece();
            for (const QString &word : std::as_const(heredocs)) {
                while (i + 1 < line.size()) {
                    const qsizetype eol = line.indexOf(u'\n', i + 1);
                    const qsizetype stop = eol < 0 ? line.size() : eol;
                    const QString body = line.mid(i + 1, stop - i - 1);
                    i = stop;
                    QString bare = body;
                    while (bare.startsWith(u'\t')) bare.remove(0, 1);
                    if (bare == word || bare.trimmed() == word) break;
                }
            }
            heredocs.clear();
        } else if (c == u';' || c == u'|' || (c == u'&' && next != u'>' && !piece.endsWith(u'>') && !piece.endsWith(u'<'))) {
            endPiece();
            if (next == c || (c == u'|' && next == u'&')) ++i;
        } else {
            piece += c;
        }
    }
    endPiece();
}

// How far a class goes in the policy: what ask mode does with it, whether it is always
// asked, what auto mode does after outside words and before them, whether no standing
// answer settles it.
std::tuple<int, bool, int, int, bool> crDanger(const ApprovalFacts &f) {
    const ApprovalRow &r = ApprovalPolicy::row(f.approvalClass);
    const auto rank = [](ApprovalVerdict v) { return v == ApprovalVerdict::refuse ? 2 : v == ApprovalVerdict::ask ? 1 : 0; };
    const bool unsettled = !r.remember || (r.remember == RememberKind::folder && !f.rememberNote);
    return {rank(r.careful), f.alwaysAsk, rank(r.autoTainted), rank(r.autoClean), unsettled};
}

// What could settle an ask without a card: a standing yes for one folder, or for installs.
QString crSettledBy(const ApprovalFacts &f) {
    const ApprovalRow &r = ApprovalPolicy::row(f.approvalClass);
    if (f.alwaysAsk || !r.remember) return {};
    if (r.remember == RememberKind::installs) return u"installs"_s;
    return f.rememberNote ? u"folder:"_s + Where::key(*f.rememberNote) : QString();
}

// The facts of a whole line (first) and of its parts: the most dangerous decides, the whole
// line on a tie, a standing answer settles it only when it settles every part that asks, and
// what every part makes or deletes is kept.
ApprovalFacts crWorst(QList<ApprovalFacts> parts, const QString &trimmed) {
    QSet<QString> settled;
    bool unsettled = false;
    for (const ApprovalFacts &f : parts) {
        if (ApprovalPolicy::row(f.approvalClass).careful != ApprovalVerdict::ask) continue;
        const QString by = crSettledBy(f);
        if (by.isEmpty()) unsettled = true;
        else settled.insert(by);
    }
    if (settled.size() > 1 || (unsettled && !settled.isEmpty()))
        for (ApprovalFacts &f : parts)
            if (ApprovalPolicy::row(f.approvalClass).remember == RememberKind::folder) f.rememberNote.reset();
    qsizetype worst = 0;
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (crDanger(parts.at(i)) > crDanger(parts.at(worst))) worst = i;
    ApprovalFacts out = parts.at(worst).withTarget(trimmed);
    for (const ApprovalFacts &f : std::as_const(parts)) {
        for (const QString &p : f.createdPaths)
            if (!out.createdPaths.contains(p)) out.createdPaths << p;
        for (const QString &p : f.deletedPaths)
            if (!out.deletedPaths.contains(p)) out.deletedPaths << p;
    }
    return out;
}

} // namespace

ApprovalFacts CommandRules::controlFacts(const QString &target, const QString &control, const QString &why) {
    ApprovalFacts f = ApprovalFacts::of(
        ApprovalClass::system, why.isEmpty() ? u"Change Quarnhold's own settings"_s : u"Change a file that decides what runs"_s,
        target,
        why.isEmpty()
            ? u"it changes "_s + control +
                  u", which decides what Quarnhold may do and what it runs (approvals, apps, skills or its own runtime)"_s
            : why);
    f.alwaysAsk = true;
    return f;
}

ApprovalFacts CommandRules::settingsFacts(const QString &target, const QString &setting) {
    ApprovalFacts f = ApprovalFacts::of(ApprovalClass::system, u"Change which model Quarnhold talks to"_s, target,
                                        u"it changes "_s + setting +
                                            u", your setting for which model and search services get your conversations"_s);
    f.alwaysAsk = true;
    return f;
}

namespace {

// Programs that write nothing but their output (output options are read apart).
const QSet<QString> &crNoWrites() {
    static const QSet<QString> names = {
        u"echo"_s, u"printf"_s, u"true"_s, u"false"_s, u"exit"_s, u":"_s, u"cat"_s, u"ls"_s, u"pwd"_s, u"cd"_s,
        u"test"_s, u"["_s, u"sleep"_s, u"grep"_s, u"egrep"_s, u"fgrep"_s, u"head"_s, u"tail"_s, u"wc"_s, u"sort"_s,
        u"uniq"_s, u"cut"_s, u"tr"_s, u"date"_s, u"whoami"_s, u"id"_s, u"stat"_s, u"file"_s, u"find"_s, u"which"_s,
        u"basename"_s, u"dirname"_s, u"realpath"_s, u"readlink"_s, u"du"_s, u"df"_s, u"env"_s, u"export"_s,
        u"read"_s, u"seq"_s, u"yes"_s, u"diff"_s, u"cmp"_s, u"md5sum"_s, u"sha256sum"_s, u"tree"_s, u"less"_s,
        u"more"_s, u"awk"_s, u"jq"_s, u"xargs"_s,
    };
    return names;
}

// Programs whose operands are the files they write (sources of a copy included: generous, so
// a real block is never missed, while a printf naming a path still writes nothing).
const QSet<QString> &crFileVerbs() {
    static const QSet<QString> names = {
        u"tee"_s, u"cp"_s, u"mv"_s, u"rm"_s, u"rmdir"_s, u"unlink"_s, u"mkdir"_s, u"touch"_s, u"ln"_s,
        u"install"_s, u"truncate"_s, u"shred"_s, u"dd"_s, u"chmod"_s, u"chown"_s, u"chgrp"_s, u"rsync"_s,
        u"sed"_s, u"mktemp"_s,
    };
    return names;
}

} // namespace

std::optional<QStringList> CommandRules::writtenPaths(const QString &command, const QString &cwd,
                                                      const QString &workspace, const PathProbe &probe) {
    const QString line = collapsed(command.trimmed());
    const CommandEffects effects(line, probe.home);
    if (effects.unseenCode() || !effects.inlineShellScripts().isEmpty()) return std::nullopt;
    const Where where(workspace, cwd, probe);
    QStringList out;
    const auto add = [&](const QString &word) {
        if (word.isEmpty()) return;
        const QString path = Where::normalise(where.resolve(where.expand(word)));
        if (!out.contains(path)) out << path;
    };
    // Redirections outside quotes: a quoted "> /x" inside a printf is text, not a write.
    if (const std::optional<QString> skeleton = ReadOnlyCommand::skeleton(line)) {
        static const QRegularExpression redirect(uR"re((?:^|[^<>])>>?\|?\s*([^\s&;|<>()]+))re"_s);
        for (auto it = redirect.globalMatch(*skeleton); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (!target.contains(u'')) add(target);
        }
    } else {
        return std::nullopt;
    }
    for (const QString &target : effects.optionWriteTargets()) add(target);
    const CommandEffects::DeletedPlaces deleted = effects.deletedPlaces();
    for (const QList<ShellWord> *words : {&deleted.whole, &deleted.within})
        for (const ShellWord &w : *words) add(where.placeOf(w));
    for (const ShellCommand &cmd : effects.commands()) {
        const QString program = cmd.program();
        if (program.isEmpty() || crNoWrites().contains(program)) continue;
        if (!crFileVerbs().contains(program)) return std::nullopt;
        for (const ShellWord &w : cmd.words.mid(1)) {
            QString value = w.globs ? where.placeOf(w) : w.value;
            if (program == u"dd" && value.startsWith(u"of="_s)) value = value.mid(3);
            else if (value.startsWith(u'-') || (program == u"sed" && !value.contains(u'/'))) continue;
            add(value);
        }
    }
    return out;
}

QString CommandRules::collapsed(const QString &text) {
    const EcmaRegex &runs = ShellPatterns::get(ShellRx::backslashRuns);
    QString out;
    qsizetype last = 0;
    for (const auto &m : runs.globalMatch(text)) {
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += u'\\';
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

ApprovalFacts CommandRules::facts(const QString &command, const QString &cwd, const QString &workspace,
                                  const std::optional<PathProbe> &probe) {
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty())
        return ApprovalFacts::of(ApprovalClass::forbidden, u"Nothing to run"_s, QString(), u"There is no command here."_s);
    const PathProbe p = probe ? *probe : PathProbe::machine();
    // The line as a whole (pipes, redirections and what one command feeds another), then
    // each command in it on its own.
    QList<ApprovalFacts> judged = {classifyCommand(trimmed, cwd, workspace, p)};
    if (judged.first().approvalClass == ApprovalClass::forbidden) return judged.first();
    QList<CrPart> parts;
    crParts(trimmed, cwd, workspace, p, parts, 0);
    if (parts.size() == 1 && parts.first().text == trimmed && parts.first().cwd == cwd) return judged.first();
    for (const CrPart &part : parts) {
        if (part.text == trimmed && part.cwd == cwd) continue;
        ApprovalFacts f = classifyCommand(part.text, part.cwd, workspace, p);
        // Where an install puts things depends on what ran before it in the line (an
        // activated environment): the whole line's install rules have said it.
        if (f.approvalClass == ApprovalClass::install) continue;
        judged << f;
    }
    return crWorst(judged, trimmed);
}

std::optional<QString> CommandRules::secretNamedIn(const QString &text) {
    for (const ShellRule &row : ShellPatterns::table(ShellTable::sensitiveReads))
        if (const auto m = row.regex.match(text); m.hasMatch()) return m.captured(0);
    return std::nullopt;
}

std::pair<bool, QString> CommandRules::isExfiltration(const QString &text) {
    const std::optional<QString> secret = secretNamedIn(text);
    if (!secret) return {false, QString()};
    for (const ShellRule &row : ShellPatterns::table(ShellTable::egress))
        if (row.regex.hasMatch(text)) return {true, *secret};
    return {false, QString()};
}

std::optional<QStringList> CommandRules::visibleCommands(const QString &script) {
    const QList<EcmaRegex::Match> starts = ShellPatterns::get(ShellRx::startCall).globalMatch(script);
    if (starts.isEmpty()) return std::nullopt;
    QStringList commands;
    for (const auto &start : starts) {
        const QString after = script.mid(start.capturedEnd(0));
        if (const auto list = ShellPatterns::get(ShellRx::listLiteral).match(after); list.hasMatch()) {
            QStringList words;
            for (const QString &raw : list.captured(1).split(u',')) {
                const QString element = raw.trimmed();
                if (element.isEmpty()) continue;
                if (const auto e = ShellPatterns::get(ShellRx::listElement).match(element); e.hasMatch())
                    words << e.captured(2);
                else if (element == u"sys.executable")
                    words << u"python"_s;
                else
                    return std::nullopt;
            }
            if (words.isEmpty()) return std::nullopt;
            commands << words.join(u' ');
        } else if (const auto s = ShellPatterns::get(ShellRx::stringLiteral).match(after); s.hasMatch()) {
            commands << s.captured(2);
        } else {
            return std::nullopt;
        }
    }
    return commands;
}

QStringList CommandRules::splitTop(const QString &text, QChar separator) {
    QStringList pieces;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype close = text.indexOf(c, i + 1);
            if (close < 0) break;
            i = close;
            continue;
        }
        if (c == u'(' || c == u'[') ++depth;
        else if (c == u')' || c == u']') --depth;
        else if (c == separator && depth == 0) {
            pieces << text.mid(start, i - start);
            start = i + 1;
        }
    }
    pieces << text.mid(start);
    return pieces;
}

bool CommandRules::balanced(const QString &text) {
    int count = 0;
    for (const QChar c : text) {
        if (c == u'(') ++count;
        else if (c == u')' && --count < 0) return false;
    }
    return count == 0;
}

QStringList CommandRules::absolutePaths(const QString &command) {
    const QString withoutUrls = ShellPatterns::get(ShellRx::url).replace(command, u" "_s);
    QStringList out;
    const EcmaRegex &junk = ShellPatterns::get(ShellRx::trailingPathJunk);
    for (const auto &m : ShellPatterns::get(ShellRx::absolutePath).globalMatch(withoutUrls)) {
        const QString path = m.hasCaptured(1) ? m.captured(1) : m.hasCaptured(2) ? m.captured(2) : m.captured(3);
        const QString clean = junk.replace(path, QString());
        if (!clean.isEmpty()) out << clean;
    }
    return out;
}

} // namespace qh
