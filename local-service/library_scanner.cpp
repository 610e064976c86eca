/*
 * Turns a folder of media into catalogue entries. walk() lists the files with their kind and marks
 * rendered sequence frames; scan() reduces that list to a JSON summary, while import() filters it,
 * copies or moves the chosen files under the library root and adds their assets to the catalogue
 * in batches. An asset's id comes from the file's content, which is how a later import recognises
 * a file it already holds. Both jobs look for cancellation while they work and report through the
 * MediaJob they are given. No state is kept here between calls: it lives in the catalogue and the
 * job.
 */
#include "local-service/library_scanner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <map>
#include "local-service/media_catalog.h"
#include "local-service/media_jobs.h"
#include "local-service/media_kinds.h"
#include "local-service/media_tools.h"
#include "platform/media/audio_metadata.h"
#include "platform/media/tags/audio_tag_reader.h"

namespace qh::localservice {

namespace {

// Frames of a rendered sequence: a name ending in three or more digits, with at least this
// many siblings of the same stem and type in one folder.
constexpr int kSequenceMin = 8;
// Import hands assets to the catalogue in groups of this size: 120 imported files make three add()
// calls, of 50, 50 and 20.
constexpr int kBatch = 50;
// The two hash lengths are part of what an asset id means. Changing them gives large files new
// ids, so files already catalogued would be imported a second time.
constexpr qint64 kHashHead = 1 << 20;
constexpr qint64 kHashTail = 64 << 10;

// The first group is lazy, so all trailing digits fall to the second: "shot_0012" splits into
// "shot_" and "0012". "take12" has too few digits and does not match.
const QRegularExpression &frameName() {
    static const QRegularExpression re(QStringLiteral("^(.*?)(\\d{3,})$"));
    return re;
}

// The slash is added before comparing so that "/a/library2" does not count as inside "/a/library".
// An empty folder contains nothing.
bool isUnder(const QString &path, const QString &folder) {
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// Times are stored in UTC and one format, so comparing the strings compares the times.
// Milliseconds are dropped.
QString isoOf(const QDateTime &t) { return t.toUTC().toString(Qt::ISODate); }

// Makes the folder and finds a free name in it: with "clip.mp4" taken it tries "clip-2.mp4", then
// "clip-3.mp4". Only the last suffix is split off, so "a.b.mp4" becomes "a.b-2.mp4". If the folder
// cannot be made, the copy that follows fails and import() counts the file as failed.
QString uniqueTarget(const QString &folder, const QString &fileName) {
    QDir().mkpath(folder);
    const QFileInfo info(fileName);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = folder + QLatin1Char('/') + fileName;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(n) + suffix;
    return candidate;
}

// A move tries a rename first and falls back to a copy. The source is removed only once the copy
// has succeeded, and the result tells whether the target was made, not whether the source went.
bool fileInto(const QString &from, const QString &to, bool move) {
    if (move && QFile::rename(from, to)) return true;
    if (!QFile::copy(from, to)) return false;
    if (move) QFile::remove(from);
    return true;
}

// Turns the source folders above a file into tags: "Travel/Rome/Travel/a.jpg" gives "travel" and
// "rome". The last part is the file name and is dropped, so a file at the top of the source gets
// none.
QStringList folderTags(const QString &relative) {
    QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty()) parts.removeLast();
    QStringList tags;
    for (const QString &p : parts) {
        const QString t = p.trimmed().toLower();
        if (!t.isEmpty() && !tags.contains(t)) tags << t;
    }
    return tags;
}

// Builds the catalogue entry by reading the file at f.path, so import() calls it with the path
// inside the library, after the file has been put there.
Json assetOf(const FoundFile &f, const QString &id, const QString &relPath, const QStringList &tags) {
    const QFileInfo info(f.path);
    const QString name = info.completeBaseName();
    Json tech = Json::object();
    std::optional<int> width, height;
    std::optional<double> duration;
    QString captured;
    if (f.kind == QLatin1String("audio") || f.kind == QLatin1String("visual-video")) {
        const ProbeResult p = MediaTools::probe(f.path);
        duration = p.durationSec;
        width = p.width;
        height = p.height;
        captured = p.creationTime;
    } else if (f.kind.startsWith(QLatin1String("visual-"))) {
        // For a still image the reader can usually take the size from the header without decoding
        // the picture.
        QImageReader reader(f.path);
        const QSize size = reader.size();
        if (size.isValid()) {
            width = size.width();
            height = size.height();
        }
    }
    // Unknown measures are left out of "tech", so a reader must treat a missing key as unknown.
    if (duration) tech["durationSec"] = *duration;
    if (width) tech["width"] = *width;
    if (height) tech["height"] = *height;
    Json tagList = Json::array();
    for (const QString &t : tags) tagList.push_back(toStd(t));
    // Only probed audio and video can carry a capture time. Everything else, images included,
    // sorts by the file's modification time and is marked approximate.
    const QDateTime capturedAt = captured.isEmpty() ? QDateTime() : QDateTime::fromString(captured, Qt::ISODateWithMs);
    const QString dateForSort = capturedAt.isValid() ? isoOf(capturedAt) : isoOf(info.lastModified());
    Json a{{"id", toStd(id)}, {"kind", toStd(f.kind)}, {"name", toStd(name)}, {"slug", toStd(LibraryScanner::slugOf(name))},
           {"relPath", toStd(relPath)}, {"bytes", f.bytes}, {"tags", tagList}, {"tech", tech}};
    a["capturedAt"] = capturedAt.isValid() ? Json(toStd(isoOf(capturedAt))) : Json(nullptr);
    a["dateForSort"] = toStd(dateForSort);
    a["dateIsApprox"] = !capturedAt.isValid();
    // An unknown size or duration goes in as 0, and an empty answer is stored as null, so both
    // keys are present in the entry either way.
    const QString orientation = MediaKinds::orientationOf(width.value_or(0), height.value_or(0));
    a["orientation"] = orientation.isEmpty() ? Json(nullptr) : Json(toStd(orientation));
    const QString band = MediaKinds::durationBandOf(duration.value_or(0));
    a["durationBand"] = band.isEmpty() ? Json(nullptr) : Json(toStd(band));
    a["importedAt"] = toStd(isoOf(QDateTime::currentDateTimeUtc()));
    if (f.kind.startsWith(QLatin1String("audio"))) a["audio"] = LibraryScanner::audioTagsOf(f.path);
    return a;
}

} // namespace

// Lowers the name, turns each run of other characters into one hyphen and trims the ends: "Rome
// (Day 2)!" becomes "rome-day-2-" and then "rome-day-2". A name without Latin letters or digits
// gives an empty slug.
QString LibraryScanner::slugOf(const QString &name) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    return name.toLower().replace(other, QStringLiteral("-")).replace(edges, QString());
}

