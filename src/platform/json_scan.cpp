/*
 * Reads common JSON in a single pass by recursive descent, as a quick first try ahead of the full
 * parser. An empty result means only that this reader gave up: the text may be malformed, or valid
 * but too deep, too long in a number or written with an exponent, so the caller has to ask the
 * full parser. All steps share one cursor that moves forward only, and a step that returns false
 * abandons the whole scan, so nothing restores the cursor or the half-built value. An optional
 * filter picks which members of the top map are kept; the others are still checked but not stored.
 */
#include "platform/json_scan.h"

#include <charconv>

namespace qh {

namespace {

// The length of the well-formed UTF-8 sequence at p (the full parser's own ranges: no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8Length(const unsigned char *p, const unsigned char *end) {
    // Tests the bound before reading the byte, so a sequence cut off by the end of the text gives
    // 0.
    auto in = [&](std::size_t i, unsigned char lo, unsigned char hi) { return p + i < end && p[i] >= lo && p[i] <= hi; };
    const unsigned char c = p[0];
    // C0 and C1 could only start overlong forms, so they fall through to 0, as stray continuation
    // bytes do.
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which escape() ensures. For
// example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Holds pointers into the text, which must outlive it, and serves for one document() call, since
// the cursor is never reset.
class Scanner {
public:
    Scanner(std::string_view text, KeepMember keepTop)
        : _p(reinterpret_cast<const unsigned char *>(text.data())), _end(_p + text.size()), _keepTop(keepTop) {}

    std::optional<Json> document() {
        skipSpace();
        // The filter works on the keys of a top map, so with a filter any other top value is
        // turned down.
        if (_keepTop && (_p == _end || *_p != '{')) return std::nullopt;
        Json out;
        if (!value(&out, 0)) return std::nullopt;
        skipSpace();
        // Anything but blanks after the value makes the text invalid.
        if (_p != _end) return std::nullopt;
        return out;
    }

private:
    // Far inside the real bound: deeper text is rare enough for the full parser.
    static constexpr int MaxDepth = 64;
    // Longer numbers may not fit 64 bits or a double exactly; the full parser reads those.
    static constexpr std::ptrdiff_t MaxIntegerDigits = 18;
    // Counts the characters of the whole number, sign and point included, whereas MaxIntegerDigits
    // counts digits alone.
    static constexpr std::ptrdiff_t MaxDecimalLength = 30;

    void skipSpace() {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
    }

    // out is null for a member that is only checked.
    bool value(Json *out, int depth) {
        if (_p == _end) return false;
        switch (*_p) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            ++_p;
            // A string that isn't kept is still walked to its closing quote, so bad escapes or bad
            // UTF-8 in it are found.
            if (!out) return string(nullptr);
            std::string s;
            if (!string(&s)) return false;
            *out = std::move(s);
            return true;
        }
        // The comma expression stores the value and yields true; with no out, only the spelling is
        // checked.
        case 't': return literal("true") && (!out || (*out = true, true));
        case 'f': return literal("false") && (!out || (*out = false, true));
        case 'n': return literal("null") && (!out || (*out = nullptr, true));
        // Any other character ends up here too, and number() refuses what is neither a digit nor a
        // minus.
        default: return number(out);
        }
    }

    bool object(Json *out, int depth) {
        // The top container has depth 1, and the check comes before any recursion, which bounds
        // the stack used.
        if (depth > MaxDepth) return false;
        ++_p;
        if (out) *out = Json::object();
        skipSpace();
        // The empty map is dealt with before the loop, so the loop can demand a key after each
        // comma and refuses {"a":1,}.
        if (_p != _end && *_p == '}') return ++_p, true;
        std::string key;
        for (;;) {
            if (_p == _end || *_p != '"') return false;
            ++_p;
            key.clear();
            if (!string(&key)) return false;
            skipSpace();
            if (_p == _end || *_p != ':') return false;
            ++_p;
            skipSpace();
            // A repeated key keeps its first place and takes the last value, as the parser does.
            Json *slot = out && (depth > 1 || !_keepTop || _keepTop(key)) ? &(*out)[key] : nullptr;
            // A null slot passes down, so everything under a dropped member is checked but not
            // built. The filter is asked at depth 1 only. A slot is used just for this call,
            // because adding the next key may move the entries.
            if (!value(slot, depth)) return false;
            skipSpace();
            if (_p == _end) return false;
            if (*_p == '}') return ++_p, true;
            if (*_p != ',') return false;
            ++_p;
            skipSpace();
        }
    }

    bool array(Json *out, int depth) {
        if (depth > MaxDepth) return false;
        ++_p;
        if (out) *out = Json::array();
        skipSpace();
        if (_p != _end && *_p == ']') return ++_p, true;
        for (;;) {
            Json *slot = nullptr;
            // The next emplace_back may move the items, so the pointer is taken anew in each
            // round.
            if (out) slot = &out->emplace_back();
            // After a comma a value must follow: in [1,] the bracket reaches number(), which
            // refuses it.
            if (!value(slot, depth)) return false;
            skipSpace();
            if (_p == _end) return false;
            if (*_p == ']') return ++_p, true;
            if (*_p != ',') return false;
            ++_p;
            skipSpace();
        }
    }

