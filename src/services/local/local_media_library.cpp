/*
 * Turns typed requests for media search, preview, indexing, scanning and import into LocalService
 * calls, and the JSON answers into the structs of the header. The helpers at the top decide how
 * strict the reading is: strict ones throw LocalMediaTypeError on a wrong type, lenient ones fall
 * back to a default, and both treat an absent key and a JSON null alike. The fromJson methods are
 * built from these helpers and nest, so a strict failure in one inner record fails the whole
 * answer. The URL builders await LocalService::token before they read the endpoint, because
 * getting the token may start the service and so settle its address.
 */
#include "services/local/local_media_library.h"

#include <QUrl>
#include <cmath>
#include "platform/async/sleep_for.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"
#include "services/local/local_service.h"

namespace qh {

namespace {

using namespace std::chrono_literals;

// The one lookup behind the readers below. It folds three cases into nullptr: j is not an object,
// the key is absent, or its value is null. The pointer points into j, so it holds only while j
// lives and is not changed.
const Json *field(const Json &j, const char *key) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

// Marked noreturn so that the readers can go on after the call as if the type had been checked.
// For key "tags" and kind "a list" the message reads: "tags" is not a list.
[[noreturn]] void wrongType(const char *key, const char *kind) {
    throw LocalMediaTypeError(std::string("\"") + key + "\" is not " + kind);
}

// A string gives its content without quotes; anything else gives its JSON spelling, so 5 becomes
// "5" and true becomes "true".
QString textForm(const Json &v) { return v.is_string() ? fromStd(v.get<std::string>()) : fromStd(v.dump()); }

// text: the value's text form, or the default.
QString text(const Json &j, const char *key, const QString &fallback = {}) {
    const Json *v = field(j, key);
    return v ? textForm(*v) : fallback;
}

// text or none: a string, or absent; anything else fails the record.
std::optional<QString> textOrNone(const Json &j, const char *key) {
    const Json *v = field(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text");
    return fromStd(v->get<std::string>());
}

// whole number: a number (truncated), or absent (0); anything else fails the record.
qint64 whole(const Json &j, const char *key) {
    // Absent and null count as 0 here, so a caller cannot tell a missing count from a real zero.
    const Json *v = field(j, key);
    if (!v) return 0;
    if (!v->is_number()) wrongType(key, "a number");
    // Integers are taken directly and do not pass through double, which could not hold every
    // 64-bit value exactly.
    if (v->is_number_integer()) return v->get<qint64>();
    const double d = v->get<double>();
    // Truncation goes toward zero: 3.9 gives 3 and -2.7 gives -2. A value that is not finite has
    // no whole form and counts as 0.
    return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
}

// lenient number: only a number counts; a wrong type is passed over.
std::optional<double> lenient(const Json &j, const char *key) {
    const Json *v = field(j, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// The truncating form of lenient: 1919.8 gives 1919, while the string "1919" gives none because
// its type is wrong.
std::optional<qint64> lenientInt(const Json &j, const char *key) {
    const auto d = lenient(j, key);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return qint64(std::trunc(*d));
}

// The list itself must be an array, but its items may have any type: ["a", 7] gives "a" and "7".
// Absent or null gives an empty list.
QStringList textList(const Json &j, const char *key) {
    const Json *v = field(j, key);
    QStringList out;
    if (!v) return out;
    if (!v->is_array()) wrongType(key, "a list");
    for (const Json &item : *v) out << textForm(item);
    return out;
}

// Returns a shared empty object for an absent key, so callers can read nested keys without a check
// and get their defaults. The result refers either to that static object or into j, so j must
// outlive it.
const Json &object(const Json &j, const char *key) {
    static const Json empty = Json::object();
    const Json *v = field(j, key);
    if (!v) return empty;
    if (!v->is_object()) wrongType(key, "an object");
    return *v;
}

// Same contract as object, for arrays: an absent list is simply a loop that runs zero times.
const Json &arrayOf(const Json &j, const char *key) {
    static const Json empty = Json::array();
    const Json *v = field(j, key);
    if (!v) return empty;
    if (!v->is_array()) wrongType(key, "a list");
    return *v;
}

// Checks one element of a list. The key is the name of the list and serves only the error text.
const Json &itemObject(const Json &item, const char *key) {
    if (!item.is_object()) wrongType(key, "a list of objects");
    return item;
}

// True only for a JSON true. Absent, null, 1 and "true" all give false, without an error.
bool flag(const Json &j, const char *key) {
    const Json *v = field(j, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Starts from an explicit array, so an empty list is sent as [] and not as null.
Json jsonList(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list) a.push_back(toStd(s));
    return a;
}

// Encodes a value for use inside a query string, so that its own separators do not split the
// query: "a b&c" becomes "a%20b%26c".
QString enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

} // namespace

// Mixes both kinds of reader on purpose of the field: sizes, scores and the technical figures are
// lenient, so an odd value there costs only that value, while a wrongly typed tags, tech, audio or
// optional text member fails the whole asset.
LocalAsset LocalAsset::fromJson(const Json &j) {
    LocalAsset a;
    a.id = text(j, "id");
    a.kind = text(j, "kind");
    // The first key that is present wins, in the order name, slug, id. Presence is what counts,
    // not content: an empty string as name is kept and does not fall through to the slug.
    if (field(j, "name")) a.name = text(j, "name");
    else if (field(j, "slug")) a.name = text(j, "slug");
    else a.name = text(j, "id");
    a.slug = text(j, "slug");
    a.relPath = textOrNone(j, "relPath");
    a.bytes = lenientInt(j, "bytes").value_or(0);
    a.tags = textList(j, "tags");
    // An absent "tech" becomes the shared empty object, so duration, width and height stay unset
    // instead of turning into 0.
    const Json &tech = object(j, "tech");
    a.durationSec = lenient(tech, "durationSec");
    if (const auto w = lenientInt(tech, "width")) a.width = int(*w);
    if (const auto h = lenientInt(tech, "height")) a.height = int(*h);
    a.capturedAt = textOrNone(j, "capturedAt");
    a.dateForSort = textOrNone(j, "dateForSort");
    const Json *approx = field(j, "dateIsApprox");
    // Only an explicit JSON false makes the date exact. Absent, null, or a wrong type such as
    // "false" in quotes leaves it approximate, which is also the member's default.
    a.dateIsApprox = !(approx && approx->is_boolean() && !approx->get<bool>());
    a.orientation = textOrNone(j, "orientation");
    a.durationBand = textOrNone(j, "durationBand");
    a.vectorScore = lenient(j, "vectorScore");
    a.keywordScore = lenientInt(j, "keywordScore").value_or(0);
    const Json &audio = object(j, "audio");
    a.audioTitle = text(audio, "title");
    a.audioArtist = text(audio, "artist");
    a.audioAlbum = text(audio, "album");
    return a;
}

// Copies the whole asset and replaces its tag list; it does not merge with the old tags, and this
// asset stays as it was.
LocalAsset LocalAsset::copyWithTags(QStringList newTags) const {
    LocalAsset copy = *this;
    copy.tags = std::move(newTags);
    return copy;
}

// Reads the page of items and the state of the vector search. An item that is not an object, or
// that LocalAsset::fromJson refuses, throws and gives up the whole result, not just that item.
LocalSearchResult LocalSearchResult::fromJson(const Json &j) {
    LocalSearchResult r;
    for (const Json &item : arrayOf(j, "items")) r.items.push_back(LocalAsset::fromJson(itemObject(item, "items")));
    r.total = whole(j, "total");
    const Json &vector = object(j, "vector");
    r.vectorActive = flag(vector, "active");
    r.fused = flag(vector, "fused");
    r.note = textOrNone(vector, "note");
    return r;
}

LocalModalityStatus LocalModalityStatus::fromJson(const Json &j) {
    LocalModalityStatus m;
    m.modality = text(j, "modality");
    m.modelCached = flag(j, "modelCached");
    m.total = whole(j, "total");
    m.embedded = whole(j, "embedded");
    return m;
}

// The library totals stand at the top level of the answer, while the search progress is nested
// under "searchable".
LibraryStats LibraryStats::fromJson(const Json &j) {
    LibraryStats s;
    // Called for its type check alone: a "library" that is present but not an object fails the
    // record, although nothing is read from it.
    object(j, "library");
    s.total = whole(j, "total");
    s.bytes = whole(j, "bytes");
    const Json &searchable = object(j, "searchable");
    s.percent = whole(searchable, "percent");
    s.pending = whole(searchable, "pending");
    s.unreadable = whole(searchable, "unreadable");
    for (const Json &r : arrayOf(searchable, "unreadableReasons")) {
        const Json &o = itemObject(r, "unreadableReasons");
        // Stored as count first, then reason, in the order the service lists them.
        s.unreadableReasons.emplace_back(whole(o, "count"), text(o, "reason"));
    }
    for (const Json &m : arrayOf(j, "modalities")) s.modalities.push_back(LocalModalityStatus::fromJson(itemObject(m, "modalities")));
    return s;
}

ImportType ImportType::fromJson(const Json &j) {
    ImportType t;
    t.group = text(j, "group");
    t.label = text(j, "label");
    // The fallbacks equal the member defaults in the header. They apply to an absent or null key;
    // an empty string from the service is kept as it is.
    t.status = text(j, "status", QStringLiteral("ready"));
    t.searchable = text(j, "searchable", QStringLiteral("name"));
    t.kinds = textList(j, "kinds");
    t.note = textOrNone(j, "note");
    return t;
}

ImportSource ImportSource::fromJson(const Json &j) {
    ImportSource s;
    s.path = text(j, "path");
    s.label = text(j, "label");
    s.kind = text(j, "kind", QStringLiteral("home"));
    return s;
}

// Collects the totals, the per-kind figures and what was skipped. The "skipped" object may be
// missing, and then its counts are 0 and the extension list is empty.
ScanResult ScanResult::fromJson(const Json &j) {
    ScanResult r;
    r.source = text(j, "source");
    r.files = whole(j, "files");
    r.bytes = whole(j, "bytes");
    for (const Json &k : arrayOf(j, "kinds")) {
        const Json &o = itemObject(k, "kinds");
        const QString kind = text(o, "kind");
        const ScanKind value{whole(o, "count"), whole(o, "bytes")};
        // A linear search keeps the kinds in the order they first appear. With entries image 3,
        // video 1, image 5 the result is image 5, video 1: the repeated kind replaces its value
        // but keeps its place.
        auto it = std::find_if(r.kinds.begin(), r.kinds.end(), [&](const auto &p) { return p.first == kind; });
        if (it != r.kinds.end()) it->second = value;
        else r.kinds.emplace_back(kind, value);
    }
    const Json &skipped = object(j, "skipped");
    r.unsupported = whole(skipped, "unsupported");
    r.sequenceFrames = whole(skipped, "sequenceFrames");
    for (const Json &e : arrayOf(skipped, "unsupportedExts")) {
        const Json &o = itemObject(e, "unsupportedExts");
        r.unsupportedExts.emplace_back(text(o, "ext"), whole(o, "count"));
    }
    return r;
}

LocalMediaLibrary &LocalMediaLibrary::instance() {
    static LocalMediaLibrary library;
    return library;
}

QCoro::Task<bool> LocalMediaLibrary::isAvailable() { co_return co_await LocalService::instance().ensureRunning(); }

// Text and kind are always sent, even when empty. Tags, orientation and duration band are left out
// when not set, so the service sees no key instead of an empty filter.
Json LocalMediaLibrary::searchParams(const QString &q, const QString &kind, const QStringList &tags,
                                     const std::optional<QString> &orientation, const std::optional<QString> &durationBand,
                                     const QString &sort, int limit, int offset) {
    Json p{{"q", toStd(q)}, {"kind", toStd(kind)}};
    if (!tags.isEmpty()) p["tags"] = jsonList(tags);
    if (orientation) p["orientation"] = toStd(*orientation);
    if (durationBand) p["durationBand"] = toStd(*durationBand);
    p["sort"] = toStd(sort);
    p["limit"] = limit;
    p["offset"] = offset;
    return p;
}

// An empty list or an empty collection name is treated as not given and its key is left out. The
// three switches are always written out, so the request does not depend on the service's defaults.
Json LocalMediaLibrary::importParams(const QString &path, const QStringList &only, const std::optional<QString> &collection,
                                     const QStringList &extraTags, bool move, bool includeSequences, bool include3d) {
    Json p{{"path", toStd(path)}};
    if (!only.isEmpty()) p["only"] = jsonList(only);
    if (collection && !collection->isEmpty()) p["collection"] = toStd(*collection);
    if (!extraTags.isEmpty()) p["extraTags"] = jsonList(extraTags);
    p["move"] = move;
    p["includeSequences"] = includeSequences;
    p["include3d"] = include3d;
    // Always sent as false, so a request built here asks for the real import and not a trial run.
    p["dryRun"] = false;
    return p;
}

QCoro::Task<LocalSearchResult> LocalMediaLibrary::search(QString q, QString kind, QStringList tags,
                                                         std::optional<QString> orientation,
                                                         std::optional<QString> durationBand, QString sort, int limit,
                                                         int offset) {
    const Json params = searchParams(q, kind, tags, orientation, durationBand, sort, limit, offset);
    // Allows 120 s in place of the default timeout of invoke.
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("media.search"), params, 120s);
    co_return LocalSearchResult::fromJson(r);
}

std::optional<QString> LocalMediaLibrary::absolute(const QString &base, const std::optional<QString> &relative,
                                                   const QString &token) {
    if (!relative) return std::nullopt;
    // Picks the separator by looking for an existing query: "/a?id=1" gets "&t=" and "/a" gets
    // "?t=". The token is encoded here, so callers must pass it raw.
    return base + *relative + (relative->contains(QLatin1Char('?')) ? QStringLiteral("&t=") : QStringLiteral("?t=")) + enc(token);
}

// Gives none when the service cannot be reached at the start. A failure of the later resolve call
// is not turned into none but reaches the caller as an exception.
QCoro::Task<std::optional<PreviewInfo>> LocalMediaLibrary::preview(QString id) {
    auto &service = LocalService::instance();
    // Must come before the endpoint is read, since this step may start the service and set a new
    // address.
    const QString token = co_await service.token();
    const auto endpoint = service.endpoint();
    if (!endpoint || token.isEmpty()) co_return std::nullopt;
    const Json params{{"id", toStd(id)}};
    const Json r = co_await service.invoke(QStringLiteral("media.resolve"), params);
    PreviewInfo p;
    p.id = id;
    p.kind = text(r, "kind");
    p.name = text(r, "name");
    p.path = text(r, "path");
    p.preview = textOrNone(r, "preview");
    const QString base = endpoint->baseUrl();
    // The service answers with paths relative to itself. A path it leaves out stays none, so the
    // caller can tell that there is no such file to load.
    p.fileUrl = absolute(base, textOrNone(r, "fileUrl"), token);
    p.thumbUrl = absolute(base, textOrNone(r, "thumbUrl"), token);
    p.proxyUrl = absolute(base, textOrNone(r, "proxyUrl"), token);
    p.proxyReady = flag(r, "proxyReady");
    p.directPlayable = flag(r, "directPlayable");
    co_return p;
}

// Returns the id of the job, not its outcome. The same id goes to watchIndex and cancelIndexing;
// it is empty if the answer names none.
QCoro::Task<QString> LocalMediaLibrary::startIndexing(QString modality) {
    const Json params = Json{{"modality", toStd(modality)}};
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("media.index"), params);
    co_return text(r, "id");
}

// Hands on the generator of LocalService::watchJob unchanged, so the events are the raw JSON
// objects of the service.
QCoro::AsyncGenerator<Json> LocalMediaLibrary::watchIndex(QString jobId) { return LocalService::instance().watchJob(jobId); }

QCoro::Task<> LocalMediaLibrary::cancelIndexing(QString jobId) {
    const Json params = Json{{"id", toStd(jobId)}};
    co_await LocalService::instance().invoke(QStringLiteral("jobs.cancel"), params);
}

// Like startIndexing, returns a job id as soon as the service has accepted the work.
QCoro::Task<QString> LocalMediaLibrary::startScan(QString path, bool includeSequences) {
    const Json params = Json{{"path", toStd(path)}, {"includeSequences", includeSequences}};
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("library.scan"), params);
    co_return text(r, "id");
}

QCoro::Task<QString> LocalMediaLibrary::startImport(QString path, QStringList only, std::optional<QString> collection,
                                                    QStringList extraTags, bool move, bool includeSequences, bool include3d) {
    // The params are built before the first suspension and stay in the coroutine frame while the
    // call is under way.
    const Json params = importParams(path, only, collection, extraTags, move, includeSequences, include3d);
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("library.import"), params, 60s);
    co_return text(r, "id");
}

QCoro::Task<LibraryStats> LocalMediaLibrary::stats() {
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("library.stats"));
    co_return LibraryStats::fromJson(r);
}

