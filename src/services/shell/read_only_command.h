#pragma once
#include <QString>
#include <optional>

namespace qh {

// Whether a command line only reads: every piece of it is a known reading command, with no
// redirection into a file, no backtick substitution, no "&" and no method call beyond a few
// pure text methods. False never says the command writes, only that it was not shown to read.
class ReadOnlyCommand {
public:
    ReadOnlyCommand() = delete;

    // With orMakesFolders, pieces that only make a folder (mkdir) pass too.
    static bool isReadOnlyCommand(const QString &command, bool orMakesFolders = false);

    // The command with every quoted string's content replaced by " \u0001 "; a $( ) inside
    // double quotes stays as a piece of its own. None for an unclosed quote or substitution.
    static std::optional<QString> skeleton(const QString &text);
    // Index of the ")" closing the "(" at open, or -1.
    static qsizetype closingParen(const QString &text, qsizetype open);
    static bool segmentReads(const QString &piece);
    static bool makesAFolder(const QString &piece);
};

} // namespace qh
