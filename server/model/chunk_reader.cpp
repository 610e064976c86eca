/*
 * Parses one JSON text, keeping just the top-level members that keptAtTop names. The scanner tries
 * first, and a text it declines goes to nlohmann's SAX parser, whose events pass through DomFilter
 * into the library's own DOM builder. An unwanted key raises a flag that holds events back from
 * the builder until that member's value ends.
 */
#include "server/model/chunk_reader.h"

#include "platform/json_scan.h"

namespace qh::server {

namespace {

bool keptAtTop(std::string_view key) { return key == "choices" || key == "usage" || key == "error"; }

// The full parser's handler: builds only the kept members; the nesting bound is the one
// parseJson keeps.
class DomFilter {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    explicit DomFilter(Json &out) : _dom(out, false) {}

    bool null() { return skipped() || _dom.null(); }
    bool boolean(bool v) { return skipped() || _dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return skipped() || _dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return skipped() || _dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t &s) { return skipped() || _dom.number_float(v, s); }
    bool string(Json::string_t &v) { return skipped() || _dom.string(v); }
    bool binary(Json::binary_t &v) { return skipped() || _dom.binary(v); }
    bool start_object(std::size_t n) {
        // Counted before the skip check, so nesting inside a dropped member meets the same bound.
        // Returning false stops the parse.
        if (++_depth > kMaxJsonDepth) return false;
        if (_depth == 1) _topIsObject = true;
        return _skipping || _dom.start_object(n);
    }
    bool start_array(std::size_t n) {
        if (++_depth > kMaxJsonDepth) return false;
        return _skipping || _dom.start_array(n);
    }
    bool end_object() { return closed() || _dom.end_object(); }
    bool end_array() { return closed() || _dom.end_array(); }
    bool key(Json::string_t &k) {
        if (_skipping) return true;
        if (_depth == 1 && _topIsObject && !keptAtTop(k)) {
            // The builder gets neither this key nor its value, so its object stays consistent.
            _skipping = true;
            return true;
        }
        return _dom.key(k);
    }
    template <class Exception>
    bool parse_error(std::size_t at, const std::string &token, const Exception &e) {
        // Passed on even while skipping: bad syntax inside a dropped member still fails the whole
        // text.
        return _dom.parse_error(at, token, e);
    }
    bool errored() const { return _dom.is_errored(); }

private:
    // A scalar while skipping is the whole skipped member.
    bool skipped() {
        if (!_skipping) return false;
        if (_depth == 1) _skipping = false;
        return true;
    }
    // The end of a container; the skipped member ends with the container it opened.
    bool closed() {
        --_depth;
        if (!_skipping) return false;
        // For {"id":{"a":1},"usage":null}, "id" starts the skip at depth 1, its object goes to 2,
        // and its end returns to 1, so "usage" is kept.
        if (_depth == 1) _skipping = false;
        return true;
    }

    Dom _dom;
    int _depth = 0;
    bool _topIsObject = false;
    bool _skipping = false;
};

} // namespace

Json ChunkReader::read(std::string_view text) {
    if (std::optional<Json> common = readCommonShape(text)) return std::move(*common);
    return readAny(text);
}

std::optional<Json> ChunkReader::readCommonShape(std::string_view text) { return scanJson(text, keptAtTop); }

Json ChunkReader::readAny(std::string_view text) {
    Json out;
    DomFilter filter(out);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &filter);
    // Passing the depth bound makes ok false without a parse_error, and out may then be half
    // built.
    if (!ok || filter.errored()) return Json(Json::value_t::discarded);
    return out;
}

} // namespace qh::server