// A missing "types" gives an empty list; an entry that is not an object throws.
QCoro::Task<std::vector<ImportType>> LocalMediaLibrary::importTypes() {
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("library.types"));
    std::vector<ImportType> out;
    for (const Json &t : arrayOf(r, "types")) out.push_back(ImportType::fromJson(itemObject(t, "types")));
    co_return out;
}

QCoro::Task<std::vector<ImportSource>> LocalMediaLibrary::importSources() {
    const Json r = co_await LocalService::instance().invoke(QStringLiteral("library.sources"));
    std::vector<ImportSource> out;
    for (const Json &s : arrayOf(r, "sources")) out.push_back(ImportSource::fromJson(itemObject(s, "sources")));
    co_return out;
}

QCoro::Task<> LocalMediaLibrary::reveal(QString id) {
    const Json params = Json{{"id", toStd(id)}};
    co_await LocalService::instance().invoke(QStringLiteral("library.reveal"), params);
}

// Sends "confirm" as true without asking, so any question to the user has to come before this
// call. Whether the files go too is decided by deleteFiles.
QCoro::Task<Json> LocalMediaLibrary::remove(QStringList ids, bool deleteFiles) {
    const Json params = Json{{"ids", jsonList(ids)}, {"deleteFiles", deleteFiles}, {"confirm", true}};
    co_return co_await LocalService::instance().invoke(QStringLiteral("library.delete"), params, 120s);
}

