/*
 * Turns a loosely shaped JSON document into one of three readings: running, finished with an
 * address, or failed with a text. The lookups go through readString, which tries several spellings
 * of a field, and read() combines them. No state is kept between calls.
 */
#include "features/post_creator/post_image_process.h"

#include <QSet>
#include "platform/json_fields.h"

namespace qh {

std::optional<QString> PostImageProcess::readString(const Json &map, std::initializer_list<const char *> keys) {
    if (!map.is_object()) return std::nullopt;
    for (const char *key : keys) {
        const Json *v = json::member(map, key);
        // A wrong type or blank text does not end the search: {"status": " ", "state": "Done"}
        // gives "Done".
        if (!v || !v->is_string()) continue;
        const QString t = QString::fromStdString(v->get<std::string>()).trimmed();
        if (!t.isEmpty()) return t;
    }
    return std::nullopt;
}

QString PostImageProcess::normalizeStatus(const Json &data) {
    return readString(data, {"status", "state", "generation_status", "result_status"}).value_or(QString()).toLower();
}

// Top-level keys win over nested ones, and "result" is searched before "output", one level deep.
std::optional<QString> PostImageProcess::extractImageUrl(const Json &data) {
    const std::initializer_list<const char *> keys{"image_url", "generated_image_url", "result_url", "output_url", "media_url", "url"};
    if (auto top = readString(data, keys)) return top;
    for (const char *nested : {"result", "output"}) {
        const Json *inner = json::member(data, nested);
        if (!inner || !inner->is_object()) continue;
        if (auto found = readString(*inner, keys)) return found;
    }
    return std::nullopt;
}

QString PostImageProcess::extractError(const Json &data) {
    if (auto text = readString(data, {"error_message", "error", "message", "failure_reason", "reason"})) return *text;
    if (const Json *error = json::member(data, "error"); error && error->is_object())
        if (auto text = readString(*error, {"message", "error"})) return *text;
    return QString::fromLatin1(Failed);
}

std::optional<QString> PostImageProcess::extractExecutionId(const Json &data) {
    return readString(data, {"execution_id", "executionId", "id"});
}

// Matches exact lower-case words, so pass the result of normalizeStatus.
bool PostImageProcess::isFinishedStatus(const QString &status) {
    static const QSet<QString> words{"completed", "success", "succeeded", "done", "finished", "ready"};
    return words.contains(status);
}

bool PostImageProcess::isFailedStatus(const QString &status) {
    static const QSet<QString> words{"failed", "fail", "error", "cancelled", "canceled", "rejected", "timeout", "timed_out", "expired"};
    return words.contains(status);
}

PostImageProcess::Reading PostImageProcess::read(const Json &data, const QString &executionId) {
    if (!data.is_object() || data.empty()) return {};
    // A document naming another execution reads as running; one without an id is accepted.
    if (auto id = extractExecutionId(data); id && *id != executionId) return {};
    const QString status = normalizeStatus(data);
    const QString url = extractImageUrl(data).value_or(QString());
    // An address with no status counts as finished. A finished status without an address falls
    // through to running, while a failed status wins over an address: {"status": "Completed",
    // "result": {"url": "u"}} gives finished with "u".
    const bool finished = isFinishedStatus(status) || (status.isEmpty() && !url.isEmpty());
    if (finished && !url.isEmpty()) return {Reading::Kind::finished, url};
    if (isFailedStatus(status)) return {Reading::Kind::failed, extractError(data)};
    return {};
}

} // namespace qh
