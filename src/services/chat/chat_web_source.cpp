/*
 * Reads a web source of an answer from its JSON map and writes it back, always under the url and
 * favicon_url keys whichever spelling was read.
 */
#include "services/chat/chat_web_source.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;

ChatWebSource ChatWebSource::fromJson(const Json &json) {
    if (!json.is_object()) throw EventFormatError("a source is not a map");
    ChatWebSource s;
    s.title = J::strictText(J::at(json, "title"), "title").value_or(QString());
    s.url = J::strictText(J::at(json, "url"), "url").value_or(QString());
    // The test is on the url entry, not on its text, so link does not replace a url that is
    // present but empty.
    if (!J::at(json, "url")) s.url = J::strictText(J::at(json, "link"), "link").value_or(QString());
    s.snippet = J::strictText(J::at(json, "snippet"), "snippet");
    s.faviconUrl = J::strictText(J::firstOf(json, {"favicon_url", "faviconUrl"}), "favicon_url");
    return s;
}

Json ChatWebSource::toJson() const {
    Json m = Json::object();
    m["title"] = J::std(title);
    m["url"] = J::std(url);
    if (snippet) m["snippet"] = J::std(*snippet);
    if (faviconUrl) m["favicon_url"] = J::std(*faviconUrl);
    return m;
}

} // namespace qh