Json LibraryScanner::audioTagsOf(const QString &path) {
    Json out = Json::object();
    platform::media::AudioMetadata m;
    // A file whose tags cannot be read gives the same empty object as one that has none.
    if (!platform::media::readAudioTags(path, &m)) return out;
    if (!m.title.isEmpty()) out["title"] = toStd(m.title);
    if (!m.artist.isEmpty()) out["artist"] = toStd(m.artist);
    if (!m.album.isEmpty()) out["album"] = toStd(m.album);
    return out;
}

// Works from a list of ids taken at the start, so an asset may have been removed by the time its
// turn comes; it is then passed over. One whose file has no path is left as it was.
void LibraryScanner::readMissingAudioTags(MediaCatalog &catalog, MediaJob &job) {
    const QStringList ids = catalog.audioWithoutTags();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (job.cancelled()) break;
        job.progress(i, ids.size(), QStringLiteral("Reading audio tags"));
        const auto asset = catalog.get(ids[i]);
        if (!asset) continue;
        const QString path = catalog.absolutePath(*asset);
        if (!path.isEmpty()) catalog.setAudioTags(ids[i], audioTagsOf(path));
    }
    job.progress(ids.size(), ids.size(), QStringLiteral("done"));
    job.finish(job.cancelled() ? QStringLiteral("cancelled") : QStringLiteral("done"), {});
}

// The id depends on content alone, so a renamed or moved file keeps it. It is the first 20 hex
// digits of the hash, 80 bits. An empty result means the file could not be opened.
QString LibraryScanner::assetIdOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    const qint64 size = f.size();
    h.addData(QByteArray::number(size));
    h.addData(f.read(kHashHead));
    // The tail is hashed only above 1,048,576 + 65,536 = 1,114,112 bytes, where it cannot overlap
    // the head. A shorter file is known by its size and head.
    if (size > kHashHead + kHashTail) {
        f.seek(size - kHashTail);
        h.addData(f.read(kHashTail));
    }
    return QString::fromLatin1(h.result().toHex().left(20));
}

