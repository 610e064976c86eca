#pragma once
#include <QList>
#include <QString>

namespace qh {

// One word of a command line as the shell will see it: quotes and escapes removed, the home
// folder put in for "~" and $HOME when it is known, other expansions kept as written (their
// value is not known before the command runs).
struct ShellWord {
    QString raw;
    QString value;
    // The word as a glob pattern (fnmatch): quoted *, ?, [ and \ escaped, unquoted ones kept,
    // any other expansion "*".
    QString pattern;
    bool quoted = false;    // any quoting or escaping inside it
    bool expands = false;   // a parameter, command or process substitution
    bool globs = false;     // an unquoted *, ? or [
    bool opensOpaque = false;  // its first character comes from an expansion or a glob
    // Not literal text: what the shell passes may differ from value.
    bool opaque() const { return expands || globs; }
};

// One simple command: its words without keywords and redirections.
struct ShellCommand {
    QList<ShellWord> words;
    bool pipedIn = false;          // its input is the output of the command before it
    bool inputRedirected = false;  // <, <<, <<< or <&
    bool substituted = false;      // it runs inside $( ), ` ` or <( )
    // The first word's value, lower-cased and without its folder.
    QString program() const;
};

// A POSIX command line cut into simple commands the way the shell cuts it (separators,
// pipes, redirections, quotes, escapes, comments, substitutions nested to any depth; $IFS
// splits like a blank). Used to judge each word after quote removal, which a pattern over
// the written text cannot do.
class ShellWords {
public:
    ShellWords() = delete;

    // With a home, "~" at the start of a word (or after an assignment's "="), $HOME and
    // ${HOME} are replaced where the shell would replace them: never inside single quotes, nor
    // "~" when any of its prefix is quoted.
    static QList<ShellCommand> commands(const QString &line, const QString &home = {});
    // The line with every command's words at their values, one command per piece.
    static QString dequoted(const QString &line);
    // A word's text after the leading "-" or "--" and before any "=": the option's name.
    static QString optionName(const QString &value);
};

} // namespace qh