// Additions and removals travel in one request, and an empty list leaves its key out. With both
// empty the request holds only the id.
QCoro::Task<Json> LocalMediaLibrary::updateAsset(QString id, QStringList addTags, QStringList removeTags) {
    Json p{{"id", toStd(id)}};
    if (!addTags.isEmpty()) p["addTags"] = jsonList(addTags);
    if (!removeTags.isEmpty()) p["removeTags"] = jsonList(removeTags);
    co_return co_await LocalService::instance().invoke(QStringLiteral("library.updateAsset"), p, 120s);
}

// Builds the link without asking the service about the id, so a link comes back even for an id it
// does not know.
QCoro::Task<std::optional<QString>> LocalMediaLibrary::fileUrl(QString id) {
    auto &service = LocalService::instance();
    const QString token = co_await service.token();
    const auto endpoint = service.endpoint();
    if (!endpoint || token.isEmpty()) co_return std::nullopt;
    co_return endpoint->baseUrl() + QStringLiteral("/media/file?id=") + enc(id) + QStringLiteral("&t=") + enc(token);
}

QCoro::Task<std::optional<QString>> LocalMediaLibrary::mediaUrlPrefix() {
    auto &service = LocalService::instance();
    const QString token = co_await service.token();
    const auto endpoint = service.endpoint();
    if (!endpoint || token.isEmpty()) co_return std::nullopt;
    co_return endpoint->baseUrl() + QLatin1Char('|') + enc(token);
}

