/*
 * Finds the media library by listing candidate folders in order of priority and taking the first
 * that has an "_index" directory inside. The pointer file adds a candidate only when it yields a
 * path. The winner's catalogue is then read line by line for its totals.
 */
#include "services/library_location_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include "platform/json.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString homeFolder() {
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString profile = env.value(QStringLiteral("USERPROFILE"));
    return profile.isEmpty() ? env.value(QStringLiteral("HOME")) : profile;
}

// The file may hold a JSON string, an object with "path", or bare text that is not JSON; a JSON
// number or array gives no path. A relative path starts at product, so "media" becomes product +
// "/media".
std::optional<QString> pointerTarget(const QString &product) {
    QFile f(product + QStringLiteral("/library.json"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const Json j = parseJson(text.toUtf8());
    QString path;
    if (j.is_string()) path = fromStd(j.get<std::string>()).trimmed();
    else if (j.is_object()) path = json::string(j, "path").trimmed();
    else if (j.is_discarded()) path = text.trimmed();
    if (path.isEmpty()) return std::nullopt;
    return QDir::isRelativePath(path) ? product + QLatin1Char('/') + path : path;
}

// loc.path must be set before the call. An entry without a numeric size still counts:
// {"bytes":10}, {"bytes":"x","size":5} and {} give count 3 and bytes 15. A catalogue that cannot
// be opened leaves both at 0.
void countCatalog(LibraryLocation &loc) {
    QFile f(*loc.path + QStringLiteral("/_index/catalog.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        ++loc.count;
        const Json j = parseJson(line);
        const Json *size = json::member(j, "bytes");
        if (!size || !size->is_number()) size = json::member(j, "size");
        if (size && size->is_number()) loc.bytes += size->is_number_integer() ? size->get<qint64>() : qint64(size->get<double>());
    }
}

} // namespace

LibraryLocation LibraryLocationService::resolveNow() {
    std::vector<std::pair<QString, LibrarySource>> candidates;
    const QString env = QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUARNHOLD_MEDIA_LIBRARY")).trimmed();
    if (!env.isEmpty()) candidates.emplace_back(env, LibrarySource::env);
    const QString home = homeFolder();
    if (!home.isEmpty()) {
        const QString product = home + QStringLiteral("/Quarnhold");
        if (const auto p = pointerTarget(product)) candidates.emplace_back(*p, LibrarySource::pointer);
        candidates.emplace_back(product + QStringLiteral("/library"), LibrarySource::defaultPath);
    }
    for (const auto &[path, source] : candidates) {
        // A variable or pointer naming a folder without an index does not end the search; the next
        // candidate gets its turn.
        if (!QFileInfo(path + QStringLiteral("/_index")).isDir()) continue;
        LibraryLocation loc;
        loc.path = QDir::cleanPath(path);
        loc.source = source;
        countCatalog(loc);
        return loc;
    }
    return {};
}

QCoro::Task<LibraryLocation> LibraryLocationService::resolve() { co_return resolveNow(); }

} // namespace qh
