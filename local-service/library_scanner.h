#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>
#include "platform/json.h"

namespace qh::localservice {

class MediaCatalog;
class MediaJob;

// What "library.import" asks for.
struct ImportRequest {
    QString path;
    QStringList only;        // import groups; empty: every group
    QString collection;      // also a tag
    QStringList extraTags;
    bool move = false;
    bool includeSequences = false;
    bool include3d = false;
};

// One file found under a source folder.
struct FoundFile {
    QString path;
    QString relative;   // inside the source folder
    QString extension;  // lower case
    QString kind;       // empty: a type the library does not take
    qint64 bytes = 0;
    bool sequenceFrame = false;
};

// Walks source folders, tells what they hold and files what is chosen into the library.
class LibraryScanner {
public:
    LibraryScanner() = delete;

    // Every regular file under `root` (hidden entries and `skipInside` left out), with rendered
    // sequence frames marked. Stops early, with what it has, when the job is cancelled.
    static std::vector<FoundFile> walk(const QString &root, const QString &skipInside, const MediaJob *job);
    // The "result" of a scan job: files, bytes and kinds usable, what is skipped and why.
    static Json summarise(const QString &source, const std::vector<FoundFile> &files, bool includeSequences);
    static void scan(const QString &path, bool includeSequences, const QString &libraryRoot, MediaJob &job);
    static void import(const ImportRequest &request, MediaCatalog &catalog, MediaJob &job);

    // The asset id of a file: its size and a hash of its first and last bytes.
    static QString assetIdOf(const QString &path);
    static QString slugOf(const QString &name);
    // The "audio" object of an audio asset: its tags' title, artist and album where set; an
    // empty object when the file has none, so that it is not read again.
    static Json audioTagsOf(const QString &path);
    static void readMissingAudioTags(MediaCatalog &catalog, MediaJob &job);
};

} // namespace qh::localservice
