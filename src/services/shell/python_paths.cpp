/*
 * Works out from a script's text which paths it writes or deletes, without running it. Both scans
 * first build a table of names from the assignments, then hand the target expression of each
 * matched call to path, which takes it apart recursively and gives none as soon as a needed piece
 * cannot be followed. The two differ in what a failure does: the write scan marks its result
 * opaque and keeps what it has, while the delete scan gives up its whole list.
 */
#include "services/shell/python_paths.h"

#include "services/shell/command_rules.h"
#include "services/shell/shell_patterns.h"
#include "services/shell/where.h"

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// Undoes only the doubled backslash, so C:\\tmp in the source becomes C:\tmp; other escapes stay
// as written.
QString singleBackslashes(QString s) {
    s.replace(u"\\\\"_s, u"\\"_s);
    return s;
}

// Builds a path from parts the way pathlib and os.path.join do: an absolute part starts over.
std::optional<QString> joinedParts(const QStringList &parts, const PythonPaths::Names &names, const Where &where,
                                   bool skipEmpty) {
    std::optional<QString> built;
    for (const QString &raw : parts) {
        if (skipEmpty && raw.trimmed().isEmpty()) continue;
        const std::optional<QString> value = PythonPaths::path(raw, names, where);
        if (!value) return std::nullopt;
        // Parts "/a", "b", "/c" go from /a to /a/b and then to /c alone. Only a leading slash
        // counts as absolute here. If no part is left after skipping, the result is none.
        built = (!built || value->startsWith(u'/')) ? *value : Where::join(*built, *value);
    }
    return built;
}

const char16_t *const kPathWrappers[] = {u"str", u"os.fspath", u"os.path.abspath", u"os.path.normpath",
                                         u"os.path.realpath"};

} // namespace

std::optional<QString> PythonPaths::path(const QString &expression, const Names &names, const Where &where) {
    QString e = expression.trimmed();
    // Outer brackets go only if the inside balances: in (a) / (b) the inside would be "a) / (b",
    // so they stay.
    while (e.startsWith(u'(') && e.endsWith(u')') && e.size() >= 2 && CommandRules::balanced(e.mid(1, e.size() - 2)))
        e = e.mid(1, e.size() - 2).trimmed();
    if (e.isEmpty()) return std::nullopt;
    if (const auto m = ShellPatterns::get(ShellRx::pyString).match(e); m.hasMatch())
        return singleBackslashes(m.captured(2));
    if (names.contains(e)) return names.value(e);
    if (const QStringList parts = CommandRules::splitTop(e, u'/'); parts.size() >= 2)
        return joinedParts(parts, names, where, false);
    for (ShellRx call : {ShellRx::pyPathCtor, ShellRx::pyPathJoin})
        if (const auto m = ShellPatterns::get(call).match(e); m.hasMatch())
            return joinedParts(CommandRules::splitTop(m.captured(1), u','), names, where, true);
    for (const char16_t *wrapper : kPathWrappers) {
        const QString open = QString::fromUtf16(wrapper) + u'(';
        if (e.startsWith(open) && e.endsWith(u')')) {
            const QString inner = e.mid(open.size(), e.size() - open.size() - 1);
            // str(a) + str(b) also starts and ends like a wrapper, but its inside "a) + str(b"
            // does not balance, so it is left for the "+" branch.
            if (CommandRules::balanced(inner)) return path(inner, names, where);
        }
    }
    if (const auto m = ShellPatterns::get(ShellRx::pyDirname).match(e); m.hasMatch() && CommandRules::balanced(m.captured(1))) {
        const auto inner = path(m.captured(1), names, where);
        if (!inner) return std::nullopt;
        return Where::dirname(*inner);
    }
    const QString &home = where.probe().home;
    if (ShellPatterns::get(ShellRx::pyHome).hasMatch(e)) {
        if (home.isEmpty()) return std::nullopt;
        return home;
    }
    if (const auto m = ShellPatterns::get(ShellRx::pyExpandUser).match(e); m.hasMatch() && !home.isEmpty()) {
        const QString rest = ShellPatterns::get(ShellRx::leadingSlashes).replace(m.captured(2), QString());
        return rest.isEmpty() ? home : Where::join(home, rest);
    }
    if (ShellPatterns::get(ShellRx::pyCwd).hasMatch(e)) return where.cwd();
    if (const auto m = ShellPatterns::get(ShellRx::pyFString).match(e); m.hasMatch()) {
        bool known = true;
        const QString content = ShellPatterns::get(ShellRx::pyFField).replace(m.captured(2), [&](const EcmaRegex::Match &f) {
            const QString name = f.captured(1).trimmed();
            // An unknown name would be filled in as empty text and give a wrong but plausible
            // path, so the flag turns the whole f-string into none.
            if (!names.contains(name)) known = false;
            return names.value(name);
        });
        if (!known) return std::nullopt;
        const QString prefix = e.left(m.capturedStart(1));
        // A raw f-string keeps its backslashes as written.
        return prefix.contains(u'r', Qt::CaseInsensitive) ? content : singleBackslashes(content);
    }
    // Plain text joining with no separator added: "/a" + "b" is /ab.
    if (const QStringList parts = CommandRules::splitTop(e, u'+'); parts.size() >= 2) {
        QString joined;
        for (const QString &part : parts) {
            const auto value = path(part, names, where);
            if (!value) return std::nullopt;
            joined += *value;
        }
        return joined;
    }
    if (const auto m = ShellPatterns::get(ShellRx::pyParent).match(e); m.hasMatch()) {
        const auto base = path(m.captured(1), names, where);
        if (!base) return std::nullopt;
        return Where::dirname(*base);
    }
    if (const auto m = ShellPatterns::get(ShellRx::pyWithName).match(e); m.hasMatch()) {
        const auto base = path(m.captured(1), names, where);
        const auto name = path(m.captured(2), names, where);
        if (!base || !name) return std::nullopt;
        return Where::join(Where::dirname(*base), *name);
    }
    if (const auto m = ShellPatterns::get(ShellRx::pyWithSuffix).match(e); m.hasMatch()) {
        auto base = path(m.captured(1), names, where);
        const auto suffix = path(m.captured(2), names, where);
        if (!base || !suffix) return std::nullopt;
        const qsizetype dot = base->lastIndexOf(u'.');
        const qsizetype sep = std::max(base->lastIndexOf(u'/'), base->lastIndexOf(u'\\'));
        // A dot counts only after the last separator: with ".txt", /a/c.md becomes /a/c.txt, while
        // /a.b/c keeps its folder and becomes /a.b/c.txt.
        if (dot > sep) base->truncate(dot);
        return *base + *suffix;
    }
    return std::nullopt;
}