// Needs two passes: a file can be marked as a frame only when all its siblings have been counted.
std::vector<FoundFile> LibraryScanner::walk(const QString &root, const QString &skipInside, const MediaJob *job) {
    std::vector<FoundFile> files;
    const QString skip = skipInside.isEmpty() ? QString() : QFileInfo(skipInside).canonicalFilePath();
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QHash<QString, int> stems;  // folder|stem|ext -> count
    while (it.hasNext()) {
        if (job && job->cancelled()) break;
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(path);
        // Tests the path inside the source, so a hidden folder above the root does not matter:
        // ".cache/a.jpg" and "x/.y/a.jpg" are left out, "x.y/a.jpg" stays.
        if (rel.startsWith(QLatin1Char('.')) || rel.contains(QStringLiteral("/."))) continue;
        if (!info.isFile() || info.isSymLink()) continue;
        // Compares canonical paths, so the library is recognised even when the source reaches it
        // through a symbolic link.
        if (!skip.isEmpty() && isUnder(info.canonicalFilePath(), skip)) continue;
        FoundFile f;
        f.path = path;
        f.relative = rel;
        f.extension = info.suffix().toLower();
        f.kind = MediaKinds::kindOfExtension(f.extension);
        f.bytes = info.size();
        const auto m = frameName().match(info.completeBaseName());
        // The digits are not part of the key, so "f999.png" and "f1000.png" count together, while
        // "f999.jpg" in the same folder counts apart.
        if (m.hasMatch()) ++stems[info.path() + QLatin1Char('|') + m.captured(1) + QLatin1Char('|') + f.extension];
        files.push_back(std::move(f));
    }
    for (FoundFile &f : files) {
        const QFileInfo info(f.path);
        const auto m = frameName().match(info.completeBaseName());
        // Seven numbered siblings mark nothing; an eighth marks them all. Numbered files of other
        // kinds, such as "take001.wav", stay ordinary files.
        if (m.hasMatch() && stems.value(info.path() + QLatin1Char('|') + m.captured(1) + QLatin1Char('|') + f.extension) >=
                                kSequenceMin)
            f.sequenceFrame = f.kind.startsWith(QLatin1String("visual-"));
    }
    return files;
}

// Counts each file once, as unsupported, as a left-out frame or as usable, and adds up bytes for
// usable ones only. Eight frames, three photos and one text file give files 3, sequenceFrames 8
// and unsupported 1.
Json LibraryScanner::summarise(const QString &source, const std::vector<FoundFile> &files, bool includeSequences) {
    std::map<QString, std::pair<qint64, qint64>> kinds;
    std::vector<QString> kindOrder;
    QHash<QString, int> unsupported;
    QStringList extOrder;
    qint64 usable = 0, bytes = 0, sequenceFrames = 0, unsupportedCount = 0;
    for (const FoundFile &f : files) {
        if (f.kind.isEmpty()) {
            ++unsupportedCount;
            const QString ext = f.extension.isEmpty() ? QStringLiteral("(none)") : f.extension;
            if (!unsupported.contains(ext)) extOrder << ext;
            ++unsupported[ext];
            continue;
        }
        if (f.sequenceFrame && !includeSequences) {
            ++sequenceFrames;
            continue;
        }
        ++usable;
        bytes += f.bytes;
        // The map sorts by name, so this list keeps the order in which the kinds were first met.
        if (!kinds.count(f.kind)) kindOrder.push_back(f.kind);
        auto &k = kinds[f.kind];
        ++k.first;
        k.second += f.bytes;
    }
    Json kindList = Json::array();
    for (const QString &k : kindOrder)
        kindList.push_back(Json{{"kind", toStd(k)}, {"count", kinds[k].first}, {"bytes", kinds[k].second}});
    // Most frequent extension first; the stable sort leaves equal counts in the order they were
    // found.
    std::stable_sort(extOrder.begin(), extOrder.end(),
                     [&](const QString &a, const QString &b) { return unsupported[a] > unsupported[b]; });
    Json exts = Json::array();
    for (const QString &e : extOrder) exts.push_back(Json{{"ext", toStd(e)}, {"count", unsupported[e]}});
    return Json{{"source", toStd(source)},
                {"files", usable},
                {"bytes", bytes},
                {"kinds", kindList},
                {"skipped", {{"unsupported", unsupportedCount}, {"sequenceFrames", sequenceFrames}, {"unsupportedExts", exts}}}};
}

