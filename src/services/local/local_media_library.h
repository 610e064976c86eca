/*
 * Declares the value structs that hold the local service's media answers and the client class
 * whose coroutines fetch them. A caller awaits a method of LocalMediaLibrary, which sends the
 * request and passes the answer to the matching fromJson. An optional member without a value means
 * that the service gave none, which is different from zero or an empty text. The structs own their
 * data and keep no link to the JSON they were read from.
 */
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>
#include <qcoroasyncgenerator.h>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// A wrongly typed value in an answer of the local service: the record cannot be read.
class LocalMediaTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One catalogued file.
struct LocalAsset {
    QString id;
    QString kind;
    QString name;
    QString slug;
    // None when the service names no path; an empty string is a value it did send.
    std::optional<QString> relPath;
    qint64 bytes = 0;
    QStringList tags;
    // Duration, width and height come from the nested "tech" object and stay unset when it is
    // missing or a figure has the wrong type.
    std::optional<double> durationSec;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> capturedAt;
    std::optional<QString> dateForSort;
    // Starts as true, so a date counts as approximate until the service says otherwise.
    bool dateIsApprox = true;
    std::optional<QString> orientation;
    std::optional<QString> durationBand;
    std::optional<double> vectorScore;
    qint64 keywordScore = 0;
    // An audio file's own tags ("audio" → "title", "artist", "album"); empty when not set.
    QString audioTitle;
    QString audioArtist;
    QString audioAlbum;

    static LocalAsset fromJson(const Json &j);
    LocalAsset copyWithTags(QStringList tags) const;
};

struct LocalSearchResult {
    std::vector<LocalAsset> items;
    // The service's own figure, not items.size(): with a limit of 50 there may be 50 items and a
    // total of 1200.
    qint64 total = 0;
    bool vectorActive = false;
    bool fused = false;
    std::optional<QString> note;
    static LocalSearchResult fromJson(const Json &j);
};

// The three URLs already carry the encoded token, so they can be opened as they are, but writing
// one to a log writes the token too.
struct PreviewInfo {
    QString id;
    QString kind;
    QString name;
    QString path;
    std::optional<QString> preview;
    std::optional<QString> fileUrl;
    std::optional<QString> thumbUrl;
    std::optional<QString> proxyUrl;
    bool proxyReady = false;
    bool directPlayable = false;
    // An unset preview compares unequal to any text, so these tests are false for it without a
    // separate check.
    bool isImage() const { return preview == QStringLiteral("image"); }
    bool isVideo() const { return preview == QStringLiteral("video"); }
    // The kind counts as well, so a file whose kind starts with "audio" passes even when the
    // preview is unset or names something else.
    bool isAudio() const { return preview == QStringLiteral("audio") || kind.startsWith(QLatin1String("audio")); }
};

struct LocalModalityStatus {
    QString modality;
    bool modelCached = false;
    qint64 total = 0;
    qint64 embedded = 0;
    // Any modality other than exactly "audio" reads as "Visuals", including an empty one.
    QString label() const { return modality == QLatin1String("audio") ? QStringLiteral("Sound") : QStringLiteral("Visuals"); }
    static LocalModalityStatus fromJson(const Json &j);
};

struct LibraryStats {
    qint64 total = 0;
    qint64 bytes = 0;
    qint64 percent = 0;
    qint64 pending = 0;
    qint64 unreadable = 0;
    // Pairs of count and reason, in the order received.
    std::vector<std::pair<qint64, QString>> unreadableReasons;
    std::vector<LocalModalityStatus> modalities;
    static LibraryStats fromJson(const Json &j);
};

struct ImportType {
    QString group;
    QString label;
    // This default and the next repeat the fallbacks of fromJson; change them in both places
    // together.
    QString status = QStringLiteral("ready");
    QString searchable = QStringLiteral("name");
    QStringList kinds;
    std::optional<QString> note;
    // An exact comparison: "Ready" or an empty text is not ready.
    bool ready() const { return status == QLatin1String("ready"); }
    bool searchableByMeaning() const { return searchable == QLatin1String("meaning"); }
    static ImportType fromJson(const Json &j);
};

struct ImportSource {
    QString path;
    QString label;
    QString kind = QStringLiteral("home");
    static ImportSource fromJson(const Json &j);
};

// The figures for one kind of file within a ScanResult.
struct ScanKind {
    qint64 count = 0;
    qint64 bytes = 0;
};

struct ScanResult {
    QString source;
    qint64 files = 0;
    qint64 bytes = 0;
    std::vector<std::pair<QString, ScanKind>> kinds;  // in first-seen order; a later entry replaces
    qint64 unsupported = 0;
    qint64 sequenceFrames = 0;
    // Pairs of extension and count. Unlike kinds, a repeated extension is kept as a second entry.
    std::vector<std::pair<QString, qint64>> unsupportedExts;
    static ScanResult fromJson(const Json &j);
};

// The app's client of the local service's media methods. Holds nothing: every operation is
// one call through LocalService, whose LocalServiceException passes through unchanged.
class LocalMediaLibrary {
public:
    static LocalMediaLibrary &instance();

    QCoro::Task<bool> isAvailable();

    // Parameters are taken by value because the coroutine may go on after the caller's own
    // arguments are gone.
    QCoro::Task<LocalSearchResult> search(QString q, QString kind, QStringList tags, std::optional<QString> orientation,
                                          std::optional<QString> durationBand, QString sort, int limit, int offset);
    QCoro::Task<std::optional<PreviewInfo>> preview(QString id);
    QCoro::Task<QString> startIndexing(QString modality);
    QCoro::AsyncGenerator<Json> watchIndex(QString jobId);
    QCoro::Task<> cancelIndexing(QString jobId);
    QCoro::Task<QString> startScan(QString path, bool includeSequences);
    QCoro::Task<QString> startImport(QString path, QStringList only, std::optional<QString> collection,
                                     QStringList extraTags, bool move, bool includeSequences, bool include3d);
    QCoro::Task<LibraryStats> stats();
    QCoro::Task<std::vector<ImportType>> importTypes();
    QCoro::Task<std::vector<ImportSource>> importSources();
    QCoro::Task<> reveal(QString id);
    // The service's answer is handed back as raw JSON, here and in updateAsset.
    QCoro::Task<Json> remove(QStringList ids, bool deleteFiles);
    QCoro::Task<Json> updateAsset(QString id, QStringList addTags, QStringList removeTags);

    QCoro::Task<std::optional<QString>> fileUrl(QString id);
    // Await this once, then pass the result to mediaUrl for each item. It captures the address and
    // token of that moment, so it has to be fetched again when the service comes back with others.
    QCoro::Task<std::optional<QString>> mediaUrlPrefix();
    static std::optional<QString> mediaUrl(const std::optional<QString> &prefix, const QString &id);
    QCoro::Task<bool> waitForProxy(QString id);

    // The params of "media.search" in their fixed order (tests read them).
    static Json searchParams(const QString &q, const QString &kind, const QStringList &tags,
                             const std::optional<QString> &orientation, const std::optional<QString> &durationBand,
                             const QString &sort, int limit, int offset);
    // Static and free of any service call, so the request can be built and examined on its own.
    static Json importParams(const QString &path, const QStringList &only, const std::optional<QString> &collection,
                             const QStringList &extraTags, bool move, bool includeSequences, bool include3d);
    // base + u + "?t=" or "&t=" + the encoded token; none stays none.
    static std::optional<QString> absolute(const QString &base, const std::optional<QString> &relative, const QString &token);
};

} // namespace qh
