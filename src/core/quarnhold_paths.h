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

    static QString _localServiceDir();
    static QString localServicePrivateDir();
    static QString localServiceEndpoint();
    static QString localServiceLog();
    // The local service's token (at least 32 characters), or the empty text.
    static QString localServiceToken();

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
