/*
 * Derives media blocks (image, video or music) from the results of tool calls and puts them into a
 * chat row's block list. One step judges a single tool record and gives either a media block or
 * nothing; the other runs it over the row's tool blocks, appends media whose URL the row lacks,
 * then reorders the media blocks by where their URL is first mentioned. Blocks of other types keep
 * their index. The input row is never modified: the caller gets a copy of it, changed or not.
 */
#include "services/chat/tool_media_blocks.h"
#include <QHash>
#include <QSet>
#include <QList>
#include <algorithm>
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;
using platform::text::EcmaRegex;

// A missing value, boolean, array, object or null gives an empty string, so callers treat wrongly
// typed fields as absent. Numbers become text.
QString ToolMediaBlocks::text(const Json *v) {
    if (!v) return {};
    if (v->is_string()) return J::text(v);
    if (v->is_number()) return platform::text::defaultText(*v);
    return {};
}

std::optional<Json> ToolMediaBlocks::toolCallMediaBlock(const Json &tool) {
    // Matches anywhere in the name, so this is only a first filter; a tool still needs an https
    // URL in its output to yield a block.
    static const EcmaRegex makesMedia(
        QStringLiteral("(generate|create|render|redraw|regenerate|edit|upscale|remix|export|compose|make|upload)"),
        EcmaRegex::IgnoreCase);
    static const EcmaRegex videoExt(QStringLiteral("\\.(mp4|webm|mov|m4v)(\\?|#|$)"), EcmaRegex::IgnoreCase);
    static const EcmaRegex audioExt(QStringLiteral("\\.(mp3|m4a|wav|aac|ogg|flac)(\\?|#|$)"), EcmaRegex::IgnoreCase);
    static const EcmaRegex videoWords(QStringLiteral("video|clip|shot|render"), EcmaRegex::IgnoreCase);
    static const EcmaRegex musicWords(QStringLiteral("music|song|track|audio"), EcmaRegex::IgnoreCase);

    const QString name = text(J::at(tool, "name"));
    if (name.isEmpty() || !makesMedia.hasMatch(name)) return std::nullopt;
    const QString status = text(J::at(tool, "status"));
    // A missing status passes, but any other text than exactly "ok" means no block.
    if (!status.isEmpty() && status != QLatin1String("ok")) return std::nullopt;
    const Json *out = J::at(tool, "output");
    if (!out || !out->is_object()) return std::nullopt;
    // When the result is wrapped in "data", the checks and lookups below read the inner object
    // only.
    if (const Json *data = J::at(*out, "data"); data && data->is_object()) out = data;
    if (const Json *ok = J::at(*out, "ok"); ok && ok->is_boolean() && !ok->get<bool>()) return std::nullopt;
    const QString outStatus = text(J::at(*out, "status")).toLower();
    if (outStatus == QLatin1String("failed") || outStatus == QLatin1String("error") || outStatus == QLatin1String("cancelled"))
        return std::nullopt;

    // Order is priority: the first key holding an https URL wins, and other values are skipped. A
    // null kind means the key doesn't tell the type, so it is worked out from the URL and then the
    // tool name. For example, "generate_music" with a "url" ending in ".mp4?x=1" gives video,
    // because the extension is tested before the name.
    static const std::pair<const char *, const char *> keys[] = {
        {"url", nullptr},         {"imageUrl", "image"}, {"image_url", "image"}, {"videoUrl", "video"},
        {"video_url", "video"},   {"audioUrl", "music"}, {"audio_url", "music"}};
    QString url, kind;
    for (const auto &[key, keyKind] : keys) {
        const QString candidate = text(J::at(*out, key)).trimmed();
        if (!candidate.toLower().startsWith(QLatin1String("https://"))) continue;
        url = candidate;
        if (keyKind) kind = QLatin1String(keyKind);
        else if (videoExt.hasMatch(url)) kind = QStringLiteral("video");
        else if (audioExt.hasMatch(url)) kind = QStringLiteral("music");
        else if (videoWords.hasMatch(name)) kind = QStringLiteral("video");
        else if (musicWords.hasMatch(name)) kind = QStringLiteral("music");
        else kind = QStringLiteral("image");
        break;
    }
    if (url.isEmpty()) return std::nullopt;

    static const Json empty = Json::object();
    const Json *in = J::at(tool, "input");
    const Json &input = in && in->is_object() ? *in : empty;
    QString title;
    // The output's own name or title takes precedence over what the call asked for.
    for (const Json *v : {J::at(*out, "name"), J::at(*out, "title"), J::at(input, "name"), J::at(input, "title")}) {
        title = text(v).trimmed();
        if (!title.isEmpty()) break;
    }
    title = platform::text::cutUtf16(title, 200);
    const QString prompt = text(J::at(input, "prompt")).trimmed();
    QString aspect;
    for (const char *k : {"aspect", "aspectRatio", "aspect_ratio"}) {
        aspect = text(J::at(input, k)).trimmed();
        if (!aspect.isEmpty()) break;
    }
    Json references = Json::array();
    if (const Json *refs = J::at(input, "references"); refs && refs->is_array())
        for (const Json &r : *refs)
            if (r.is_string() && J::text(&r).toLower().startsWith(QLatin1String("https://"))) references.push_back(r);

    Json block = Json::object();
    block["type"] = "media";
    block["mediaType"] = J::std(kind);
    block["url"] = J::std(url);
    if (!title.isEmpty()) block["title"] = J::std(title);
    // Only images carry a context, and only when at least one of its parts is present.
    if (kind == QLatin1String("image") && (!prompt.isEmpty() || !aspect.isEmpty() || !references.empty())) {
        Json context = Json::object();
        if (!prompt.isEmpty()) context["prompt"] = J::std(prompt);
        if (!aspect.isEmpty()) context["aspectRatio"] = J::std(aspect);
        if (!references.empty()) context["references"] = references;
        block["context"] = context;
    }
    return block;
}

