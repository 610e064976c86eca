/*
 * Copies files bundled with the app to the disk, where local renders and the block library use
 * them. Reads of bundled files go through _shippedAsset and writes through writeRuntimeFile, which
 * throws on failure; ensureScaffold lets that out, while the GSAP and starter-block paths turn it
 * into false or 0. The scaffold is remembered in a process-wide memo, but the starter blocks keep
 * their state on disk, in a marker file holding the library version and the names already dealt
 * with. Content hashes decide whether an existing starter block may be replaced.
 */
#include "services/device/composition/hyperframes_runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include "core/quarnhold_paths.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

// The scaffold folder once written: kept for the process (the entry is permanent), so later
// renders do not touch the disk for it.
struct HyperframesScaffoldMemo {
    // Set only after the last scaffold file is written, so an attempt that threw leaves it empty
    // and the next call starts over.
    std::optional<QString> folder;
};

// QSaveFile writes to a temporary file and puts it in place on commit. A failed open, a short
// write or a failed commit therefore leaves an earlier file at this path as it was.
void writeRuntimeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(("could not write " + path + ": " + f.errorString()).toStdString());
}

// nullopt means the file could not be opened; an empty file gives an empty array, so callers that
// need content must check for that themselves.
std::optional<QByteArray> readRuntimeFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// The file's text as stored blocks are read: UTF-8, malformed bytes replaced.
QString runtimeText(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

// Overwrites both files of the block. An entry without html yields an empty block.html, and one
// without meta yields an empty JSON object.
void writeStarterBlock(const QString &folder, const Json &entry) {
    if (!QDir().mkpath(folder)) throw std::runtime_error(("could not make " + folder).toStdString());
    const Json *html = json::present(entry, "html");
    writeRuntimeFile(folder + QStringLiteral("/block.html"), html ? json::text(html).toUtf8() : QByteArray());
    const Json *meta = json::present(entry, "meta");
    writeRuntimeFile(folder + QStringLiteral("/block.json"), dumpJson(meta ? *meta : Json::object()));
}

// Anything but an array counts as an empty list. The comparison is exact, so listed hashes must
// have contentHash's form: lower-case and padded to eight digits.
bool listsHash(const Json *hashes, const QString &hash) {
    if (!hashes || !hashes->is_array()) return false;
    for (const Json &h : *hashes)
        if (json::text(&h) == hash) return true;
    return false;
}

} // namespace

const QStringList &HyperframesRuntime::scaffoldFiles() {
    static const QStringList files{QStringLiteral("hyperframes.json"), QStringLiteral("package.json"),
                                   QStringLiteral("meta.json")};
    return files;
}

