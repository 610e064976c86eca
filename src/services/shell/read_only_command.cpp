/*
 * Decides whether a shell command can be shown to do nothing but read; what cannot be shown is
 * answered with no. isReadOnlyCommand judges the text twice, and both passes must agree. The first
 * works on a skeleton with quoted text blanked out, removes harmless forms, refuses redirects and
 * unknown method calls, and checks the leading word of each piece. The second takes the words of
 * the original text, to catch options that make a reading command write. With orMakesFolders, both
 * passes also let mkdir through.
 */
#include "services/shell/read_only_command.h"

#include <QSet>

#include "services/shell/shell_patterns.h"
#include "services/shell/shell_words.h"

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

// The control character stands for a quoted text, and the spaces keep it from merging with the
// words beside it.
const QString kQuotePlaceholder = QStringLiteral(" \u0001 ");

// PowerShell's short aliases (tree, compare, gm, gp, write …) are left out: here they name
// other programs or nothing, so they are not shown to read.
const QSet<QString> &readingCommands() {
    static const QSet<QString> words = {
        u"test-path"_s, u"get-childitem"_s, u"get-content"_s, u"get-item"_s, u"get-itemproperty"_s,
        u"get-itempropertyvalue"_s, u"get-location"_s, u"get-filehash"_s, u"resolve-path"_s, u"split-path"_s,
        u"join-path"_s, u"convert-path"_s, u"select-string"_s, u"get-psdrive"_s, u"select-object"_s,
        u"sort-object"_s, u"where-object"_s, u"foreach-object"_s, u"measure-object"_s, u"group-object"_s,
        u"compare-object"_s, u"get-unique"_s, u"get-member"_s, u"format-list"_s, u"format-table"_s,
        u"format-wide"_s, u"out-string"_s, u"out-null"_s, u"out-host"_s, u"write-output"_s, u"write-host"_s,
        u"convertto-json"_s, u"convertfrom-json"_s, u"convertto-csv"_s, u"convertfrom-csv"_s, u"import-csv"_s,
        u"get-date"_s, u"get-command"_s, u"dir"_s, u"ls"_s, u"cat"_s, u"type"_s, u"pwd"_s, u"sort"_s, u"diff"_s,
        u"echo"_s, u"hostname"_s, u"whoami"_s, u"head"_s, u"tail"_s, u"wc"_s, u"grep"_s, u"egrep"_s, u"fgrep"_s,
        u"stat"_s, u"file"_s, u"du"_s, u"df"_s, u"which"_s, u"uname"_s, u"basename"_s, u"dirname"_s, u"realpath"_s,
        u"readlink"_s, u"cmp"_s, u"md5sum"_s, u"sha1sum"_s, u"sha256sum"_s, u"find"_s, u"test"_s, u"true"_s,
        u"false"_s, u"printf"_s};
    return words;
}

// Reading commands that write a file or run a program through some of their options. Long
// options match by any prefix that could stand for them (GNU tools take the unambiguous
// ones), short options anywhere in a bundle; find's primaries match by name.
struct RiskyOptions {
    const char16_t *program;
    const char16_t *shortLetters;
    QList<QString> longNames;
    bool operandsWrite = false;  // any operand changes something (hostname NAME)
};
const QList<RiskyOptions> &riskyOptions() {
    static const QList<RiskyOptions> rows = {
        {u"find", u"", {u"delete"_s, u"exec"_s, u"execdir"_s, u"ok"_s, u"okdir"_s, u"fls"_s, u"fprint"_s, u"fprint0"_s, u"fprintf"_s}},
        {u"sort", u"o", {u"output"_s, u"compress-program"_s}},
        {u"file", u"C", {u"compile"_s}},
        {u"hostname", u"Fb", {u"file"_s, u"boot"_s}, true},
        {u"printf", u"v", {}},
    };
    return rows;
}

const RiskyOptions *riskyFor(const QString &program) {
    for (const RiskyOptions &r : riskyOptions())
        if (program == QStringView(r.program)) return &r;
    return nullptr;
}

bool optionIsRisky(const RiskyOptions &r, const QString &value) {
    const bool isFind = QStringView(r.program) == u"find";
    const QString name = ShellWords::optionName(value);
    // find takes whole words after a single dash, so neither prefixes nor bundled letters apply to
    // it.
    if (isFind) return r.longNames.contains(name);
    if (value.startsWith(u"--"_s)) {
        if (name.isEmpty()) return false;
        // The test runs from the full name to what was typed: --comp fits compress-program, so
        // sort --comp is risky.
        for (const QString &full : r.longNames)
            if (full.startsWith(name)) return true;
        return false;
    }
    // For sort, -ro holds the letter o and is refused. A letter that is really another option's
    // value is refused too, which errs on the careful side.
    for (const QChar c : QStringView(r.shortLetters))
        if (value.mid(1).contains(c)) return true;
    return false;
}