Json ToolMediaBlocks::withToolMedia(const Json &row) {
    const Json *blocksIn = J::at(row, "blocks");
    if (!blocksIn || !blocksIn->is_array()) return row;
    auto isType = [](const Json &b, const char *type) {
        return b.is_object() && text(J::at(b, "type")) == QLatin1String(type);
    };
    // The tool's fields may sit under "tool" or directly on the block.
    auto mediaOfTool = [](const Json &b) {
        const Json *t = J::at(b, "tool");
        return toolCallMediaBlock(t && t->is_object() ? *t : b);
    };

    QList<Json> blocks(blocksIn->begin(), blocksIn->end());
    // Holds the URLs already shown, so two tool blocks with the same result, or a row that already
    // has the media, add nothing twice.
    QSet<QString> seen;
    for (const Json &b : blocks)
        if (isType(b, "media")) seen.insert(text(J::at(b, "url")));
    QList<Json> added;
    for (const Json &b : blocks) {
        if (!isType(b, "tool")) continue;
        if (auto media = mediaOfTool(b)) {
            const QString url = text(J::at(*media, "url"));
            if (!seen.contains(url)) {
                seen.insert(url);
                added << *media;
            }
        }
    }
    blocks << added;

    // Index of the first block, tool or media, that refers to each URL. Appended media thus rank
    // by the tool that made them.
    QHash<QString, qsizetype> firstMention;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QString url;
        if (isType(blocks[i], "media")) url = text(J::at(blocks[i], "url"));
        else if (isType(blocks[i], "tool"))
            if (auto media = mediaOfTool(blocks[i])) url = text(J::at(*media, "url"));
        if (!url.isEmpty() && !firstMention.contains(url)) firstMention.insert(url, i);
    }
    QList<qsizetype> places;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (isType(blocks[i], "media")) places << i;
    QList<qsizetype> order = places;
    // Media without a URL rank last; the stable sort keeps equal ranks in their present order.
    auto rank = [&](qsizetype i) { return firstMention.value(text(J::at(blocks[i], "url")), blocks.size()); };
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return rank(a) < rank(b); });
    if (added.isEmpty() && order == places) return row;

    // Reads from blocks and writes to a copy, since filling in place would overwrite entries still
    // to be moved. Example: [tool making A, text, media B] grows to [tool, text, B, A]; places are
    // 2 and 3, A ranks 0 and B ranks 2, so the result is [tool, text, A, B].
    QList<Json> placed = blocks;
    for (qsizetype k = 0; k < places.size(); ++k) placed[places[k]] = blocks[order[k]];
    Json copy = row;
    Json list = Json::array();
    for (const Json &b : placed) list.push_back(b);
    copy["blocks"] = list;
    return copy;
}

} // namespace qh
