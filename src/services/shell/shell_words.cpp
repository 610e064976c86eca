/*
 * Reads a shell command line without running it and yields its simple commands, each a list of
 * words with quotes removed and the home folder filled in. One left-to-right parser does the work:
 * it collects a word, closes it at blanks and operators, and closes the command at separators.
 * Substitutions recurse into the same output list, so the commands inside them come out as
 * commands of their own, ahead of the command that contains them. Each word carries two parallel
 * texts, the value as far as it can be known and a glob pattern with "*" where it can't, plus
 * flags saying why it is uncertain.
 */
#include "services/shell/shell_words.h"

#include <QSet>

namespace qh {

using namespace Qt::StringLiterals;

namespace {

// Words that only introduce the command after them.
bool swIsKeyword(const QString &word) {
    // Matched only against an unquoted first word of a command, so "then rm x" yields "rm x" while
    // "echo then" keeps both words.
    static const QSet<QString> words = {u"if"_s, u"then"_s, u"else"_s, u"elif"_s, u"fi"_s, u"do"_s, u"done"_s,
                                        u"while"_s, u"until"_s, u"{"_s, u"}"_s, u"!"_s, u"time"_s, u"case"_s, u"esac"_s};
    return words.contains(word);
}

bool swNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Text taken literally, as a glob pattern: its own *, ? and [ match only themselves.
QString swEscapedGlob(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

// Adds text whose meaning is settled. Value and pattern must grow together: a quoted "a*" gives
// the value a* and the pattern a\*, so it can't match other files later.
void swLiteral(ShellWord &word, const QString &text) {
    word.value += text;
    word.pattern += swEscapedGlob(text);
}

void swLiteral(ShellWord &word, QChar c) { swLiteral(word, QString(c)); }

// Where the shell ends a word: a "~" followed by one of these (or nothing) is the home folder.
bool swEndsTildePrefix(QChar c) { return c == u'/' || u" \t\n;&|<>)"_s.contains(c); }

// An assignment's name and "=", where a "~" after the "=" expands too.
bool swIsAssignmentStart(const ShellWord &word) {
    // With "A=" read so far, the "~" in A=~/x expands. A lone "=", a name starting with a digit
    // such as "1A=", or a name with other characters doesn't qualify.
    if (word.quoted || !word.value.endsWith(u'=') || word.value.size() < 2) return false;
    if (word.value.at(0).isDigit()) return false;
    for (qsizetype i = 0; i + 1 < word.value.size(); ++i)
        if (!swNameChar(word.value.at(i))) return false;
    return true;
}

// Keeps references to the text and the home folder, not copies, so both must outlive the parser.
class SwParser {
public:
    SwParser(const QString &text, const QString &home) : s(text), home(home) {}

    // Parses from i until the closer (or the end) into out; answers the index after the closer.
    qsizetype parse(qsizetype i, QChar closer, bool substituted, QList<ShellCommand> &out) {
        // Command, word and depth are local to each call, so a nested substitution can't disturb
        // the half-built word of its caller; the two share just the output list.
        ShellCommand cmd;
        cmd.substituted = substituted;
        ShellWord word;
        bool inWord = false;
        qsizetype wordStart = i;
        int depth = 0;
        bool redirectNext = false;
        const auto endWord = [&](qsizetype at) {
            if (!inWord) return;
            // The raw text is cut from the source, quotes included. A word that follows a
            // redirection operator is its target and is dropped here, which keeps "out" from "ls >
            // out" away from the arguments.
            word.raw = s.mid(wordStart, at - wordStart);
            if (redirectNext)
                redirectNext = false;
            else if (!(cmd.words.isEmpty() && !word.quoted && swIsKeyword(word.value)))
                cmd.words << word;
            word = ShellWord();
            inWord = false;
        };
        const auto endCommand = [&](qsizetype at, bool nextPiped) {
            endWord(at);
            // Empty commands are skipped, so doubled separators such as ";;" add nothing. The pipe
            // flag is set on the fresh command, since it describes the one that comes next.
            if (!cmd.words.isEmpty()) out << cmd;
            cmd = ShellCommand();
            cmd.substituted = substituted;
            cmd.pipedIn = nextPiped;
        };
        const auto startWord = [&](qsizetype at) {
            if (inWord) return;
            inWord = true;
            wordStart = at;
        };
        const auto opaqueStart = [&]() {
            // Must run before anything is added to the value: "*x" opens with an unknown part,
            // "a*" doesn't.
            if (word.value.isEmpty()) word.opensOpaque = true;
        };

        while (i < s.size()) {
            const QChar c = s[i];
            // Tested before the other branches, or the closing parenthesis would be taken as the
            // end of a subshell. In "$( (a); b )" the first ")" only lowers the depth; the second
            // one closes.
            if (!closer.isNull() && c == closer && (closer != u')' || depth == 0)) {
                endCommand(i, false);
                return i + 1;
            }
            if (c == u' ' || c == u'\t') {
                endWord(i);
                ++i;
            } else if (c == u'\n' || c == u';') {
                endCommand(i, false);
                ++i;
            } else if (c == u'&') {
                // "&>" is a redirection, so it has to be recognised before "&" is taken as a
                // command separator.
                if (i + 1 < s.size() && s[i + 1] == u'>') {
                    endWord(i);
                    i = redirect(i + 1, cmd, redirectNext);
                    continue;
                }
                endCommand(i, false);
                i += (i + 1 < s.size() && s[i + 1] == u'&') ? 2 : 1;
            } else if (c == u'|') {
                // "||" starts an unrelated command, while "|" and "|&" feed the next one and mark
                // it as piped into.
                const bool orElse = i + 1 < s.size() && s[i + 1] == u'|';
                endCommand(i, !orElse);
                i += (orElse || (i + 1 < s.size() && s[i + 1] == u'&')) ? 2 : 1;
            } else if (c == u'(' && !inWord) {
                ++depth;
                endCommand(i, false);
                ++i;
            } else if (c == u')') {
                // An unmatched ")" still ends the command. That splits a case branch: "case x in
                // a) rm b" gives "x in a" and "rm b".
                if (depth > 0) --depth;
                endCommand(i, false);
                ++i;
            } else if ((c == u'<' || c == u'>') && i + 1 < s.size() && s[i + 1] == u'(') {
                // Process substitution: a command whose output (or input) becomes a file name.
                startWord(i);
                opaqueStart();
                word.expands = true;
                word.value += u"/dev/fd/63"_s;
                word.pattern += u"/dev/fd/63"_s;
                i = parse(i + 2, u')', true, out);
            } else if (c == u'<' || c == u'>') {
                // A number right before it names the stream, not a word.
                bool digits = inWord && !word.quoted && !word.value.isEmpty();
                // In "2>err" the 2 is thrown away; in "echo 2 >err" the blank has already ended
                // the word, so 2 stays an argument.
                for (const QChar d : word.value) digits = digits && d.isDigit();
                if (digits) {
                    inWord = false;
                    word = ShellWord();
                } else {
                    endWord(i);
                }
                i = redirect(i, cmd, redirectNext);
            } else if (c == u'#' && !inWord) {
                while (i < s.size() && s[i] != u'\n') ++i;
            } else if (c == u'\'') {
                startWord(i);
                // Set even for empty quotes, so '' still counts as a word. It also stops a quoted
                // "if" from being dropped as a keyword.
                word.quoted = true;
                const qsizetype close = s.indexOf(u'\'', i + 1);
                const qsizetype end = close < 0 ? s.size() : close;
                swLiteral(word, s.mid(i + 1, end - i - 1));
                // Without a closing quote this lands one past the end of the text; the loops
                // compare with "<", so that ends the parse.
                i = end + 1;
            } else if (c == u'"') {
                startWord(i);
                word.quoted = true;
                i = doubleQuoted(i + 1, word, out);
            } else if (c == u'\\') {
                // A continued line joins up without ending or starting a word, hence the check
                // before startWord.
                if (i + 1 < s.size() && s[i + 1] == u'\n') {
                    i += 2;
                    continue;
                }
                startWord(i);
                word.quoted = true;
                if (i + 1 < s.size()) swLiteral(word, s[i + 1]);
                i += 2;
            } else if (c == u'$') {
                // Separates like a blank: "rm$IFS-rf" becomes "rm" and "-rf". Double quotes go
                // through doubleQuoted instead, where it stays part of the word.
                if (isIfs(i)) {
                    endWord(i);
                    i = afterIfs(i);
                    continue;
                }
                startWord(i);
                i = dollar(i, word, out, false);
            } else if (c == u'`') {
                startWord(i);
                opaqueStart();
                word.expands = true;
                // The value gets no placeholder here; the flags and the "*" alone record the gap.
                word.pattern += u'*';
                i = backtick(i + 1, out);
            } else if (isHomeTilde(i, inWord, word)) {
                startWord(i);
                swLiteral(word, home);
                ++i;
            } else {
                startWord(i);
                if (c == u'*' || c == u'?' || c == u'[') {
                    opaqueStart();
                    word.globs = true;
                }
                // Appended unescaped, unlike swLiteral, so that an unquoted glob character stays
                // active in the pattern.
                word.value += c;
                word.pattern += c;
                ++i;
            }
        }
        // Reached when the text runs out, also inside an unclosed substitution, whose last command
        // is kept.
        endCommand(i, false);
        return i;
    }

private:
    const QString &s;
    const QString &home;

    // A "~" that the shell replaces with the home folder.
    bool isHomeTilde(qsizetype i, bool inWord, const ShellWord &word) const {
        if (home.isEmpty() || s[i] != u'~') return false;
        if (inWord && !swIsAssignmentStart(word)) return false;
        return i + 1 >= s.size() || swEndsTildePrefix(s[i + 1]);
    }

    // Swallows just the operator. The target is then parsed as an ordinary word, so a substitution
    // inside it is still found, and endWord discards it. For "2>&1" this takes ">&", and "1" is
    // the dropped word.
    qsizetype redirect(qsizetype i, ShellCommand &cmd, bool &redirectNext) {
        const QChar op = s[i];
        qsizetype j = i + 1;
        if (op == u'<') {
            cmd.inputRedirected = true;
            while (j < s.size() && (s[j] == u'<' || s[j] == u'-' || s[j] == u'&' || s[j] == u'>')) ++j;
        } else {
            while (j < s.size() && (s[j] == u'>' || s[j] == u'|' || s[j] == u'&')) ++j;
        }
        redirectNext = true;
        return j;
    }

    // An unquoted $IFS or ${IFS}: with the default value it only separates words.
    bool isIfs(qsizetype i) const {
        if (s.mid(i, 6) == u"${IFS}") return true;
        return s.mid(i, 4) == u"$IFS" && (i + 4 >= s.size() || !swNameChar(s[i + 4]));
    }
    qsizetype afterIfs(qsizetype i) const { return i + (s.mid(i, 6) == u"${IFS}" ? 6 : 4); }

    qsizetype backtick(qsizetype i, QList<ShellCommand> &out) {
        const qsizetype close = s.indexOf(u'`', i);
        const qsizetype end = close < 0 ? s.size() : close;
        const QString inner = s.mid(i, end - i);
        // The inner text gets its own parser with no closer, since the closing backquote has
        // already been cut off.
        SwParser nested(inner, home);
        QList<ShellCommand> found;
        nested.parse(0, QChar(), true, found);
        out << found;
        return end + 1;
    }

    // After a "$": a substitution, a parameter, or a lone dollar.
    qsizetype dollar(qsizetype i, ShellWord &word, QList<ShellCommand> &out, bool inDouble) {
        const qsizetype start = i;
        const auto markOpaque = [&] {
            // Called before the value grows: "$x/a" opens opaque, "a/$x" merely expands.
            if (word.value.isEmpty()) word.opensOpaque = true;
            word.expands = true;
        };
        if (i + 1 >= s.size()) {
            swLiteral(word, u'$');
            return i + 1;
        }
        const QChar n = s[i + 1];
        // Comes before the general parameter case so that a known home becomes literal text.
        // "$HOMEDIR" is another name and falls through.
        if (!home.isEmpty()) {
            if (s.mid(i, 7) == u"${HOME}") {
                swLiteral(word, home);
                return i + 7;
            }
            if (s.mid(i, 5) == u"$HOME" && (i + 5 >= s.size() || !swNameChar(s[i + 5]))) {
                swLiteral(word, home);
                return i + 5;
            }
        }
        if (n == u'(') {
            markOpaque();
            word.value += u"$(…)"_s;
            word.pattern += u'*';
            // Arithmetic takes this path too: "$((1+2))" reports a command whose word is "1+2".
            return parse(i + 2, u')', true, out);
        }
        if (n == u'{') {
            markOpaque();
            const qsizetype close = s.indexOf(u'}', i + 2);
            const qsizetype end = close < 0 ? s.size() : close + 1;
            word.value += s.mid(start, end - start);
            word.pattern += u'*';
            return end;
        }
        if (n == u'\'' && !inDouble) {
            // $'…' decodes escapes: its value is not the text written.
            markOpaque();
            word.quoted = true;
            const qsizetype close = s.indexOf(u'\'', i + 2);
            const qsizetype end = close < 0 ? s.size() : close;
            word.value += s.mid(i + 2, end - i - 2);
            word.pattern += u'*';
            return end + 1;
        }
        // A name runs as far as its characters go, while a special parameter such as "$?" takes
        // one character.
        if (swNameChar(n) || u"@*#?$!-"_s.contains(n)) {
            markOpaque();
            qsizetype j = i + 1;
            if (swNameChar(n))
                while (j < s.size() && swNameChar(s[j])) ++j;
            else
                ++j;
            word.value += s.mid(start, j - start);
            word.pattern += u'*';
            return j;
        }
        swLiteral(word, u'$');
        return i + 1;
    }

    // Starts after the opening quote and returns the index after the closing one. Glob characters
    // are literal here, and a backslash stays in the text unless the character after it is one it
    // can escape.
    qsizetype doubleQuoted(qsizetype i, ShellWord &word, QList<ShellCommand> &out) {
        while (i < s.size()) {
            const QChar c = s[i];
            if (c == u'"') return i + 1;
            if (c == u'\\' && i + 1 < s.size() && u"$`\"\\\n"_s.contains(s[i + 1])) {
                if (s[i + 1] != u'\n') swLiteral(word, s[i + 1]);
                i += 2;
            } else if (c == u'$') {
                i = dollar(i, word, out, true);
            } else if (c == u'`') {
                if (word.value.isEmpty()) word.opensOpaque = true;
                word.expands = true;
                word.pattern += u'*';
                i = backtick(i + 1, out);
            } else {
                swLiteral(word, c);
                ++i;
            }
        }
        return i;
    }
};

} // namespace

QString ShellCommand::program() const {
    if (words.isEmpty()) return {};
    // The folder and letter case are ignored: "/bin/RM" gives "rm".
    const QString v = words.first().value;
    return v.mid(v.lastIndexOf(u'/') + 1).toLower();
}

QList<ShellCommand> ShellWords::commands(const QString &line, const QString &home) {
    QList<ShellCommand> out;
    SwParser parser(line, home);
    parser.parse(0, QChar(), false, out);
    return out;
}

// Gives text to match against, not a line to run: r'm' "a b"; ls becomes "rm a b ; ls", with word
// boundaries, redirections and the kind of separator lost.
QString ShellWords::dequoted(const QString &line) {
    QStringList pieces;
    for (const ShellCommand &cmd : commands(line)) {
        QStringList words;
        for (const ShellWord &w : cmd.words) words << w.value;
        pieces << words.join(u' ');
    }
    return pieces.join(u" ; "_s);
}

QString ShellWords::optionName(const QString &value) {
    qsizetype from = 0;
    while (from < value.size() && from < 2 && value[from] == u'-') ++from;
    // "--output=x" gives "output" and "-rf" gives "rf" as one name. At most two dashes are
    // removed, so "---x" gives "-x".
    const qsizetype eq = value.indexOf(u'=', from);
    return value.mid(from, eq < 0 ? -1 : eq - from);
}

} // namespace qh
