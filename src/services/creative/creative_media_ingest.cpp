/*
 * Files the media that a tool result declares into the media library. ingestFromResult gathers the
 * declarations with _declarationsIn, passes them one at a time to _ingestOne, and returns the
 * result together with one entry per file tried. A file that cannot be filed becomes an entry with
 * an error text, so the remaining declarations still get their turn.
 */
#include "services/creative/creative_media_ingest.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "core/media_library.h"
#include "core/signed_in_user.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

const char *const kMediaKey = "_quarnhold_media";

Json ingestNotFiled(const QString &path, const QString &error) {
    return Json{{"path", toStd(path)}, {"filed", false}, {"error", toStd(error)}};
}

// A number truncated, a numeric text parsed, anything else none.
std::optional<int> ingestDimensionOf(const Json *v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        const auto n = json::truncatedInt(v);
        return n ? std::optional<int>(int(*n)) : std::nullopt;
    }
    if (v->is_string()) {
        bool ok = false;
        // toInt takes whole numbers only: " 640 " gives 640, while "640.5" and "640px" give none.
        const int n = fromStd(v->get<std::string>()).trimmed().toInt(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

std::optional<QString> ingestSignedInUid() {
    const auto user = SignedInUser::current();
    if (!user) return std::nullopt;
    return user->uid;
}

} // namespace

// The keys are lower case, so the caller lowers the extension first. An unknown extension gives an
// empty string, which _ingestOne treats as a refusal.
QString CreativeMediaIngest::kindOfExtension(const QString &extension) {
    static const QHash<QString, QString> kinds = {
        {"png", "image"}, {"jpg", "image"}, {"jpeg", "image"}, {"webp", "image"}, {"exr", "image"},
        {"tif", "image"}, {"tiff", "image"}, {"mp4", "video"}, {"webm", "video"}, {"mov", "video"},
        {"wav", "sfx"},   {"mp3", "music"}, {"flac", "music"},
    };
    return kinds.value(extension);
}

// Tells whether a declared kind may replace the one guessed from the extension. "narration" fits a
// wav file, whose own kind is "sfx"; "image" does not fit an mp4. An undeclared or unknown kind
// finds an empty list and fits nothing.
bool CreativeMediaIngest::_compatible(const QString &declared, const QString &byExtension) {
    static const QHash<QString, QStringList> table = {
        {"image", {"image"}},          {"video", {"video", "render"}}, {"render", {"video", "render"}},
        {"music", {"music", "sfx"}},   {"sfx", {"music", "sfx"}},      {"narration", {"music", "sfx"}},
        {"recording", {"video", "render"}},
    };
    return table.value(declared).contains(byExtension);
}

// Looks in three places and stops at the first with a non-empty list: the top of the result, the
// top of its inner "result", then the JSON texts under "content". The last case changes the
// argument, which is why it is taken by reference.
Json CreativeMediaIngest::_declarationsIn(Json &result) {
    if (const Json *own = json::array(json::member(result, kMediaKey)); own && !own->empty()) return *own;
    Json found = Json::array();
    Json *inner = result.is_object() && result.contains("result") ? &result["result"] : nullptr;
    // The MCP result itself, under the call's answer, may carry the list at its top.
    if (const Json *top = inner ? json::array(json::member(*inner, kMediaKey)) : nullptr; top && !top->empty())
        return *top;
    if (!inner || !inner->is_object() || !inner->contains("content") || !(*inner)["content"].is_array()) return found;
    for (Json &item : (*inner)["content"]) {
        if (!item.is_object()) continue;
        const QString text = json::text(item, "text");
        // A cheap text search first, so that ordinary content blocks are not parsed as JSON.
        if (!text.contains(QLatin1String(kMediaKey))) continue;
        Json decoded = parseJson(text.toUtf8());
        if (!decoded.is_object() || !decoded.contains(kMediaKey) || !decoded[kMediaKey].is_array()) continue;
        for (const Json &declaration : decoded[kMediaKey]) found.push_back(declaration);
        // The list is taken out and the block written back without it, so the returned result no
        // longer carries these declarations in its text. Blocks that are not JSON objects with
        // such a list stay as they were.
        decoded.erase(kMediaKey);
        item["text"] = dumpJson(decoded).toStdString();
    }
    return found;
}

QCoro::Task<CreativeMediaIngest::Ingested> CreativeMediaIngest::ingestFromResult(Json result, QString source,
                                                                               std::optional<QString> uid) {
    Ingested out;
    const Json declarations = _declarationsIn(result);
    // Moved before the early return, so the caller gets the result back even when nothing is
    // filed. The declarations are a separate copy and survive the move.
    out.result = std::move(result);
    if (!uid) uid = ingestSignedInUid();
    if (declarations.empty() || !uid || uid->isEmpty()) co_return out;
    Json entries = Json::array();
    int taken = 0;
    for (const Json &declaration : declarations) {
        // Malformed declarations use up the limit too, since the count rises before the object
        // check.
        if (taken++ >= MaxDeclarations) break;
        if (!declaration.is_object()) continue;
        Declaration d;
        d.path = json::text(declaration, "path");
        d.title = json::text(declaration, "title");
        d.kind = json::text(declaration, "kind");
        d.prompt = json::text(declaration, "prompt");
        d.width = ingestDimensionOf(json::member(declaration, "width"));
        d.height = ingestDimensionOf(json::member(declaration, "height"));
        auto filing = _ingestOne(source, std::move(d), *uid);
        if (std::optional<Json> entry = co_await std::move(filing)) entries.push_back(std::move(*entry));
    }
    if (!entries.empty()) out.entries = std::move(entries);
    co_return out;
}

QCoro::Task<std::optional<Json>> CreativeMediaIngest::_ingestOne(QString source, Declaration d, QString uid) {
    if (d.path.isEmpty()) co_return std::nullopt;
    const QFileInfo file(d.path);
    if (!file.exists()) co_return ingestNotFiled(d.path, QStringLiteral("the file was not there when I went to file it"));
    // "clip.final.MP4" gives "mp4". A name without a dot gives an empty extension and is refused
    // below.
    const QString extension = file.fileName().contains(u'.') ? file.fileName().section(u'.', -1).toLower() : QString();
    QString kind = kindOfExtension(extension);
    if (kind.isEmpty())
        co_return ingestNotFiled(d.path, QStringLiteral("Quarnhold does not file .") + extension +
                                       QStringLiteral(" files into the library"));
    // A declared kind that does not fit is ignored without an error, and the extension's kind
    // stands.
    if (!d.kind.isEmpty() && _compatible(d.kind, kind)) kind = d.kind;
    const qint64 size = file.size();
    if (size <= 0) co_return ingestNotFiled(d.path, QStringLiteral("the file was empty"));
    if (size > MaxBytes) co_return ingestNotFiled(d.path, QStringLiteral("it is larger than the library accepts"));

    const QString copy = QDir::tempPath() + QStringLiteral("/zq-ingest-") +
                         QString::number(platform::now().micros()) + u'.' + extension;
    // QFile::copy does not overwrite, so a leftover with the same name would make the copy fail.
    QFile::remove(copy);
    {
        QFile in(d.path);
        if (!in.copy(copy)) co_return ingestNotFiled(d.path, in.errorString());
    }
    SaveRenderOptions options;
    options.kind = kind;
    options.extension = extension;
    options.width = d.width;
    options.height = d.height;
    if (!d.prompt.isEmpty()) options.prompt = d.prompt;
    const QString title = d.title.isEmpty() ? source + QStringLiteral(" output") : d.title;
    // The library is given the temporary copy, so the original stays where the tool put it.
    auto saving = MediaLibrary::saveRender(platform::now().toDateTime(), copy, source, title, uid, options);
    const std::optional<MediaItem> item = co_await std::move(saving);
    // Runs whether or not the save worked; the check covers a copy that is no longer there.
    if (QFile::exists(copy)) QFile::remove(copy);
    if (!item) co_return ingestNotFiled(d.path, QStringLiteral("could not be filed into the library"));
    // Kind and title come from the stored item, so the entry shows what the library holds and not
    // what was declared.
    co_return Json{{"filed", true},
                   {"kind", toStd(item->kind)},
                   {"title", toStd(item->title)},
                   {"libraryPath", toStd(item->libraryPath)},
                   {"bytes", item->bytes},
                   {"originalPath", toStd(d.path)}};
}

} // namespace qh