// Each word as the shell will pass it: an option written with quotes, escapes or an expansion
// is not known, and for the commands with risky options neither is any expanded word.
bool wordsRead(const ShellCommand &cmd) {
    if (cmd.words.isEmpty()) return true;
    const ShellWord &first = cmd.words.first();
    if (first.quoted || first.opaque()) return false;
    const QString program = first.value.toLower();
    if (program == u"[" || program == u"[[") return false;
    const RiskyOptions *risky = riskyFor(program);
    bool optionsEnded = false;
    for (qsizetype i = 1; i < cmd.words.size(); ++i) {
        const ShellWord &w = cmd.words.at(i);
        // After a plain "--" a word with a leading dash is an operand. find is left out, so its
        // primaries are still checked as options after it.
        if (!optionsEnded && w.value == u"--" && !w.quoted && !w.opaque() && program != u"find") {
            optionsEnded = true;
            continue;
        }
        const bool option = !optionsEnded && w.value.startsWith(u'-') && w.value.size() > 1;
        // Refused for each program, risky or not; the checks after the next line matter only to
        // the risky ones.
        if (option && (w.quoted || w.opaque())) return false;
        if (!risky) continue;
        // An expansion could turn into an option once the shell has expanded it.
        if (w.opaque()) return false;
        if (option && optionIsRisky(*risky, w.value)) return false;
        if (!option && risky->operandsWrite) return false;
    }
    return true;
}

const QSet<QString> &statementKeywords() {
    static const QSet<QString> words = {u"if"_s,    u"elseif"_s, u"else"_s,  u"for"_s,   u"while"_s,    u"do"_s,
                                        u"switch"_s, u"default"_s, u"return"_s, u"break"_s, u"continue"_s, u"try"_s,
                                        u"catch"_s, u"finally"_s, u"then"_s, u"fi"_s,    u"done"_s};
    return words;
}

const QSet<QString> &textMethods() {
    static const QSet<QString> names = {
        u"trim"_s,      u"trimstart"_s, u"trimend"_s,  u"tolower"_s,  u"toupper"_s,  u"tolowerinvariant"_s,
        u"toupperinvariant"_s, u"tostring"_s, u"substring"_s, u"split"_s, u"contains"_s, u"startswith"_s,
        u"endswith"_s,  u"padleft"_s,   u"padright"_s, u"indexof"_s,  u"lastindexof"_s, u"equals"_s,
        u"compareto"_s, u"gettype"_s,   u"tochararray"_s};
    return names;
}

bool isPerItemCommand(const QString &word) { return word == u"foreach-object"; }

QString blankOutMatches(const QString &text, ShellRx id, const QString &with) {
    const EcmaRegex &re = ShellPatterns::get(id);
    QString out;
    qsizetype last = 0;
    for (const auto &m : re.globalMatch(text)) {
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += with;
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

// open must be the index of a "(". Brackets inside quotes do not count, and an unclosed quote or
// bracket gives -1. For "(a (b) c)" with open 0, depth goes 1, 2, 1 and index 8 is returned.
qsizetype ReadOnlyCommand::closingParen(const QString &text, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth == 1) return i;
            --depth;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype close = text.indexOf(c, i + 1);
            if (close < 0) return -1;
            i = close;
        }
    }
    return -1;
}