// The multiplication is meant to wrap at 32 bits, which quint32 guarantees. For "a", 811c9dc5 xor
// 61 is 811c9da4, and multiplying gives e40c292c. Characters outside ASCII are folded as whole
// UTF-16 units, so the result differs from hashing the UTF-8 bytes; a change here would stop the
// library's listed hashes from matching.
QString HyperframesRuntime::contentHash(const QString &text) {
    quint32 hash = 0x811c9dc5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// The ":/" prefix makes QFile read from Qt's compiled-in resources instead of the file system.
std::optional<QByteArray> HyperframesRuntime::_shippedAsset(const QString &name) {
    return readRuntimeFile(QStringLiteral(":/assets/") + name);
}

QCoro::Task<QString> HyperframesRuntime::ensureScaffold() {
    const std::shared_ptr<HyperframesScaffoldMemo> memo = platform::Registry::instance().obtain<HyperframesScaffoldMemo>(
        platform::PutOptions{.permanent = true});
    if (memo->folder) co_return QString(*memo->folder);
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hyperframes");
    if (!QDir().mkpath(folder)) throw std::runtime_error(("could not make " + folder).toStdString());
    // Written without looking at what is already there, so files left by an earlier run are
    // replaced by the ones this build ships.
    for (const QString &name : scaffoldFiles()) {
        const std::optional<QByteArray> asset = _shippedAsset(QStringLiteral("hyperframes/") + name);
        if (!asset) throw std::runtime_error(("missing app asset hyperframes/" + name).toStdString());
        writeRuntimeFile(folder + u'/' + name, *asset);
    }
    memo->folder = folder;
    co_return QString(folder);
}

QCoro::Task<bool> HyperframesRuntime::ensureLocalGsap(QString projectFolder) {
    const QString target = projectFolder + QStringLiteral("/assets/gsap-3.14.2.min.js");
    // Only presence and size are checked, so a non-empty file stays whatever it contains. An empty
    // one is written again.
    if (QFileInfo(target).isFile() && QFileInfo(target).size() > 0) co_return true;
    try {
        const std::optional<QByteArray> bytes = _shippedAsset(QString::fromLatin1(GsapAsset));
        // An empty asset is refused because the file it would produce fails the size check above.
        if (!bytes || bytes->isEmpty()) co_return false;
        if (!QDir().mkpath(projectFolder + QStringLiteral("/assets"))) co_return false;
        writeRuntimeFile(target, *bytes);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<int> HyperframesRuntime::ensureStarterBlocks() {
    auto installing = _installStarterBlocks(&HyperframesRuntime::_shippedAsset);
    co_return co_await std::move(installing);
}

// Compares the shipped version with the marker, then goes through the library block by block and
// rewrites the marker at the end. Assets come only through the reader passed in, so the same steps
// work with another source.
QCoro::Task<int> HyperframesRuntime::_installStarterBlocks(AssetReader assets) {
    try {
        const std::optional<QByteArray> versionBytes = assets(QStringLiteral("blocks/library.version"));
        if (!versionBytes) co_return 0;
        const QString version = runtimeText(*versionBytes).trimmed();
        const QString starter = QuarnholdPaths::blocksDir(QStringLiteral("starter"));
        const QString markerPath = starter + u'/' + QString::fromLatin1(StarterMarker);

        QStringList installed;
        QString storedVersion;
        if (const std::optional<QByteArray> markerBytes = readRuntimeFile(markerPath)) {
            const Json marker = parseJson(*markerBytes);
            if (marker.is_object()) {
                storedVersion = json::text(json::present(marker, "version"));
                if (const Json *names = json::array(json::member(marker, "names")))
                    for (const Json &n : *names) installed << json::text(&n);
            }
        }
        // Both conditions matter: a marker with the right version but no names still leads to a
        // full pass.
        if (storedVersion == version && !installed.isEmpty()) co_return 0;

        const std::optional<QByteArray> libraryBytes = assets(QStringLiteral("blocks/library.json"));
        if (!libraryBytes) co_return 0;
        const Json library = parseJson(*libraryBytes);
        const Json *blocks = json::object(json::member(library, "blocks"));
        if (!library.is_object() || !blocks) co_return 0;
        const Json *replacedMap = json::object(json::member(library, "replaced"));
        // A named object, so that the reference below has something that lives as long as it does
        // when the library has no "replaced" map.
        const Json noneReplaced = Json::object();
        const Json &replaced = replacedMap ? *replacedMap : noneReplaced;

        int written = 0;
        for (auto it = blocks->begin(); it != blocks->end(); ++it) {
            if (!it.value().is_object()) continue;
            const QString name = fromStd(it.key());
            // Errors are caught per block, so one that cannot be written does not stop the rest.
            try {
                const QString folder = QuarnholdPaths::blockDir(QStringLiteral("starter"), name);
                const QString html = folder + QStringLiteral("/block.html");
                // A name already in the marker stays as the person left it, even deleted.
                if (!installed.contains(name) && !QFileInfo::exists(html)) {
                    writeStarterBlock(folder, it.value());
                    installed << name;
                    ++written;
                    continue;
                }
                // Reached with a new name only when its block.html already exists. That folder is
                // adopted into the marker and may still be upgraded below.
                if (!installed.contains(name)) installed << name;
                const Json *hashes = json::member(replaced, it.key());
                if (!hashes || !hashes->is_array() || hashes->empty() || !QFileInfo::exists(html)) continue;
                // If the library lists e40c292c for this block, a file whose text is just "a" is
                // replaced, while any edit that changes the hash to an unlisted value keeps it.
                const std::optional<QByteArray> current = readRuntimeFile(html);
                if (!current) continue;
                // Only an untouched copy of a shipped version is upgraded; edits are the person's.
                if (listsHash(hashes, contentHash(runtimeText(*current)))) {
                    writeStarterBlock(folder, it.value());
                    ++written;
                }
            } catch (const std::exception &) {
                continue;
            }
        }
        // Sorting keeps the marker's order independent of the order of installation; repeated
        // names can come from the marker that was read.
        std::sort(installed.begin(), installed.end());
        installed.removeDuplicates();
        Json names = Json::array();
        for (const QString &n : installed) names.push_back(toStd(n));
        // Written after all blocks, so a run cut short leaves the old marker and the next call
        // makes the pass again. If this write throws, the answer is 0 even when blocks were
        // written.
        writeRuntimeFile(markerPath, dumpJson(Json{{"version", toStd(version)}, {"names", names}}));
        co_return written;
    } catch (const std::exception &) {
        co_return 0;
    }
}

} // namespace qh