PythonPaths::Names PythonPaths::names(const QString &script, const Where &where) {
    Names table;
    // Assignments are read in order, each with the names known so far. After a = "/x" and b = a +
    // "/y", b is /x/y; if a is then set to something that cannot be followed, a is dropped so its
    // old value is not used, and b stays.
    for (const auto &m : ShellPatterns::get(ShellRx::pyAssignment).globalMatch(script)) {
        const QString name = m.captured(1);
        if (const auto value = path(m.captured(2), table, where)) table.insert(name, *value);
        else table.remove(name);
    }
    return table;
}

PythonPaths::Writes PythonPaths::writeTargets(const QString &script, const Where &where) {
    const Names table = names(script, where);
    Writes out;
    // Counts recognised calls whether or not their target resolves. Zero means none of the known
    // write forms was found, hence opaque at the end.
    int found = 0;
    const auto add = [&](const QString &target, QStringList &list) {
        ++found;
        if (const auto value = path(target.trimmed(), table, where)) list << where.resolve(*value);
        else out.opaque = true;
    };
    const EcmaRegex &writeMode = ShellPatterns::get(ShellRx::pyModeWrites);
    for (const auto &m : ShellPatterns::get(ShellRx::pyOpenLiteral).globalMatch(script))
        if (writeMode.hasMatch(m.captured(2))) add(m.captured(1), out.files);
    if (ShellPatterns::get(ShellRx::pyOpenVariableMode).hasMatch(script)) {
        ++found;
        out.opaque = true;
    }
    for (const auto &m : ShellPatterns::get(ShellRx::pyPathlibOpen).globalMatch(script))
        if (writeMode.hasMatch(m.captured(2))) add(m.captured(1), out.files);
    for (ShellRx scan : {ShellRx::pyPathlibWrite, ShellRx::pyDataSave, ShellRx::pyImwrite, ShellRx::pyCopy})
        for (const auto &m : ShellPatterns::get(scan).globalMatch(script)) add(m.captured(1), out.files);
    for (ShellRx scan : {ShellRx::pyMakedirs, ShellRx::pyPathlibMkdir})
        for (const auto &m : ShellPatterns::get(scan).globalMatch(script)) add(m.captured(1), out.folders);
    if (found == 0) out.opaque = true;
    return out;
}

std::optional<QStringList> PythonPaths::removeTargets(const QString &script, const Where &where) {
    const Names table = names(script, where);
    QStringList out;
    bool any = false;
    for (ShellRx scan : {ShellRx::pyRemoveCall, ShellRx::pyRemoveMethod})
        for (const auto &m : ShellPatterns::get(scan).globalMatch(script)) {
            any = true;
            const auto value = path(m.captured(1).trimmed(), table, where);
            // One target that cannot be followed voids the list, since a partial one would look
            // complete to the caller.
            if (!value) return std::nullopt;
            // A relative target is taken from the working folder: x.txt in /w is /w/x.txt.
            out << Where::normalise(Where::join(where.cwd(), *value));
        }
    if (!any) return std::nullopt;
    return out;
}

} // namespace qh
