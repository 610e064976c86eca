#pragma once
#include <QList>
#include <QString>

#include "platform/text/ecma_regex.h"

namespace qh {

// Every regular expression of the shell and script classifiers lives in shell_patterns.cpp,
// written in the ECMAScript dialect and compiled once per process through EcmaRegex.
enum class ShellRx {
    // shell command verbs and forms
    deleteVerbs, moveVerbs, copyVerbs, download, startsProgramFile, cdOnly, cdThen, pythonScript,
    backslashRuns, folderChars, programExtension,
    // commands a Python script starts
    startCall, listLiteral, stringLiteral, listElement,
    // paths of one command
    homeEnvRef, homePercentRef, homeVarRef, homeTilde, url, absolutePath, trailingPathJunk, allInFolder,
    driveKey, deleteEverything, deleteOrMoveOperands, operandSeparators, promptSwitch, redirect, writeVerb, writeToken,
    makesDirectory, tempSegment,
    // the read-only test
    bareWord, pureStatic, textReplace, quoteEscape, nullRedirect, streamMerge, devNullRedirect, methodCall,
    pieceSeparators, perItemBlocks,
    // installs
    pipInstall, pythonMPipInstall, uvPipInstall, pipAfterDashM, pipAfterUv, installTarget, activation,
    installArgsEnd, userOption, systemOption, absoluteKey, ownPipInstall,
    // Python paths
    pyAssignment, pyString, pyPathCtor, pyPathJoin, pyDirname, pyHome, pyExpandUser, leadingSlashes, pyCwd,
    pyFString, pyFField, pyParent, pyWithName, pyWithSuffix, pyModeWrites,
    pyOpenLiteral, pyOpenVariableMode, pyPathlibOpen, pyPathlibWrite, pyDataSave, pyImwrite, pyCopy,
    pyMakedirs, pyPathlibMkdir, pyRemoveCall, pyRemoveMethod,
    // Python script classes
    pyAdjacentLiterals, pyConsoleWrite, pyRemoves, pyMoves, pyStartsProgram, pyBuildsCode, pyCallsOs,
    pyWrites, pyReadsFiles,
};

enum class ShellTable { forbiddenCommands, systemRules, forbiddenPaths, sensitiveReads, egress, machineInstall };

struct ShellRule {
    QString name;
    QString pattern;
    platform::text::EcmaRegex::Flags flags;
    // The refusal or card text of a forbidden-command or system row; empty elsewhere.
    QString reason;
    platform::text::EcmaRegex regex;
};

class ShellPatterns {
public:
    ShellPatterns() = delete;

    static const platform::text::EcmaRegex &get(ShellRx id);
    static const ShellRule &rule(ShellRx id);
    // Rows in the order they are tested; the first match decides.
    static const QList<ShellRule> &table(ShellTable t);
    // The system rows for what runs on its own later (schedules, start-up entries, shell
    // profiles, git hooks); the file tool applies them to the paths it changes.
    static QList<const ShellRule *> runsLater();
    // Every pattern above, for the table tests.
    static QList<const ShellRule *> all();
    // A pattern ECMAScript accepts but PCRE2 10.42 does not (an unbounded look-behind), kept
    // as text for the differential test; its check is done in code (InstallRules).
    static QString pipInstallAsWritten();
};

} // namespace qh