    // After the opening quote.
    bool string(std::string *out) {
        for (;;) {
            // Plain ASCII is gathered as a run and appended in one go; only a quote, a backslash,
            // a control character or a byte from 0x80 up stops it.
            const unsigned char *run = _p;
            while (_p != _end && *_p != '"' && *_p != '\\' && *_p >= 0x20 && *_p < 0x80) ++_p;
            if (out) out->append(reinterpret_cast<const char *>(run), std::size_t(_p - run));
            // JSON forbids raw control characters in strings, so a bare newline fails here.
            if (_p == _end || *_p < 0x20) return false;
            if (*_p == '"') return ++_p, true;
            if (*_p == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            const std::size_t n = utf8Length(_p, _end);
            if (n == 0) return false;
            if (out) out->append(reinterpret_cast<const char *>(_p), n);
            _p += n;
        }
    }

    // Starts with the cursor on the backslash and leaves it after the escape.
    bool escape(std::string *out) {
        if (++_p == _end) return false;
        char plain = 0;
        switch (*_p) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            ++_p;
            char32_t cp = 0;
            if (!hex4(cp)) return false;
            // A low surrogate is valid only as the second half of a pair, which is read below.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                char32_t low = 0;
                if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return false;
                _p += 2;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out) appendUtf8(*out, cp);
            // hex4() has already moved past the digits, so this must not reach the shared step
            // below the switch.
            return true;
        }
        default: return false;
        }
        ++_p;
        if (out) *out += plain;
        return true;
    }

    // Shifts the digits into cp, which must be 0 on entry: 00e9 gives 0xE9.
    bool hex4(char32_t &cp) {
        if (_end - _p < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *_p++;
            char32_t d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            cp = cp << 4 | d;
        }
        return true;
    }

    bool literal(std::string_view word) {
        // The length is compared first, so the view never reaches past the end. A longer word such
        // as truex passes here and fails in the caller, which finds neither a separator nor the
        // end.
        if (std::size_t(_end - _p) < word.size() || std::string_view(reinterpret_cast<const char *>(_p), word.size()) != word)
            return false;
        _p += word.size();
        return true;
    }

    bool number(Json *out) {
        const unsigned char *start = _p;
        const bool negative = *_p == '-';
        if (negative) ++_p;
        if (_p == _end) return false;
        // Takes a single zero, so that in 01 the next digit is still there to be refused below.
        if (*_p == '0') ++_p;
        else if (*_p >= '1' && *_p <= '9')
            while (_p != _end && isDigit(*_p)) ++_p;
        else return false;
        const std::ptrdiff_t digits = _p - start - (negative ? 1 : 0);
        bool decimal = false;
        if (_p != _end && *_p == '.') {
            const unsigned char *fraction = ++_p;
            while (_p != _end && isDigit(*_p)) ++_p;
            // A point needs at least one digit after it, so "1." is refused.
            if (_p == fraction) return false;
            decimal = true;
        }
        // An exponent, or a digit after a leading zero (which the parser refuses).
        if (_p != _end && (*_p == 'e' || *_p == 'E' || isDigit(*_p))) return false;
        if (decimal) {
            // Comes before the test of out, so an overlong number makes the scan give up even in a
            // dropped member.
            if (_p - start > MaxDecimalLength) return false;
            if (!out) return true;
            double v = 0;
            const auto [end, error] = std::from_chars(reinterpret_cast<const char *>(start), reinterpret_cast<const char *>(_p), v);
            // Gives up on a value out of a double's range, or when the conversion stopped before
            // the end of the number.
            if (error != std::errc() || end != reinterpret_cast<const char *>(_p)) return false;
            *out = v;
            return true;
        }
        if (digits > MaxIntegerDigits) return false;
        if (!out) return true;
        std::uint64_t v = 0;
        // Can't overflow: 18 digits reach at most 999999999999999999, well below 2^63, so the
        // negation is in range too.
        for (const unsigned char *d = start + (negative ? 1 : 0); d != _p; ++d) v = v * 10 + (*d - '0');
        // Negative numbers are stored as signed and others as unsigned, the same kinds the full
        // parser gives, so readers that test the kind see no difference.
        if (negative) *out = Json::number_integer_t(-std::int64_t(v));
        else *out = Json::number_unsigned_t(v);
        return true;
    }

    // Must stay declared before _end, which is computed from it: members are initialized in the
    // order of declaration.
    const unsigned char *_p;
    const unsigned char *_end;
    KeepMember _keepTop;
};

} // namespace

std::optional<Json> scanJson(std::string_view text, KeepMember keepTop) { return Scanner(text, keepTop).document(); }

} // namespace qh