// Drops quoted text but keeps what still runs inside it. For echo "a $(rm x) b" the inner command
// comes out as " ; ( rm x ) ; ", so the caller can judge it as a command of its own. Single quotes
// have no such inside. An unclosed quote, or an unclosed "$(" within double quotes, gives none.
std::optional<QString> ReadOnlyCommand::skeleton(const QString &text) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\'') {
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) return std::nullopt;
                if (text[j] == u'\'') {
                    // A doubled quote stands for one quote inside the text, so 'it''s' is a single
                    // string.
                    if (j + 1 < n && text[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += kQuotePlaceholder;
            i = j + 1;
        } else if (c == u'"') {
            out += kQuotePlaceholder;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) return std::nullopt;
                const QChar d = text[j];
                if (d == u'"') {
                    if (j + 1 < n && text[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (d == u'$' && j + 1 < n && text[j + 1] == u'(') {
                    const qsizetype close = closingParen(text, j + 1);
                    if (close < 0) return std::nullopt;
                    const std::optional<QString> inner = skeleton(text.mid(j + 2, close - j - 2));
                    if (!inner) return std::nullopt;
                    out += u" ; ( "_s + *inner + u" ) ; "_s;
                    j = close + 1;
                    continue;
                }
                ++j;
            }
            i = j + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool ReadOnlyCommand::makesAFolder(const QString &piece) {
    const auto m = ShellPatterns::get(ShellRx::bareWord).match(piece);
    if (!m.hasMatch()) return false;
    // An equals sign in the rest is refused, so mkdir --mode=700 x does not pass.
    if (m.captured(2).contains(u'=')) return false;
    return m.captured(1).toLower() == u"mkdir";
}

bool ReadOnlyCommand::segmentReads(const QString &piece) {
    // Splitting can leave empty pieces between neighbouring separators; they run nothing.
    if (piece.isEmpty()) return true;
    // A test in brackets is not shown to read here: "[" and "[[" are programs and keywords
    // whose operands the shell expands and evaluates.
    if (piece.startsWith(u'[')) return false;
    const auto m = ShellPatterns::get(ShellRx::bareWord).match(piece);
    if (!m.hasMatch()) return false;
    const QString word = m.captured(1).toLower();
    const QString rest = m.captured(2).trimmed();
    // A keyword runs nothing itself, so what follows it is judged in its place: "else echo x" is
    // judged as "echo x".
    if (statementKeywords().contains(word)) return segmentReads(rest);
    if (!readingCommands().contains(word)) return false;
    // Nothing may remain once the perItemBlocks matches are gone, so any other argument to
    // foreach-object is refused.
    if (isPerItemCommand(word)) return blankOutMatches(rest, ShellRx::perItemBlocks, QString()).trimmed().isEmpty();
    return true;
}

bool ReadOnlyCommand::isReadOnlyCommand(const QString &command, bool orMakesFolders) {
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty()) return false;
    // The backtick escapes in PowerShell and runs commands in POSIX shells, and skeleton follows
    // neither.
    if (trimmed.contains(u'`')) return false;
    // Here-strings have quoting rules of their own, which skeleton does not follow.
    if (trimmed.contains(u"@'") || trimmed.contains(u"@\"")) return false;
    if (ShellPatterns::get(ShellRx::quoteEscape).hasMatch(trimmed)) return false;
    std::optional<QString> skel = skeleton(trimmed);
    if (!skel) return false;
    QString s = *skel;
    // Has to come before the test for ">", "<" and "&", which would otherwise refuse these forms
    // too.
    for (ShellRx harmless : {ShellRx::nullRedirect, ShellRx::streamMerge, ShellRx::devNullRedirect})
        s = blankOutMatches(s, harmless, u" "_s);
    if (s.contains(u'>') || s.contains(u'<') || s.contains(u'&')) return false;
    // The same order rule holds here: pureStatic forms become 0 first, since any "::" still there
    // below is refused.
    s = blankOutMatches(s, ShellRx::pureStatic, u" 0 "_s);
    {
        // Rewrites each textReplace match to a ToString call, which the method list allows, and
        // keeps its first group in the text so that it is still judged.
        const EcmaRegex &re = ShellPatterns::get(ShellRx::textReplace);
        QString out;
        qsizetype last = 0;
        for (const auto &m : re.globalMatch(s)) {
            out += QStringView(s).mid(last, m.capturedStart(0) - last);
            out += m.captured(1) + u".ToString("_s;
            last = m.capturedEnd(0);
        }
        out += QStringView(s).mid(last);
        s = out;
    }
    if (s.contains(u"::") || s.contains(u'#')) return false;
    for (const auto &m : ShellPatterns::get(ShellRx::methodCall).globalMatch(s))
        if (!textMethods().contains(m.captured(1).toLower())) return false;
    for (const QString &raw : ShellPatterns::get(ShellRx::pieceSeparators).split(s)) {
        const QString piece = raw.trimmed();
        if (orMakesFolders && makesAFolder(piece)) continue;
        if (!segmentReads(piece)) return false;
    }
    // Goes back to the original text, because the skeleton has lost the quoted words: for sort
    // "-o" x it shows only a placeholder, while wordsRead sees a quoted option and refuses.
    for (const ShellCommand &cmd : ShellWords::commands(trimmed)) {
        if (orMakesFolders && cmd.program() == u"mkdir") continue;
        if (!wordsRead(cmd)) return false;
    }
    return true;
}

} // namespace qh
