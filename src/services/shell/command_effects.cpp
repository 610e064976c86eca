/*
 * Works out from the words of a shell line what it would delete, which code it would run unseen,
 * whose permissions it changes, where its options write and which secret places it reaches. The
 * constructor has ShellWords split the line, then strips leading assignments and wrappers from
 * each command. It keeps the commands as split in _written, the stripped ones together with those
 * find would run in _commands, and the latter alone in _forEachFile. The query methods are const
 * and read these lists, so they can be called in any order. Nothing is executed; the helpers above
 * the class's methods hold what is known about single programs.
 */
#include "services/shell/command_effects.h"

#include "platform/os/credential_places.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace qh {

using namespace Qt::StringLiterals;

namespace {

// Programs that run the command given after their own options.
bool ceIsWrapper(const QString &p) {
    static const QSet<QString> words = {u"env"_s,   u"nice"_s,    u"nohup"_s,   u"timeout"_s, u"xargs"_s,  u"exec"_s,
                                        u"command"_s, u"builtin"_s, u"stdbuf"_s, u"setsid"_s,  u"time"_s,   u"ionice"_s,
                                        u"chrt"_s,  u"taskset"_s, u"unbuffer"_s, u"doas"_s,   u"sudo"_s,   u"flock"_s,
                                        u"watch"_s, u"parallel"_s, u"script"_s, u"su"_s};
    return words.contains(p);
}

// Options of those wrappers that take the next word as their value.
bool ceTakesValue(const QString &option) {
    // One table serves all the wrappers. A value glued to its option, as in "-n5", is not in it
    // and so counts as one word.
    static const QSet<QString> words = {u"-I"_s, u"-L"_s, u"-n"_s, u"-P"_s, u"-s"_s, u"-d"_s, u"-E"_s, u"-a"_s,
                                        u"-u"_s, u"-C"_s, u"-k"_s, u"-g"_s, u"-S"_s, u"-i"_s, u"-w"_s};
    return words.contains(option);
}

bool ceIsShell(const QString &p) {
    static const QSet<QString> words = {u"sh"_s, u"bash"_s, u"dash"_s, u"zsh"_s, u"ksh"_s, u"mksh"_s, u"fish"_s,
                                        u"csh"_s, u"tcsh"_s, u"ash"_s, u"busybox"_s, u"rbash"_s};
    return words.contains(p);
}

// Interpreters and the options that hand them code on the command line.
const QList<std::pair<QRegularExpression, QStringList>> &ceInterpreters() {
    // The patterns are anchored and take version numbers where listed: "python3.11" matches the
    // first row and yields "-c".
    static const QList<std::pair<QRegularExpression, QStringList>> rows = {
        {QRegularExpression(u"^(python[\\d.]*|py|pypy\\d*)$"_s), {u"-c"_s}},
        {QRegularExpression(u"^(node|nodejs|bun)$"_s), {u"-e"_s, u"--eval"_s, u"-p"_s, u"--print"_s}},
        {QRegularExpression(u"^deno$"_s), {u"eval"_s}},
        {QRegularExpression(u"^(perl|ruby|lua|luajit|osascript|rscript|tclsh|jshell)$"_s), {u"-e"_s, u"-E"_s}},
        {QRegularExpression(u"^php[\\d.]*$"_s), {u"-r"_s}},
    };
    return rows;
}

// The result points into the static table, so it stays valid; null means the program is not a
// known interpreter.
const QStringList *ceInlineFlags(const QString &program) {
    for (const auto &row : ceInterpreters())
        if (row.first.match(program).hasMatch()) return &row.second;
    return nullptr;
}

// Without a slash lastIndexOf gives -1, so the whole word is kept. "/usr/bin/Env" becomes "env".
QString ceBase(const QString &value) { return value.mid(value.lastIndexOf(u'/') + 1).toLower(); }

bool ceIsAssignment(const ShellWord &w) {
    static const QRegularExpression re(u"^[A-Za-z_][A-Za-z0-9_]*="_s);
    return re.match(w.value).hasMatch();
}

// Meant for a wrapper's own operand, such as the "10s" in "timeout 10s make": digits and dots with
// at most one unit letter.
bool ceIsCount(const QString &v) {
    static const QRegularExpression re(u"^[0-9][0-9.]*[smhd]?$"_s);
    return re.match(v).hasMatch();
}

// The command with leading assignments and wrappers (and their options) taken off.
ShellCommand ceUnwrapped(const ShellCommand &cmd) {
    // In "sudo -u root env A=1 rm x", sudo goes with "-u root", then env with "A=1", and "rm x" is
    // left. The outer loop is what allows wrappers inside wrappers.
    qsizetype i = 0;
    const qsizetype n = cmd.words.size();
    while (i < n) {
        const ShellWord &w = cmd.words.at(i);
        if (ceIsAssignment(w)) {
            ++i;
            continue;
        }
        if (!ceIsWrapper(ceBase(w.value))) break;
        ++i;
        while (i < n) {
            const ShellWord &o = cmd.words.at(i);
            if (o.value.startsWith(u'-') && o.value.size() > 1) {
                i += ceTakesValue(o.value) ? 2 : 1;
            } else if (ceIsAssignment(o) || ceIsCount(o.value)) {
                ++i;
            } else {
                break;
            }
        }
    }
    // Starts from a copy so that the command's other fields, such as pipedIn, survive the
    // stripping.
    ShellCommand out = cmd;
    // The index can lie past the end when an option lacks its value ("sudo -u"); mid() then gives
    // an empty list. The result may therefore have no words, also for a bare "A=1".
    out.words = cmd.words.mid(i);
    return out;
}

// The commands find runs for each file: the words after -exec (and kin) up to ";" or "+".
QList<ShellCommand> ceFindRuns(const ShellCommand &cmd) {
    QList<ShellCommand> out;
    for (qsizetype i = 1; i < cmd.words.size(); ++i) {
        const QString name = ShellWords::optionName(cmd.words.at(i).value);
        if (!cmd.words.at(i).value.startsWith(u'-')) continue;
        if (name != u"exec" && name != u"execdir" && name != u"ok" && name != u"okdir") continue;
        ShellCommand inner;
        inner.substituted = cmd.substituted;
        qsizetype j = i + 1;
        for (; j < cmd.words.size(); ++j) {
            const QString v = cmd.words.at(j).value;
            if (v == u";" || v == u"+") break;
            inner.words << cmd.words.at(j);
        }
        // Stripped like a top-level command, so "-exec sudo rm {} ;" is recorded as rm.
        if (!inner.words.isEmpty()) out << ceUnwrapped(inner);
        // Goes on after the terminator: a second -exec is found, while words inside the first are
        // not taken for find's own.
        i = j;
    }
    return out;
}

// The first operand after a program's options (the script or code of a shell), its index.
qsizetype ceFirstOperand(const ShellCommand &cmd, qsizetype from) {
    // Returns -1 when there is no operand. In "bash -o pipefail run.sh" the option's value is
    // stepped over and the result is 3. A lone "-" is an operand, and after "--" the next word is
    // one even if it starts with a dash.
    for (qsizetype i = from; i < cmd.words.size(); ++i) {
        const QString &v = cmd.words.at(i).value;
        if (v == u"--") return i + 1 < cmd.words.size() ? i + 1 : -1;
        if (!(v.startsWith(u'-') || v.startsWith(u'+')) || v == u"-") return i;
        if (v == u"-o" || v == u"+o" || v == u"-O" || v == u"+O") ++i;  // shell options with a value
    }
    return -1;
}

// A shell given code after -c (alone or in a bundle such as -lc): the index of the code word.
qsizetype ceShellCode(const ShellCommand &cmd) {
    // There are three outcomes: -1 for no code, the index of the code word, or words.size() when
    // -c is the last word. Callers must compare with the size before using the index. "bash -lc
    // ls" gives 2; "bash run.sh -c x" gives -1, since words after the script belong to it.
    for (qsizetype i = 1; i < cmd.words.size(); ++i) {
        const QString &v = cmd.words.at(i).value;
        if (!v.startsWith(u'-') || v.startsWith(u"--"_s)) {
            if (v.startsWith(u"--"_s)) continue;
            return -1;
        }
        if (v.mid(1).contains(u'c')) return i + 1 < cmd.words.size() ? i + 1 : cmd.words.size();
    }
    return -1;
}

// Whether an operand stands for the command's input or for a file made only when it runs.
bool ceIsStreamOperand(const ShellWord &w) {
    // "{}" is the file find or xargs hands over: which one is only known as it runs.
    return w.value == u"-" || w.value == u"{}" || w.value.startsWith(u"/dev/stdin"_s) || w.value.startsWith(u"/dev/fd/"_s)
           || w.value.startsWith(u"/proc/self/fd/"_s) || w.opaque();
}

// Home-relative places that hold credentials; a folder ends with "/". The platform's table by
// kind, and the shells' histories and the keychains of the other desktop.
const QStringList &ceSecretPlaces() {
    static const QStringList places = [] {
        QStringList out;
        for (const platform::os::CredentialPlace &p : platform::os::CredentialPlaces::relativeToHome())
            out << (p.folder ? p.path + u'/' : p.path);
        out << u".bash_history"_s << u".zsh_history"_s << u"Library/Keychains/"_s;
        return out;
    }();
    return places;
}

// One path segment as written (globs, braces, expansions) as a pattern for one name.
QRegularExpression ceSegmentPattern(const QString &segment) {
    // Builds an anchored expression that ignores case: "id_{rsa,dsa}*" becomes
    // "^(?:id_(?:rsa|dsa).*)$".
    QString re;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const QChar c = segment.at(i);
        if (c == u'*') {
            re += u".*"_s;
        } else if (c == u'?') {
            re += u'.';
        } else if (c == u'[') {
            // The search starts two characters on, because a "]" directly after "[" is a member of
            // the set, as in "[]a]".
            const qsizetype close = segment.indexOf(u']', i + 2);
            if (close < 0) {
                // A bracket that is not closed stands for itself, as it does in the shell.
                re += u"\\["_s;
                continue;
            }
            QString set = segment.mid(i + 1, close - i - 1);
            // The shell negates a set with "!", the expression with "^".
            if (set.startsWith(u'!')) set[0] = u'^';
            re += u'[' + set.replace(u"\\"_s, u"\\\\"_s) + u']';
            i = close;
        } else if (c == u'{') {
            const qsizetype close = segment.indexOf(u'}', i + 1);
            if (close < 0) {
                re += u"\\{"_s;
                continue;
            }
            // Each alternative may hold globs of its own, so it goes through this function; the
            // four characters "^(?:" in front and the two ")$" behind are then cut off to leave
            // the bare pattern.
            QStringList alternatives;
            for (const QString &a : segment.mid(i + 1, close - i - 1).split(u','))
                alternatives << ceSegmentPattern(a).pattern().chopped(2).mid(4);
            re += u"(?:"_s + alternatives.join(u'|') + u')';
            i = close;
        } else if (c == u'$') {
            // A parameter or substitution: any text.
            qsizetype j = i + 1;
            // Covers "${X}", "$(cmd)" and "$X"; an unclosed bracket takes the rest of the segment.
            // "a${X}b" ends up as "a.*b".
            if (j < segment.size() && (segment.at(j) == u'{' || segment.at(j) == u'(')) {
                const QChar close = segment.at(j) == u'{' ? u'}' : u')';
                const qsizetype end = segment.indexOf(close, j);
                j = end < 0 ? segment.size() : end + 1;
            } else {
                while (j < segment.size() && (segment.at(j).isLetterOrNumber() || segment.at(j) == u'_')) ++j;
            }
            re += u".*"_s;
            // Set to the last character consumed, as the loop adds one.
            i = j - 1;
        } else {
            re += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(u"^(?:"_s + re + u")$"_s, QRegularExpression::CaseInsensitiveOption);
}

// A leading dot is matched by a pattern only when the pattern writes it (or an expansion
// stands there).
bool ceSegmentReaches(const QString &segment, const QString &name) {
    // So "*" does not reach ".ssh", while ".s*" and "$DIR" can.
    if (name.startsWith(u'.') && !segment.startsWith(u'.') && !segment.startsWith(u'$')) return false;
    return ceSegmentPattern(segment).match(name).hasMatch();
}

// Options that make a command start a program of the caller's choosing. Long options match
// by any prefix that could stand for them.
bool ceRunsThroughOption(const ShellCommand &cmd) {
    // Each row holds the long option names and then, in one string, the short letters that do the
    // same.
    static const QHash<QString, std::pair<QStringList, QString>> rows = {
        {u"sort"_s, {{u"compress-program"_s}, QString()}},
        {u"tar"_s, {{u"use-compress-program"_s, u"to-command"_s, u"checkpoint-action"_s, u"rsh-command"_s, u"info-script"_s,
                     u"new-volume-script"_s}, u"IF"_s}},
        {u"rsync"_s, {{u"rsh"_s, u"rsync-path"_s}, u"e"_s}},
        {u"rg"_s, {{u"pre"_s}, QString()}},
        {u"zip"_s, {{u"unzip-command"_s}, QString()}},
    };
    const auto row = rows.constFind(cmd.program());
    if (row == rows.constEnd()) return false;
    for (qsizetype i = 1; i < cmd.words.size(); ++i) {
        const QString &v = cmd.words.at(i).value;
        if (v == u"--") break;
        if (v.startsWith(u"--"_s) && v.size() > 2) {
            // The given name is tested as a prefix of the full one, so "--use-comp" counts for
            // tar's use-compress-program.
            const QString name = ShellWords::optionName(v);
            for (const QString &full : row->first)
                if (full.startsWith(name)) return true;
        } else if (v.startsWith(u'-') && v.size() > 1) {
            // A letter counts anywhere in a bundle: "rsync -ave ssh" is caught by its "e".
            for (const QChar c : row->second)
                if (v.mid(1).contains(c)) return true;
        }
    }
    return false;
}

// Commands that read every file below a folder they are given.
bool ceReadsRecursively(const ShellCommand &cmd) {
    // These programs go down into folders without being asked; the ones below need an option for
    // it.
    const QString p = cmd.program();
    if (p == u"rg" || p == u"ag" || p == u"ack" || p == u"rsync") return true;
    QString letters;
    if (p == u"grep" || p == u"egrep" || p == u"fgrep" || p == u"zgrep") letters = u"rR"_s;
    else if (p == u"cp" || p == u"scp" || p == u"zip") letters = u"rRa"_s;
    else if (p == u"tar") letters = u"c"_s;
    else return false;
    for (qsizetype i = 1; i < cmd.words.size(); ++i) {
        const QString &v = cmd.words.at(i).value;
        if (v.startsWith(u"--"_s)) {
            if (v == u"--recursive" || v == u"--archive" || v.startsWith(u"--dereference-recursive"_s) || v == u"--create"
                || v == u"--directories=recurse")
                return true;
        } else if (v.startsWith(u'-') || (p == u"tar" && i == 1)) {
            // The first word after tar may be its old form without a dash, as in "tar czf out.tgz
            // dir", so the "c" is looked for there too.
            for (const QChar c : letters)
                if (v.contains(c)) return true;
        }
    }
    return false;
}

// shred and truncate belong here because they destroy contents even where the file's name remains.
bool ceIsDeleteVerb(const QString &program) {
    static const QSet<QString> verbs = {u"rm"_s, u"rmdir"_s, u"unlink"_s, u"shred"_s, u"srm"_s, u"truncate"_s};
    return verbs.contains(program);
}

// An rsync that deletes at its destination (--delete and its kin), or its sources.
bool ceRsyncDeletes(const ShellCommand &cmd, bool *sources = nullptr) {
    if (cmd.program() != u"rsync") return false;
    bool deletes = false;
    for (const ShellWord &w : cmd.words.mid(1)) {
        if (w.value == u"--") break;
        if (!w.value.startsWith(u"--"_s)) continue;
        const QString name = ShellWords::optionName(w.value);
        if (name.startsWith(u"del"_s)) deletes = true;
        if (name == u"remove-source-files") {
            deletes = true;
            // Written just in this case, so the caller must set the flag to false beforehand.
            if (sources) *sources = true;
        }
    }
    return deletes;
}

// The files a delete verb is given: its words that are not options (all of them after "--").
QList<ShellWord> ceDeleteOperands(const ShellCommand &cmd) {
    // "rm -rf -- -x y" gives "-x" and "y", and "shred -n 3 f" gives "f" alone. A lone "-" is kept
    // as an operand.
    QList<ShellWord> out;
    bool options = true;
    for (qsizetype i = 1; i < cmd.words.size(); ++i) {
        const ShellWord &w = cmd.words.at(i);
        if (options && w.value == u"--") {
            options = false;
        } else if (options && w.value.size() > 1 && w.value.startsWith(u'-')) {
            // Options that take the next word: shred's passes and size, truncate's size and model file.
            if ((cmd.program() == u"shred" && (w.value == u"-n" || w.value == u"-s"))
                || (cmd.program() == u"truncate" && (w.value == u"-s" || w.value == u"-r")))
                ++i;
        } else {
            out << w;
        }
    }
    return out;
}

// For an operand the command implies but does not write; all three text forms are the same.
ShellWord ceWordOf(const QString &text) {
    ShellWord w;
    w.raw = w.value = w.pattern = text;
    return w;
}

// What one find does to the folders it starts from.
struct CeFind {
    QList<ShellWord> starts;
    bool deletes = false;
    // A test picks which files (a name, a size, a time …): not necessarily everything below.
    bool narrowed = false;
};

// "find build -type f -delete" deletes and is not narrowed. With "-name '*.o'" in place of "-type
// f" it is narrowed, because name is not among the words in keeps.
CeFind ceFindOf(const ShellCommand &cmd) {
    // Expression words that pick nothing out: every file below still qualifies.
    static const QSet<QString> keeps = {u"type"_s,   u"xtype"_s,  u"depth"_s,  u"d"_s,       u"maxdepth"_s, u"mindepth"_s,
                                        u"mount"_s,  u"xdev"_s,   u"delete"_s, u"print"_s,   u"print0"_s,   u"ls"_s,
                                        u"follow"_s, u"noleaf"_s, u"true"_s,   u"daystart"_s, u"regextype"_s,
                                        u"ignore_readdir_race"_s, u"noignore_readdir_race"_s, u"warn"_s, u"nowarn"_s};
    static const QSet<QString> withValue = {u"type"_s, u"xtype"_s, u"maxdepth"_s, u"mindepth"_s, u"regextype"_s};
    CeFind f;
    const qsizetype n = cmd.words.size();
    qsizetype i = 1;
    // Options that may stand before the starting folders; -D takes a value, so two words are
    // passed.
    while (i < n) {
        const QString &v = cmd.words.at(i).value;
        if (v == u"-H" || v == u"-L" || v == u"-P" || v.startsWith(u"-O"_s)) ++i;
        else if (v == u"-D") i += 2;
        else break;
    }
    for (; i < n; ++i) {
        const QString &v = cmd.words.at(i).value;
        if (v.startsWith(u'-') || v == u"(" || v == u")" || v == u"!" || v == u",") break;
        f.starts << cmd.words.at(i);
    }
    // GNU find searches the current folder when no start is given.
    if (f.starts.isEmpty()) f.starts << ceWordOf(u"."_s);
    for (; i < n; ++i) {
        const QString &v = cmd.words.at(i).value;
        // Passes over brackets, operators and the values of tests, which are not expression names.
        if (!v.startsWith(u'-') || v.size() < 2) continue;
        const QString name = ShellWords::optionName(v);
        if (name == u"exec" || name == u"execdir" || name == u"ok" || name == u"okdir") {
            qsizetype j = i + 1;
            while (j < n && cmd.words.at(j).value != u";" && cmd.words.at(j).value != u"+") ++j;
            ShellCommand inner;
            inner.words = cmd.words.mid(i + 1, j - i - 1);
            inner = ceUnwrapped(inner);
            // Other commands after -exec leave the flags alone; running something for each file
            // does not by itself narrow the choice.
            if (!inner.words.isEmpty() && ceIsDeleteVerb(inner.program())) f.deletes = true;
            i = j;
            continue;
        }
        if (name == u"delete") f.deletes = true;
        if (keeps.contains(name)) {
            // The value is skipped too, so that one starting with a dash is not read as a test.
            if (withValue.contains(name)) ++i;
            continue;
        }
        f.narrowed = true;
    }
    return f;
}

// Programs whose operands, when piped on, name exactly the files given.
bool ceListsItsOperands(const QString &program) {
    return program == u"ls" || program == u"echo" || program == u"printf";
}

} // namespace

CommandEffects::CommandEffects(const QString &line, const QString &home) {
    for (const ShellCommand &raw : ShellWords::commands(line, home)) {
        const ShellCommand cmd = ceUnwrapped(raw);
        // A line part that is just an assignment or a bare wrapper leaves nothing to judge.
        if (cmd.words.isEmpty()) continue;
        // Stored with its wrappers, because deletedPlaces() has to see whether xargs or parallel
        // stood in front.
        _written << raw;
        _commands << cmd;
        if (cmd.program() == u"find") {
            const QList<ShellCommand> runs = ceFindRuns(cmd);
            // With these in the common list, the other queries judge "find . -exec rm {} +" as an
            // rm without a case of their own.
            _commands << runs;
            _forEachFile << runs;
        }
    }
}

QStringList CommandEffects::runForEachFile() const {
    QStringList out;
    for (const ShellCommand &cmd : _forEachFile) {
        QStringList words;
        for (const ShellWord &w : cmd.words) words << w.raw;
        out << words.join(u' ');
    }
    return out;
}

CommandEffects::DeletedPlaces CommandEffects::deletedPlaces() const {
    DeletedPlaces out;
    QList<const ShellCommand *> others;
    QList<ShellCommand> unwrapped;
    // Filled completely before the next loop, since others keeps pointers to its elements and a
    // growing list could move them. The indexes match those of _written.
    for (const ShellCommand &raw : _written) unwrapped << ceUnwrapped(raw);
    for (qsizetype k = 0; k < _written.size(); ++k) {
        const ShellCommand &raw = _written.at(k);
        const ShellCommand &cmd = unwrapped.at(k);
        if (cmd.program() == u"find") {
            const CeFind f = ceFindOf(cmd);
            // A narrowed find removes something below its starts, which need not be all of it. One
            // that deletes nothing may still feed names to a later command, so it is kept for the
            // second pass.
            if (f.deletes) (f.narrowed ? out.within : out.whole) << f.starts;
            else others << &cmd;
            continue;
        }
        bool sources = false;
        if (ceRsyncDeletes(cmd, &sources)) {
            // The destination loses what the source lacks; with --remove-source-files the
            // sources go instead.
            const QList<ShellWord> operands = ceDeleteOperands(cmd);
            // "rsync -a --delete a/ b/" puts "b/" in whole; with --remove-source-files it would be
            // "a/".
            if (!operands.isEmpty()) out.whole << (sources ? operands.mid(0, operands.size() - 1) : operands.mid(operands.size() - 1));
            continue;
        }
        if (!ceIsDeleteVerb(cmd.program())) {
            others << &cmd;
            continue;
        }
        bool fedNames = false;
        // Looks at the words that stripping took off the front: for "xargs -0 rm" these are the
        // first two of three.
        for (const ShellWord &w : raw.words.mid(0, raw.words.size() - cmd.words.size()))
            fedNames = fedNames || ceBase(w.value) == u"xargs" || ceBase(w.value) == u"parallel";
        const QList<ShellWord> operands = ceDeleteOperands(cmd);
        // Names fed by xargs come on top of the written operands, so both are recorded.
        if (operands.isEmpty() || fedNames) out.fromInput = true;
        for (const ShellWord &w : operands) {
            if (w.opensOpaque) out.fromInput = true;
            else out.whole << w;
        }
    }
    if (!out.fromInput) return out;
    // The names come from the other commands of the line: what they list or search through.
    for (const ShellCommand *cmd : others) {
        if (cmd->program() == u"find") {
            // In "find src -name '*.o' | xargs rm" the rm sets fromInput, and this puts "src" in
            // within.
            const CeFind f = ceFindOf(*cmd);
            (f.narrowed ? out.within : out.whole) << f.starts;
            continue;
        }
        for (const ShellWord &w : cmd->words.mid(1)) {
            if (w.value.startsWith(u'-') || w.opensOpaque) continue;
            // A bare word may as well be a search pattern or plain text, so a place needs a slash
            // here or has to be "." or "..".
            if (!w.value.contains(u'/') && w.value != u"." && w.value != u"..") continue;
            (ceListsItsOperands(cmd->program()) ? out.whole : out.within) << w;
        }
    }
    return out;
}

// Reports the first command that qualifies, so the order of the tests decides which explanation is
// given. No value means that none of these cases was met.
std::optional<CommandEffects::UnseenCode> CommandEffects::unseenCode() const {
    const UnseenCode built{u"Run a command that is put together as it runs"_s,
                           u"it runs code that only exists once the command runs, so it cannot be checked first"_s};
    const UnseenCode inline_{u"Run code written into the command"_s,
                             u"it runs code written into the command line, which can change anything on this computer"_s};
    const UnseenCode fed{u"Run code that another command produced"_s,
                         u"it runs code that another command produced (downloaded, decoded or generated), which can "
                         u"change anything on this computer"_s};
    const UnseenCode through{u"Run a program through a command's option"_s,
                             u"one of its options makes it start another program, which can change anything on this "
                             u"computer"_s};
    const UnseenCode found{u"Run the files a search picks as programs"_s,
                           u"it runs each file that find or xargs hands it as code, and which files those are is only "
                           u"known once it runs"_s};
    // The index may be -1, for no operand, and is tested before it is used.
    const auto picked = [](const ShellCommand &cmd, qsizetype at) { return at >= 0 && cmd.words.at(at).value == u"{}"; };
    for (const ShellCommand &cmd : _commands) {
        const ShellWord &first = cmd.words.first();
        if (first.opaque()) return built;
        const QString program = cmd.program();
        if (ceRunsThroughOption(cmd)) return through;
        if (program == u"eval") return fed;
        if (program == u"source" || program == u".") {
            const qsizetype at = ceFirstOperand(cmd, 1);
            // A missing operand is treated like a stream: there is no file that could be read
            // beforehand.
            if (at < 0 || ceIsStreamOperand(cmd.words.at(at))) return fed;
            continue;
        }
        if (ceIsShell(program)) {
            const qsizetype code = ceShellCode(cmd);
            if (code >= 0) {
                // An index equal to the size means -c without code. An expansion in the code, as
                // in bash -c "$X", leaves its text unknown until it runs.
                if (code >= cmd.words.size() || cmd.words.at(code).expands) return fed;
                continue;  // literal code: judged as a command of its own
            }
            const qsizetype script = ceFirstOperand(cmd, 1);
            // Must come before the stream test, which accepts "{}" as well and would give the less
            // exact explanation.
            if (picked(cmd, script)) return found;
            // A shell without a script reads its input: "curl … | sh" is reported, while a plain
            // "sh" with nothing piped or redirected is not.
            if (script < 0 ? (cmd.pipedIn || cmd.inputRedirected) : ceIsStreamOperand(cmd.words.at(script))) return fed;
            continue;
        }
        if (const QStringList *flags = ceInlineFlags(program)) {
            for (qsizetype i = 1; i < cmd.words.size(); ++i) {
                const QString &v = cmd.words.at(i).value;
                // The part before "=" is compared too, for "--eval=code". deno's "eval" has no
                // dash, so this test has to stand before the loop's break.
                if (flags->contains(v) || flags->contains(v.section(u'=', 0, 0))) return inline_;
                // Bundled short options such as perl -ne or python -Bc.
                if (v.startsWith(u'-') && !v.startsWith(u"--"_s))
                    for (const QString &f : *flags)
                        if (f.size() == 2 && f.startsWith(u'-') && v.mid(1).contains(f.at(1))) return inline_;
                // The first word without a dash ends the interpreter's options; later ones are
                // arguments of the script.
                if (!v.startsWith(u'-')) break;
            }
            const qsizetype script = ceFirstOperand(cmd, 1);
            if (picked(cmd, script)) return found;
            // The same rule as for shells: "python3 -" reads its code from input, and so does a
            // bare "python3" behind a pipe.
            if (script < 0 ? (cmd.pipedIn || cmd.inputRedirected) : ceIsStreamOperand(cmd.words.at(script))) return fed;
        }
    }
    return std::nullopt;
}

QStringList CommandEffects::inlineShellScripts() const {
    QStringList out;
    for (const ShellCommand &cmd : _commands) {
        if (!ceIsShell(cmd.program())) continue;
        const qsizetype code = ceShellCode(cmd);
        // The opposite of the condition in unseenCode(): literal code is returned here, the rest
        // is reported there. Change both together, or a script could slip past the two of them.
        if (code >= 0 && code < cmd.words.size() && !cmd.words.at(code).expands) out << cmd.words.at(code).value;
    }
    return out;
}

bool CommandEffects::deletes() const {
    static const QSet<QString> verbs = {u"rm"_s, u"rmdir"_s, u"unlink"_s, u"shred"_s, u"truncate"_s, u"srm"_s};
    for (const ShellCommand &cmd : _commands) {
        // Commands run by find -exec are in this list too, so below just find's own -delete is
        // left to look for.
        if (verbs.contains(cmd.program()) || ceRsyncDeletes(cmd)) return true;
        if (cmd.program() == u"find")
            for (const ShellWord &w : cmd.words)
                if (w.value.startsWith(u'-') && ShellWords::optionName(w.value) == u"delete") return true;
    }
    return false;
}

std::optional<QStringList> CommandEffects::permissionTargets() const {
    static const QSet<QString> verbs = {u"chown"_s, u"chmod"_s, u"chgrp"_s, u"chattr"_s, u"setfacl"_s, u"chflags"_s};
    std::optional<QStringList> out;
    for (const ShellCommand &cmd : _commands) {
        if (!verbs.contains(cmd.program())) continue;
        // An empty list means that permissions are changed but no target was recognised; no value
        // means that no such command is there.
        if (!out) out = QStringList();
        // The first operand is the owner or mode, unless another file's are copied.
        QStringList operands;
        bool reference = false;
        for (qsizetype i = 1; i < cmd.words.size(); ++i) {
            const QString &v = cmd.words.at(i).value;
            if (v.startsWith(u"--reference"_s)) reference = true;
            // chattr writes its changes as "+i", which is a mode and not a file.
            if (!v.startsWith(u'-') && !(cmd.program() == u"chattr" && v.startsWith(u'+'))) operands << v;
        }
        // "chmod 644 a b" leaves "a" and "b", while "chown --reference=r a" keeps its single
        // operand.
        if (!reference && !operands.isEmpty() && cmd.program() != u"chattr") operands.removeFirst();
        *out << operands;
    }
    return out;
}

QStringList CommandEffects::optionWriteTargets() const {
    QStringList out;
    for (const ShellCommand &cmd : _commands) {
        const QString program = cmd.program();
        for (qsizetype i = 1; i < cmd.words.size(); ++i) {
            const QString &v = cmd.words.at(i).value;
            const QString next = i + 1 < cmd.words.size() ? cmd.words.at(i + 1).value : QString();
            if (program == u"find") {
                const QString name = ShellWords::optionName(v);
                // The prefix covers -fprint, -fprint0 and -fprintf, which take the file as their
                // next word, as -fls does.
                if (v.startsWith(u'-') && (name == u"fls" || name.startsWith(u"fprint"_s)) && !next.isEmpty()) out << next;
            } else if (program == u"sort" || program == u"tree") {
                // Here the full name is tested against the given one, so the shortened "--out=x"
                // counts as well.
                if (v.startsWith(u"--"_s) && v.size() > 2 && u"output"_s.startsWith(ShellWords::optionName(v))) {
                    const qsizetype eq = v.indexOf(u'=');
                    if (eq >= 0) out << v.mid(eq + 1);
                    else if (!next.isEmpty()) out << next;
                } else if (v.startsWith(u'-') && !v.startsWith(u"--"_s) && v.contains(u'o')) {
                    // The file may be glued on or follow: "-ofile" gives "file", while in "-uo
                    // out" nothing is left after the "o" and the next word is taken.
                    const QString glued = v.mid(v.indexOf(u'o') + 1);
                    if (!glued.isEmpty()) out << glued;
                    else if (!next.isEmpty()) out << next;
                }
            }
        }
    }
    return out;
}

QStringList CommandEffects::reachedSecrets(const QString &home,
                                           const std::function<QString(const QString &)> &toAbsolute) const {
    return reachedPlaces(home, toAbsolute, ceSecretPlaces());
}

// Compares each operand, segment by segment, with places given relative to the home folder, and
// returns those it may reach as paths below home. An entry ending in "/" is a folder and also
// covers what lies below it; one without covers that file alone.
QStringList CommandEffects::reachedPlaces(const QString &home, const std::function<QString(const QString &)> &toAbsolute,
                                          const QStringList &places) const {
    QStringList out;
    if (home.isEmpty()) return out;
    // Kept without a closing slash, because the tests below add one themselves.
    const QString homeKey = home.endsWith(u'/') ? home.chopped(1) : home;
    // The look-ahead ends the match at a slash or the end, so "/rootfs" is not taken for "/root".
    // A bare "~" does not match and is left to toAbsolute.
    static const QRegularExpression otherHome(u"^(?:~[A-Za-z0-9_.-]+|/home/[^/]+|/Users/[^/]+|/root)(?=/|$)"_s);
    static const QRegularExpression configHome(u"^\\$\\{?XDG_CONFIG_HOME\\}?(?=/|$)"_s);
    for (const ShellCommand &cmd : _commands) {
        // A folder read recursively reaches every credential place below it.
        const bool recursive = ceReadsRecursively(cmd);
        for (const ShellWord &w : cmd.words.mid(1)) {
            if (w.value.startsWith(u'-')) continue;
            QString value = w.value;
            // Another person's home, or the configuration folder, is judged as this one's.
            value.replace(otherHome, home);
            value.replace(configHome, home + u"/.config"_s);
            QString absolute = toAbsolute(value);
            // The closing slash goes, so that "/home/" compares equal to "/home"; the root itself
            // keeps its own.
            if (absolute.endsWith(u'/') && absolute.size() > 1) absolute.chop(1);
            const bool atHome = absolute == homeKey;
            // The folder of every person's home folder counts as above this one.
            const bool aboveHome = recursive && (absolute == u"/" || homeKey.startsWith(absolute + u'/')
                                                 || absolute == u"/home" || absolute == u"/Users");
            if (!atHome && !aboveHome && !absolute.startsWith(homeKey + u'/')) continue;
            const QStringList segments =
                atHome || aboveHome ? QStringList() : absolute.mid(homeKey.size() + 1).split(u'/', Qt::SkipEmptyParts);
            for (const QString &place : places) {
                const QStringList parts = place.split(u'/', Qt::SkipEmptyParts);
                // An operand above the place gets there just by recursion: "cat" on the home
                // folder reaches nothing, "grep -r x" on it reaches each place.
                if (segments.size() < parts.size() && !recursive) continue;
                // Nothing lies below a file.
                if (!place.endsWith(u'/') && segments.size() > parts.size()) continue;
                bool reaches = true;
                // Compares as many segments as both have. For ".ssh/id_rsa" against the folder
                // ".ssh/" that is one, and it is enough; for the home folder it is none, so
                // reaches stays true.
                for (qsizetype i = 0; i < std::min(parts.size(), segments.size()) && reaches; ++i)
                    reaches = ceSegmentReaches(segments.at(i), parts.at(i));
                if (reaches) out << homeKey + u'/' + place;
            }
        }
    }
    // Several words or commands can lead to the same place.
    out.removeDuplicates();
    return out;
}

} // namespace qh