void LibraryScanner::scan(const QString &path, bool includeSequences, const QString &libraryRoot, MediaJob &job) {
    job.progress(0, std::nullopt, QStringLiteral("Looking through ") + path);
    const std::vector<FoundFile> files = walk(path, libraryRoot, &job);
    // walk() returns a partial list when cancelled, so this check comes before the summary: its
    // counts would be too low.
    if (job.cancelled()) {
        job.finish(QStringLiteral("cancelled"), QStringLiteral("The scan was stopped."));
        return;
    }
    job.progress(qint64(files.size()), qint64(files.size()), QStringLiteral("done"));
    job.finish(QStringLiteral("done"), {}, summarise(path, files, includeSequences));
}

void LibraryScanner::import(const ImportRequest &request, MediaCatalog &catalog, MediaJob &job) {
    job.progress(0, std::nullopt, QStringLiteral("Looking through ") + request.path);
    std::vector<FoundFile> files = walk(request.path, catalog.root(), &job);
    QStringList kinds;
    // Groups are widened to the kinds they hold. An empty list switches the kind filter off.
    for (const QString &g : request.only) kinds << MediaKinds::kindsOfGroup(g);
    std::vector<FoundFile> chosen;
    for (FoundFile &f : files) {
        if (f.kind.isEmpty()) continue;
        if (f.sequenceFrame && !request.includeSequences) continue;
        if (f.kind == QLatin1String("3d") && !request.include3d) continue;
        if (!kinds.isEmpty() && !kinds.contains(f.kind)) continue;
        chosen.push_back(std::move(f));
    }
    const qint64 total = qint64(chosen.size());
    qint64 imported = 0, skipped = 0, failed = 0, bytes = 0;
    std::vector<Json> batch;
    QStringList seen;
    QStringList baseTags;
    // The collection comes first among the tags, and repeats are dropped: collection "Trip" with
    // extra tags " Trip " and "sea" gives "Trip" and "sea".
    if (!request.collection.isEmpty()) baseTags << request.collection;
    for (const QString &t : request.extraTags)
        if (!t.trimmed().isEmpty() && !baseTags.contains(t.trimmed())) baseTags << t.trimmed();
    // Taken once, so an import that runs past the end of a month still files everything in one
    // folder.
    const QString stamp = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    for (qint64 i = 0; i < total; ++i) {
        if (job.cancelled()) break;
        const FoundFile &f = chosen[size_t(i)];
        job.progress(i, total, QStringLiteral("Importing ") + QFileInfo(f.path).fileName());
        // The id is taken before the file is put away, because a move takes the source path with
        // it.
        const QString id = assetIdOf(f.path);
        if (id.isEmpty()) {
            ++failed;
            job.log(QStringLiteral("Could not read ") + f.relative);
            continue;
        }
        // "seen" catches twins within this run, whose first copy may still wait in the batch,
        // unknown to the catalogue. A skipped file stays where it is, even in a move.
        if (catalog.contains(id) || seen.contains(id)) {
            ++skipped;
            job.log(QStringLiteral("Already in the library: ") + f.relative);
            continue;
        }
        const QString folder = catalog.root() + QLatin1Char('/') + MediaKinds::folderOf(f.kind) + QLatin1Char('/') + stamp;
        const QString target = uniqueTarget(folder, QFileInfo(f.path).fileName());
        if (!fileInto(f.path, target, request.move)) {
            ++failed;
            job.log(QStringLiteral("Could not copy ") + f.relative);
            continue;
        }
        QStringList tags = baseTags;
        for (const QString &t : folderTags(f.relative))
            if (!tags.contains(t)) tags << t;
        FoundFile filed = f;
        filed.path = target;
        Json asset = assetOf(filed, id, QDir(catalog.root()).relativeFilePath(target), tags);
        if (!request.collection.isEmpty()) asset["collection"] = toStd(request.collection);
        batch.push_back(std::move(asset));
        seen << id;
        ++imported;
        bytes += f.bytes;
        job.log(QStringLiteral("Added ") + f.relative);
        if (int(batch.size()) >= kBatch) {
            catalog.add(batch);
            batch.clear();
        }
    }
    // Also runs after a cancel: files already put in the library need their entries, or they would
    // lie there uncatalogued.
    if (!batch.empty()) catalog.add(batch);
    const Json result{{"imported", imported}, {"skipped", skipped}, {"failed", failed}, {"bytes", bytes}};
    if (job.cancelled()) {
        job.finish(QStringLiteral("cancelled"), QStringLiteral("The import was stopped."), result);
        return;
    }
    job.progress(total, total, QStringLiteral("done"));
    job.finish(QStringLiteral("done"), {}, result);
}

} // namespace qh::localservice
