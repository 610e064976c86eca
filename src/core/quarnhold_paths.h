#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace qh {

// A folder of the product folder could not be made, or a name cannot become a path.
class QuarnholdPathsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one place that knows the layout of the product folder ~/Quarnhold: projects and their
// media folders, the local service's files, browser runs, the motion-graphics project and
// its blocks. "Ensured" folders are made with their parents; a failure to make one throws
// QuarnholdPathsError.
class QuarnholdPaths {
public:
    QuarnholdPaths() = delete;

    // The product folder (ensured, README written once, remembered for the process).
    static QString root();
    // USERPROFILE, else HOME, else the current working directory.
    static QString _home();
    static QString resolve(const QString &relative);

    // The folder of a media kind ("render" → "renders", …), or none for an unknown kind.
    static std::optional<QString> mediaFolder(const QString &kind);
    // quarnhold-projects/{uid segment}/{project slug}/{media folder} (ensured); throws
    // "unknown media kind: …".
    static QString projectMediaDir(const QString &kind, const QString &projectName, const QString &uid);
    static QString agentProjectRoot(const QString &uid);

    static QString safeUidSegment(const QString &text);
    static QString safeSlug(const QString &text);
    // YYYY-MM-DD-HHMM from the date's own fields.
    static QString renderStamp(const QDateTime &date);

    // The folder of the files the app reads back from the local service and believes (its
    // endpoint, its token, its log): outside every folder a process the agent starts may write.
    // QUARNHOLD_PRIVATE_DIR, else $XDG_RUNTIME_DIR/quarnhold, else the app's data folder's
    // "local-service". Not made.
    static QString localServicePrivateDir();
    // The same folder, made owner-only (0700); throws QuarnholdPathsError when it cannot be.
    static QString localServiceDir();
    static QString localServiceEndpoint();
    static QString localServiceLog();
    // The local service's token (at least 32 characters) from the private folder, or the empty text.
    static QString localServiceToken();
    // Where earlier versions kept those files: the product folder's ".local-service", which the
    // agent may write. Nothing there is read again. Not made.
    static QString oldLocalServiceDir();
    // Removes the app's own old endpoint and token files from there (only files of their shape,
    // never through a link), and the folder when that leaves it empty.
    static void removeOldLocalServiceFiles();

    // The person's choice of media library folder (library.json in the app's data folder).
    // Its first use in a process takes over the choice an earlier version kept in the product
    // folder, once and only when that is safe (see the source). Not made.
    static QString libraryPointer();
    // The product folder's old pointer file, which nothing believes any more.
    static QString oldLibraryPointer();

    // .agent-cache/browser/{run id} (ensured); an id that would leave that folder throws.
    static QString browserRun(const QString &runId);
    static QString browserShotRelative(const QString &runId, int step);
    static QString browserWorkerLog();
    // Keeps the 20 newest browser run folders.
    static void pruneBrowserRuns();

    // What no process the agent starts may read: the app's data and settings folders, the
    // local service's token, the agent browser's profiles and the browser worker's token.
    // Absolute, whether they exist yet or not; none is made.
    static QStringList privatePlaces();
    // The local server's data folder (the app's data folder's "server").
    static QString serverDataDirectory();
    // The files that say which model and search endpoints the person's words are sent to: the
    // person's own settings, so the agent changes them only when asked each time. Absolute,
    // whether they exist or not.
    static QStringList endpointSettings();

    static QString hyperframesProject();
    static QString hyperframesRuns();
    // Keeps the 10 newest scratch files.
    static void pruneHyperframesRuns();
    static QString blocksDir(const QString &kind);
    // Not ensured; throws "block name is empty after slugging".
    static QString blockDir(const QString &kind, const QString &name);
};

} // namespace qh
