#include "services/agent/tools/tool_results.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

constexpr qsizetype kToolResultCap = 24000;

QString cutToolResult(QString text) {
    // The model reads this as text, so a cut inside a token is left as it is.
    if (text.size() <= kToolResultCap) return text;
    return text.left(kToolResultCap) + QStringLiteral("\n…[truncated ") + QString::number(text.size() - kToolResultCap) +
           QStringLiteral(" characters. Narrow the request — a smaller range, a tighter pattern.]");
}

// UTF-16 units of valid UTF-8: one per lead byte, two for a four-byte sequence.
qsizetype utf16Length(const std::string &utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units;
}

} // namespace

QString encodeToolResult(const Json &result) { return cutToolResult(QString::fromUtf8(dumpJson(result))); }

std::string encodeToolResultUtf8(const Json &result) {
    // The dump replaces bad bytes, so the text is valid UTF-8; it has at least as many bytes as
    // UTF-16 units, so a short one is under the cap without counting.
    std::string text = result.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (qsizetype(text.size()) <= kToolResultCap || utf16Length(text) <= kToolResultCap) return text;
    return toStd(cutToolResult(QString::fromStdString(text)));
}

Json notifyTurnHandoffRefusal() {
    return Json{{"success", false},
                {"ok", false},
                {"started", false},
                {"not_run", true},
                {"refused", "not_started_by_the_person"},
                {"error",
                 "Not sent. This turn was started by the editor's report, not by the person, so it only tells them "
                 "what happened. If the editor asked something, pass its question on in plain words and end your "
                 "turn: the person answers it, and their answer starts the next step."}};
}

bool isNotifyTurnRefusal(const Json &result) {
    return json::string(result, "refused") == QLatin1String("not_started_by_the_person");
}

std::optional<QString> oneItemEditorRefusal(const QString &message, const QString &docId, const QString &editor) {
    using platform::text::EcmaRegex;
    if (!docId.trimmed().isEmpty()) return std::nullopt;
    const QString lower = message.toLower();
    static const EcmaRegex editorWork(QStringLiteral(
        "\\b(deck|slides?|presentation|carousel|composit\\w*|layers?|pages?|collage|mood ?board|thumbnail set|"
        "image editor|in the editor)\\b"));
    static const EcmaRegex songWork(QStringLiteral("\\b(project|timeline|stems?|mix|edit the track|lyrics card|video)\\b"));
    if (editor == QLatin1String("image") && !editorWork.hasMatch(lower))
        return QStringLiteral(
            "Not an editor job: one picture, or a change to one, is answered in this chat. Call image_generation "
            "instead (for a change: is_edit true and the picture's URL in image_urls; say only the change and what "
            "to keep).");
    if (editor == QLatin1String("music") && !songWork.hasMatch(lower))
        return QStringLiteral("Not an editor job: one song is answered in this chat. Call music_generation instead.");
    return std::nullopt;
}

} // namespace qh