// Needs no await, so a view can build many thumbnail links from one prefix. The token part is
// already encoded and must not be encoded again; the id is raw and is encoded here.
std::optional<QString> LocalMediaLibrary::mediaUrl(const std::optional<QString> &prefix, const QString &id) {
    if (!prefix) return std::nullopt;
    const QStringList parts = prefix->split(QLatin1Char('|'));
    // Anything but exactly one separator means the string did not come from mediaUrlPrefix.
    if (parts.size() != 2) return std::nullopt;
    return parts[0] + QStringLiteral("/media/thumb?id=") + enc(id) + QStringLiteral("&w=360&t=") + parts[1];
}

// Polls until the proxy can be served. True means it is ready; false covers no service, a final
// refusal and the time limit alike.
QCoro::Task<bool> LocalMediaLibrary::waitForProxy(QString id) {
    auto &service = LocalService::instance();
    const QString token = co_await service.token();
    const auto endpoint = service.endpoint();
    if (!endpoint || token.isEmpty()) co_return false;
    const QUrl url(endpoint->baseUrl() + QStringLiteral("/media/proxy?id=") + enc(id) + QStringLiteral("&t=") + enc(token));
    // Microseconds: 300,000,000 is five minutes, counted from after the service was found running.
    const qint64 deadline = platform::now().micros() + 300'000'000;
    while (true) {
        const qint64 left = deadline - platform::now().micros();
        if (left <= 0) co_return false;
        // Each attempt is bounded by the time left, so one that hangs cannot outlast the wait.
        const platform::net::Headers range{{"range", "bytes=0-0"}};
        // The range header asks for the first byte alone, so a finished proxy is not downloaded
        // just to learn that it exists.
        const auto r = co_await platform::net::get(url, std::chrono::microseconds(left), range);
        if (r.ok()) {
            // A server that ignores the range answers 200 and one that honours it answers 206;
            // both mean the file is there.
            if (r.status == 200 || r.status == 206) co_return true;
            // 202 means still in the making and is worth another try. Any other status ends the
            // wait at once.
            if (r.status != 202) co_return false;
        }
        // Also reached when the request itself failed, so a brief loss of contact is retried until
        // the deadline.
        co_await platform::sleepFor(2s);
    }
}

} // namespace qh
