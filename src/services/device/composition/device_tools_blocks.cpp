/*
 * Stores composition blocks as folders holding block.html and block.json, and lists or looks them
 * up straight from disk on each call. Saving writes to the user tier and stamps the signed-in uid,
 * which later reads use to hide a user block from other accounts. Both readers go through the user
 * tier before the starter tier: a lookup stops at the first usable block, while a listing gathers
 * both and hands them to BlockRender for ranking. The html file makes a folder a block; metadata
 * may be absent and then counts as an empty object.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include "core/quarnhold_paths.h"
#include "core/signed_in_user.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/composition/block_render.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

namespace {

// An unopenable file and an empty one both return no bytes; only ok tells them apart.
QByteArray readBlockFile(const QString &path, bool *ok = nullptr) {
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok) *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

// QSaveFile writes to a temporary file and swaps it in at commit, so a failed write leaves the
// earlier file untouched.
void writeBlockFile(const QString &path, const QByteArray &bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(("could not write " + path + ": " + f.errorString()).toStdString());
}

// The text elements of a list argument; empty when it is not a list.
Json textElements(const Json *list) {
    Json out = Json::array();
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        if (item.is_string()) out.push_back(item);
    }
    return out;
}

// Absent and null become an empty list; another value is handed back as it is, without a type
// check.
Json listOrEmpty(const Json &meta, std::string_view key) {
    const Json *v = json::member(meta, key);
    return v && !v->is_null() ? *v : Json::array();
}

} // namespace

std::optional<QString> DeviceTools::_signedInUid() {
    const QString uid = SignedInUser::uid();
    return uid.isEmpty() ? std::nullopt : std::optional(uid);
}

// A block without an owner, or with a blank one, belongs to everybody. Otherwise the trimmed owner
// must equal the uid, so someone signed out sees only ownerless blocks.
bool DeviceTools::blockBelongsTo(const Json &meta, const std::optional<QString> &uid) {
    const Json *owner = json::present(meta, "ownerUid");
    const QString ownerText = owner ? json::text(owner).trimmed() : QString();
    if (ownerText.isEmpty()) return true;
    return uid && !uid->isEmpty() && *uid == ownerText;
}

// Reads the ids from the JSON array in the attribute, keeping their order and repeats. For
// '[{"id":"title"},{"label":"x"}]' the result is just "title", as the second item has no id.
QStringList DeviceTools::_declaredVariables(const QString &html) {
    static const QRegularExpression attribute(
        QStringLiteral("data-composition-variables\\s*=\\s*(?:\"([\\s\\S]*?)\"|'([\\s\\S]*?)')"));
    const QRegularExpressionMatch m = attribute.match(html);
    if (!m.hasMatch()) return {};
    // A group that took no part has start -1, which tells an empty double-quoted value from a
    // single-quoted one.
    QString value = m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
    // The ampersand is decoded last so that text is unescaped only once: &amp;quot; ends as &quot;
    // and not as a bare quote.
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const Json parsed = parseJson(value.toUtf8());
    if (!parsed.is_array()) return {};
    QStringList ids;
    for (const Json &item : parsed) {
        if (!item.is_object()) continue;
        const Json *id = json::present(item, "id");
        const QString text = id ? json::text(id) : QString();
        if (!text.isEmpty()) ids << text;
    }
    return ids;
}

// Returns an object in the missing-file and non-object cases too, so callers can look up keys
// without checking first.
QCoro::Task<Json> DeviceTools::_blockMeta(QString folder) {
    bool ok = false;
    const QByteArray bytes = readBlockFile(folder + QStringLiteral("/block.json"), &ok);
    if (!ok) co_return Json::object();
    const Json meta = parseJson(bytes);
    co_return meta.is_object() ? meta : Json::object();
}

// Bad arguments come back as a failed result the caller can show, while a folder or file that
// cannot be written throws. Saving under a name whose folder exists replaces both files.
QCoro::Task<DeviceToolResult> DeviceTools::_saveBlock(Json arguments) {
    const QString name = json::text(json::present(arguments, "name")).trimmed();
    const QString html = json::text(json::present(arguments, "html"));
    if (name.isEmpty()) co_return DeviceToolResult::failed(QStringLiteral("save_block needs a name"));
    if (html.isEmpty()) co_return DeviceToolResult::failed(QStringLiteral("save_block needs the composition html"));
    QString folder;
    try {
        folder = QuarnholdPaths::blockDir(QStringLiteral("user"), name);
    } catch (const std::exception &e) {
        co_return DeviceToolResult::failed(QStringLiteral("invalid block name: ") + QString::fromUtf8(e.what()));
    }
    if (!QDir().mkpath(folder)) throw std::runtime_error(("could not make " + folder).toStdString());
    writeBlockFile(folder + QStringLiteral("/block.html"), html.toUtf8());
    const QStringList variables = _declaredVariables(html);
    // Built afresh rather than merged with an earlier block.json, so keys not set below, such as
    // slots or durationSec, do not survive a second save.
    Json meta = Json::object();
    meta["name"] = name.toStdString();
    meta["description"] = json::text(json::present(arguments, "description")).trimmed().toStdString();
    meta["tags"] = textElements(json::member(arguments, "tags"));
    Json vars = Json::array();
    for (const QString &v : variables) vars.push_back(v.toStdString());
    meta["variables"] = vars;
    meta["aspects"] = textElements(json::member(arguments, "aspects"));
    meta["savedAt"] = platform::Clock::current().now().toDateTime().toLocalTime().toString(Qt::ISODateWithMs).toStdString();
    // Saved while signed out, the block gets no owner, and blockBelongsTo then shows it to every
    // account.
    if (const auto uid = _signedInUid()) meta["ownerUid"] = uid->toStdString();
    writeBlockFile(folder + QStringLiteral("/block.json"), dumpJson(meta, 2));
    co_return DeviceToolResult::success(Json{{"tool", "save_block"},
                                             {"name", name.toStdString()},
                                             {"tier", "user"},
                                             {"variables", vars},
                                             {"path", QFileInfo(folder).absoluteFilePath().toStdString()}});
}

// Makes one entry per block folder with defaults filled in, so name, tier, description and the
// list fields are present in each. Only durationSec and overlay are left out when the metadata
// lacks them.
QCoro::Task<DeviceToolResult> DeviceTools::_listBlocks() {
    const std::optional<QString> uid = _signedInUid();
    Json entries = Json::array();
    for (const QString tier : {QStringLiteral("user"), QStringLiteral("starter")}) {
        const QDir dir(QuarnholdPaths::blocksDir(tier));
        for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
            const QString folder = dir.filePath(sub);
            if (!QFileInfo::exists(folder + QStringLiteral("/block.html"))) continue;
            const Json meta = co_await _blockMeta(folder);
            // Ownership is checked for the user tier only; starter blocks are offered to everyone.
            if (tier == QLatin1String("user") && !blockBelongsTo(meta, uid)) continue;
            const Json *name = json::member(meta, "name");
            // A missing, blank or non-text name falls back to the folder's name.
            const bool named = name && name->is_string() && !json::string(name).trimmed().isEmpty();
            Json entry = Json::object();
            entry["name"] = named ? *name : Json(sub.toStdString());
            entry["tier"] = tier.toStdString();
            entry["description"] = json::present(meta, "description") ? meta["description"] : Json("");
            entry["tags"] = listOrEmpty(meta, "tags");
            entry["variables"] = listOrEmpty(meta, "variables");
            Json slotNames = Json::array();
            if (const Json *s = json::member(meta, "slots"); s && s->is_object()) {
                // Only the slot keys are listed; their descriptors stay in the metadata that
                // _readBlock returns.
                for (auto it = s->begin(); it != s->end(); ++it) slotNames.push_back(it.key());
            }
            entry["slots"] = slotNames;
            if (const Json *d = json::member(meta, "durationSec"); d && d->is_number()) entry["durationSec"] = *d;
            if (json::isTrue(meta, "overlay")) entry["overlay"] = true;
            entry["aspects"] = listOrEmpty(meta, "aspects");
            entry["hasPreview"] = QFileInfo::exists(folder + QStringLiteral("/preview.png"));
            entries.push_back(std::move(entry));
        }
    }
    // The folders were read unsorted, so order within a rank follows the file system.
    const Json ranked = BlockRender::rankBlocks(entries);
    co_return DeviceToolResult::success(Json{{"tool", "list_blocks"}, {"count", ranked.size()}, {"blocks", ranked}});
}

// Finds a block by name, the user's own hiding a starter block of the same name. If the user
// tier's "intro" belongs to another account, the search goes on to the starter "intro", and gives
// nothing when that is missing too.
QCoro::Task<std::optional<DeviceTools::Block>> DeviceTools::_readBlock(QString name) {
    const std::optional<QString> uid = _signedInUid();
    for (const QString tier : {QStringLiteral("user"), QStringLiteral("starter")}) {
        QString folder;
        try {
            folder = QuarnholdPaths::blockDir(tier, name);
        } catch (const std::exception &) {
            // A name refused for this tier counts as not found here, and the next tier is still
            // tried.
            continue;
        }
        bool ok = false;
        const QByteArray html = readBlockFile(folder + QStringLiteral("/block.html"), &ok);
        if (!ok) continue;
        Json meta = co_await _blockMeta(folder);
        if (tier == QLatin1String("user") && !blockBelongsTo(meta, uid)) continue;
        co_return Block{QString::fromUtf8(html), std::move(meta)};
    }
    co_return std::nullopt;
}

} // namespace qh
