#include "platform/net/line_stream.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaMethod>
#include <QNetworkReply>
#include <algorithm>
#include <atomic>
#include <coroutine>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <deque>
#include "platform/net/error_kind.h"

namespace qh::platform::net {

using std::chrono::microseconds;

// Lines waiting for the generator, shared with it so that either side may go first.
struct LineStream::Queue {
    std::deque<QString> lines;
    bool ended = false;
    std::coroutine_handle<> waiter;
    bool wakePosted = false;
};

namespace {

struct QueueAwaiter {
    std::shared_ptr<void> keep;
    std::coroutine_handle<> *slot;
    std::function<bool()> ready;
    std::coroutine_handle<> self;
    bool await_ready() const { return ready(); }
    void await_suspend(std::coroutine_handle<> h) { self = *slot = h; }
    void await_resume() const noexcept {}
    ~QueueAwaiter() {
        if (self && *slot == self) *slot = {};
    }
};

// The vector steps the splitter is written over: a block of W bytes, its line ends (LF or CR)
// and its non-ASCII bytes as bit masks, and the block widened to W UTF-16 units. They take
// and give no vectors, so that code built for another instruction set can call them.
struct Masks {
    unsigned ends;
    unsigned high;
};
struct Block {
    quint64 lf, cr;
};
// Event lines are mostly shorter than this: the block path widens this many bytes for each.
constexpr int shortLine = 96;
#if defined(__SSE2__)
struct Sse2 {
    static constexpr int width = 16;
    static constexpr bool blocks = false;
    [[gnu::always_inline]] static __m128i endsOf(__m128i v) {
        return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    }
    [[gnu::always_inline]] static unsigned ends(const char *p) {
        return unsigned(_mm_movemask_epi8(endsOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)))));
    }
    [[gnu::always_inline]] static Masks scan(const char *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return {unsigned(_mm_movemask_epi8(endsOf(v))), unsigned(_mm_movemask_epi8(v))};
    }
    [[gnu::always_inline]] static void widen(char16_t *o, const char *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
    }
};

// Not always_inline: these inline only into code built for AVX2, which the AVX2 entry is, and
// it takes them in by flattening.
struct Avx2 {
    static constexpr int width = 32;
    [[gnu::target("avx2")]] static __m256i endsOf(__m256i v) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    }
    [[gnu::target("avx2")]] static unsigned ends(const char *p) {
        return unsigned(_mm256_movemask_epi8(endsOf(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)))));
    }
    [[gnu::target("avx2")]] static Masks scan(const char *p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return {unsigned(_mm256_movemask_epi8(endsOf(v))), unsigned(_mm256_movemask_epi8(v))};
    }
    [[gnu::target("avx2")]] static void widen(char16_t *o, const char *p) {
        const auto *in = reinterpret_cast<const __m128i *>(p);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_cvtepu8_epi16(_mm_loadu_si128(in)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 16), _mm256_cvtepu8_epi16(_mm_loadu_si128(in + 1)));
    }
    [[gnu::target("avx2")]] static quint64 bits(__m256i lo, __m256i hi) {
        return quint64(unsigned(_mm256_movemask_epi8(lo))) | quint64(unsigned(_mm256_movemask_epi8(hi))) << 32;
    }
    // Sixty-four bytes: their LFs and CRs, one bit a byte.
    static constexpr bool blocks = true;
    [[gnu::target("avx2")]] static Block block(const char *p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
        return {bits(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf)), bits(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr))};
    }
    // Where the first non-ASCII byte of the shortLine at p is, shortLine or more when none is.
    [[gnu::target("avx2,bmi")]] static int firstHigh(const char *p) {
        const auto *in = reinterpret_cast<const __m256i *>(p);
        const quint64 first = bits(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1));
        const quint64 rest = unsigned(_mm256_movemask_epi8(_mm256_loadu_si256(in + 2)));
        return first ? int(_tzcnt_u64(first)) : 64 + int(_tzcnt_u64(rest));
    }
    // The place of the lowest set bit, 64 when none is.
    [[gnu::target("avx2,bmi")]] static quint64 lowestBit(quint64 bits) { return _tzcnt_u64(bits); }
    // The first shortLine bytes at p widened, whatever the line's own length.
    [[gnu::target("avx2")]] static void widenShort(char16_t *o, const char *p) {
        const auto *in = reinterpret_cast<const __m128i *>(p);
        auto *out = reinterpret_cast<__m256i *>(o);
        for (int i = 0; i < shortLine / 16; ++i) _mm256_storeu_si256(out + i, _mm256_cvtepu8_epi16(_mm_loadu_si128(in + i)));
    }
};
#else
// Without vector steps every line takes the byte loop and the decoder.
struct Sse2 {
    static constexpr int width = 0;
    static constexpr bool blocks = false;
};
using Avx2 = Sse2;
#endif

// The first LF or CR in [p, e), or e: inline, since event-stream lines are short and a library
// call per line cost more than the scan.
template <class V>
[[gnu::always_inline]] inline const char *nextLineEnd(const char *p, const char *e) {
    if constexpr (V::width > 0) {
        for (; e - p >= V::width; p += V::width)
            if (const unsigned m = V::ends(p)) return p + __builtin_ctz(m);
    }
#if defined(__SSE2__)
    if constexpr (V::width > 16) {
        if (e - p >= 16) {
            if (const unsigned m = Sse2::ends(p)) return p + __builtin_ctz(m);
            p += 16;
        }
    }
#endif
    for (; p < e; ++p)
        if (*p == '\n' || *p == '\r') return p;
    return e;
}

LineStream::Vectors widestVectors() {
#if defined(__SSE2__)
    __builtin_cpu_init();
    // Every AVX2 processor has these too, but they are asked for, since the AVX2 code uses them.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
        return LineStream::Vectors::Avx2;
#endif
    return LineStream::Vectors::Sse2;
}

std::atomic<LineStream::Vectors> &vectorsInUse() {
    static std::atomic<LineStream::Vectors> inUse{widestVectors()};
    return inUse;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Strict UTF-8 to UTF-16 into out, which has room for n units (UTF-8 never takes more units
// than bytes). Null at an invalid byte, an overlong form, an encoded surrogate, a code point
// beyond U+10FFFF or a sequence cut by the line's end. ASCII goes sixteen bytes at a time, and
// while the output still matches the input unit for unit, a short ASCII tail is done as one
// overlapping step: lines are short, so a byte loop over the tail cost more than the rest.
inline char16_t *decodeUtf8(char16_t *out, const char *bytes, qsizetype n) {
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes);
    const auto *s = begin;
    const unsigned char *const e = s + n;
    char16_t *o = out;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 8 && n < 16) {
        const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
        const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(e - 8));
        if (!_mm_movemask_epi8(_mm_or_si128(head, tail))) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(head, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + n - 8), _mm_unpacklo_epi8(tail, zero));
            return o + n;
        }
    }
#endif
    while (s < e) {
#if defined(__SSE2__)
        // Thirty-two plain bytes a step while they last, then sixteen.
        while (e - s >= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(a, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(a, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_unpacklo_epi8(b, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 24), _mm_unpackhi_epi8(b, zero));
            s += 32;
            o += 32;
        }
        while (e - s >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            const int high = _mm_movemask_epi8(v);
            // Sixteen units always fit: the output is never ahead of the input.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
            const int plain = high ? __builtin_ctz(unsigned(high)) : 16;
            s += plain;
            o += plain;
            if (high) break;
        }
        if (s == e) break;
        if (n >= 16 && e - s < 16 && o - out == s - begin) {
            // The last sixteen bytes again, written where they go when all before were ASCII.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e - 16));
            if (!_mm_movemask_epi8(v)) {
                char16_t *const at = out + (n - 16);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 8), _mm_unpackhi_epi8(v, zero));
                return out + n;
            }
        }
#endif
        // One character at a time: a non-ASCII one, or all that is left of a short tail, so that
        // the characters and plain bytes after a wide one skip the vector checks above.
        do {
            const unsigned char c = *s;
            if (c < 0x80) {
                *o++ = c;
                ++s;
            } else if (c < 0xC2) {
                return nullptr;  // a continuation byte, or the lead of an overlong pair
            } else if (c < 0xE0) {
                if (e - s < 2 || !continuation(s[1])) return nullptr;
                *o++ = char16_t(((c & 0x1F) << 6) | (s[1] & 0x3F));
                s += 2;
            } else if (c < 0xF0) {
                if (e - s < 3 || !continuation(s[1]) || !continuation(s[2])) return nullptr;
                if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0)) return nullptr;  // overlong, surrogate
                *o++ = char16_t(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
                s += 3;
            } else if (c < 0xF5) {
                if (e - s < 4 || !continuation(s[1]) || !continuation(s[2]) || !continuation(s[3])) return nullptr;
                if ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90)) return nullptr;  // overlong, beyond U+10FFFF
                const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
                                    char32_t(s[3] & 0x3F);
                *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                s += 4;
            } else {
                return nullptr;
            }
        } while (s < e && e - s < 16);
    }
    return o;
}

} // namespace

QString toString(LineStream::End end) {
    switch (end) {
    case LineStream::End::Running: return QStringLiteral("running");
    case LineStream::End::Finished: return QStringLiteral("finished");
    case LineStream::End::Idle: return QStringLiteral("idle");
    case LineStream::End::InvalidUtf8: return QStringLiteral("invalid-utf8");
    case LineStream::End::Aborted: return QStringLiteral("aborted");
    case LineStream::End::Transport: return QStringLiteral("transport");
    }
    return {};
}

LineStream::LineStream(QObject *parent) : QObject(parent) {}

LineStream::~LineStream() {
    *_alive = false;
    _watchdog.cancel();
    if (_queue) {
        _queue->ended = true;
        wakeQueue(_queue);
    }
}

void LineStream::attach(QIODevice *device) {
    if (!isRunning() || !device) return;
    _device = device;
    connect(device, &QIODevice::readyRead, this, &LineStream::pump);
    if (qobject_cast<QNetworkReply *>(device)) {
        connect(static_cast<QNetworkReply *>(device), &QNetworkReply::finished, this, &LineStream::deviceFinished);
    } else if (device->isSequential()) {
        connect(device, &QIODevice::readChannelFinished, this, &LineStream::deviceFinished);
    }
    connect(device, &QObject::destroyed, this, [this] {
        stop(End::Transport, QStringLiteral("The stream's device went away"));
    });
    noteActivity();
    // Bytes already buffered, or a device that already ended, are read from the event loop
    // so that the caller can connect first. Anything later comes by the signals above, so an
    // empty running device needs no extra round of the loop.
    if (device->bytesAvailable() > 0 || hasEnded(device)) QMetaObject::invokeMethod(this, &LineStream::pump, Qt::QueuedConnection);
}

bool LineStream::hasEnded(QIODevice *device) {
    auto *reply = qobject_cast<QNetworkReply *>(device);
    return reply ? reply->isFinished() : (!device->isSequential() && device->atEnd());
}

bool LineStream::readAvailable() {
    QPointer<LineStream> self(this);
    // A paused reader is asked again after each slice, so what it holds stays near one slice.
    constexpr qint64 PausableSlice = 1024 * 1024;
    while (isRunning() && !_paused && _device && _device->bytesAvailable() > 0) {
        const QByteArray chunk = _device->read(std::min(_device->bytesAvailable(), PausableSlice));
        if (chunk.isEmpty()) break;
        feed(chunk);
        if (!self) return false;
    }
    return isRunning() && _device;
}

void LineStream::pump() {
    if (!readAvailable() || _paused) return;
    if (hasEnded(_device)) deviceFinished();
}

void LineStream::resume() {
    if (!_paused) return;
    _paused = false;
    noteActivity();
    if (isRunning() && _device) QMetaObject::invokeMethod(this, &LineStream::pump, Qt::QueuedConnection);
}

void LineStream::deviceFinished() {
    // What the device still holds is read at the resume, and the end told after it.
    if (!readAvailable() || _paused) return;
    if (auto *reply = qobject_cast<QNetworkReply *>(_device.data()); reply && errorKindOf(*reply) != ErrorKind::None) {
        stop(End::Transport, reply->errorString());
        return;
    }
    finish();
}

// The line being delivered goes into a text block reused for the next line unless a
// receiver kept a copy: UTF-8 never takes more UTF-16 units than it has bytes, so a block with
// room for the line's bytes takes the output straight.
[[gnu::noinline]] void LineStream::makeRoom(QString &text, qsizetype need) {
    const qsizetype had = !text.isNull() && text.isDetached() ? text.capacity() : 0;
    text = QString();
    text.reserve(std::max({need, had * 2, qsizetype(64)}));
}

[[gnu::noinline]] void LineStream::failUtf8() {
    stop(End::InvalidUtf8, QStringLiteral("Invalid UTF-8 in line %1").arg(_lineCount + 1));
}

// Inline: this runs once per line, and a line costs a few dozen nanoseconds in all.
[[gnu::always_inline]] inline bool LineStream::deliver(QString &text, QByteArrayView bytes, const Alive &alive, Held &held) {
    // Each line is decoded on its own (a sequence cut by the line's end is an error; a
    // byte-order mark is kept as U+FEFF).
    const qsizetype need = bytes.size();
    // Half of an event stream's lines are the blank ones between events: they need no buffer.
    if (need == 0) return handOut(_blank, alive, held);
    if (text.isNull() || !text.isDetached() || text.capacity() < need) [[unlikely]]
        makeRoom(text, need);
    // The block is ours alone (checked above), so its units are written through data_ptr()
    // without another detach check; its capacity() is all after data() and keeps room for
    // the terminating null.
    QArrayDataPointer<char16_t> &d = text.data_ptr();
    char16_t *const begin = d.data();
    char16_t *const end = decodeUtf8(begin, bytes.data(), need);
    if (!end) [[unlikely]] {
        failUtf8();
        return false;
    }
    return handOutText(text, end - begin, alive, held);
}

// text holds the line's size units, written in place.
[[gnu::always_inline]] inline bool LineStream::handOutText(QString &text, qsizetype size, const Alive &alive, Held &held) {
    QArrayDataPointer<char16_t> &d = text.data_ptr();
    d.size = size;
    d.data()[size] = u'\0';
    return handOut(text, alive, held);
}

[[gnu::always_inline]] inline bool LineStream::handOut(const QString &text, const Alive &alive, Held &held) {
    ++_lineCount;
    if (_more) [[unlikely]] return handOutMore(text, alive, held);
    if (_readCall) {
        if (held.get() != _reader.get()) [[unlikely]] held = _reader;
        // Last: a receiver may abort or delete the stream, which turns *alive false.
        _readCall(held.get(), text);
        return *alive;
    }
    return true;
}

// The same with the idle watchdog, the generator's queue or the signal to serve too.
[[gnu::noinline]] bool LineStream::handOutMore(const QString &text, const Alive &alive, Held &held) {
    if (_more & IdleMore) noteActivity();
    if (_more & QueueMore) {
        _queue->lines.push_back(text);
        wakeQueue(_queue);
        if (!*alive) return false;  // without an event loop the generator runs at once
    }
    if (_readCall) {
        if (held.get() != _reader.get()) held = _reader;
        _readCall(held.get(), text);
        if (!*alive) return false;
    }
    if (_more & SignalMore) {
        emit line(text);
        if (!*alive) return false;
    }
    return true;
}

LineStream::Vectors LineStream::vectors() { return vectorsInUse().load(std::memory_order_relaxed); }

LineStream::Vectors LineStream::useVectors(Vectors wanted) {
    const Vectors used = std::min(wanted, widestVectors());
    vectorsInUse().store(used, std::memory_order_relaxed);
    return used;
}

void LineStream::feed(QByteArrayView bytes) {
    if (!isRunning() || bytes.isEmpty()) return;
    if (_idleReset == IdleReset::OnBytes) noteActivity();
    switch (vectors()) {
    case Vectors::Avx2: splitAvx2(bytes); break;
    case Vectors::Sse2: splitSse2(bytes); break;
    }
}

// Flattened so that the AVX2 steps, which need code built for AVX2, are inlined into it.
[[gnu::target("avx2,popcnt,bmi"), gnu::flatten, gnu::optimize("no-tree-slp-vectorize")]] void LineStream::splitAvx2(QByteArrayView bytes) { split<Avx2>(bytes); }
void LineStream::splitSse2(QByteArrayView bytes) { split<Sse2>(bytes); }

// Most small chunks only add to a cut line: they need none of the splitter's set-up. Out of
// line, so that the splitter's own loop is laid out as without it.
[[gnu::noinline]] bool LineStream::addsToCutLine(const char *p, const char *e) {
    if (nextLineEnd<Sse2>(p, e) != e) return false;
    _pending.append(p, e - p);
    return true;
}

template <class V>
inline void LineStream::split(QByteArrayView bytes) {
    const char *p = bytes.data();
    const char *const e = p + bytes.size();
    if (_pendingCr) {
        _pendingCr = false;
        if (*p == '\n') ++p;
    }
    if (!_pending.isEmpty() && addsToCutLine(p, e)) return;
    // Made on the first line only: most small chunks end no line, and this costs atomics.
    Alive alive;
    Held held;
    // The chunk's lines are decoded into this block, taken from the stream on the first line
    // that needs it and given back at the end unless a receiver fed the stream meanwhile.
    QString text;
    bool ownText = false;
    bool blocksTried = false;
    while (p < e) {
        if constexpr (V::blocks) {
            if (!blocksTried && _pending.isEmpty()) {
                blocksTried = true;
                if (e - p >= 2 * 64) {
                    if (!ownText) {
                        text = std::move(_text);
                        ownText = true;
                    }
                    if (!alive) alive = _alive;
                    p = splitBlocks<V>(text, p, e, alive, held);
                    if (!p) return;
                    continue;
                }
            }
        }
        const char *q;
        qsizetype units = -1;  // the line's units already in text, or -1: decode it from its bytes
        // Blank lines between events are half of a stream's lines: no scan for them.
        if (*p == '\n' || *p == '\r') {
            q = p;
        } else {
            if (!ownText) {
                text = std::move(_text);
                ownText = true;
            }
            q = _pending.isEmpty() ? wholeLine<V>(text, p, e, units) : nextLineEnd<V>(p, e);
        }
        if (q == e) {
            _pending.append(p, e - p);
            break;
        }
        QByteArrayView lineBytes(p, q - p);
        const bool fromPending = !_pending.isEmpty();
        // Taken out while it is handed on, so that a receiver feeding the stream starts a line
        // of its own rather than continuing this one.
        QByteArray pendingLine;
        if (fromPending) {
            _pending.append(lineBytes);
            pendingLine = std::move(_pending);
            lineBytes = pendingLine;
        }
        if (*q == '\r') {
            if (q + 1 == e) _pendingCr = true;
            else if (q[1] == '\n') ++q;
        }
        p = q + 1;
        if (!alive) alive = _alive;
        if (units >= 0) {
            if (!handOutText(text, units, alive, held)) return;
        } else {
            if (!deliver(text, lineBytes, alive, held)) return;
            if (fromPending && _pending.isEmpty()) {
                pendingLine.resize(0);  // keeps its block for the next cut line
                _pending = std::move(pendingLine);
            }
        }
    }
    if (ownText && _text.isNull()) _text = std::move(text);
}

// Hands out the lines that end in the whole 64-byte blocks from p (a line start, nothing
// pending). The line ends of a window of blocks are found first, in a loop with no branch on
// where they fall, and the lines are handed out after: a short plain line is widened at a fixed
// length without looking for its end again. Returns the start of the first line not handed
// out, or null when a receiver stopped the stream. A receiver that leaves a cut line of its own
// behind sends the rest of the chunk back to the line-by-line loop, which joins them as before.
template <class V>
[[gnu::always_inline]] inline const char *LineStream::splitBlocks(QString &text, const char *p, const char *e, const Alive &alive,
                                                                  Held &held) {
    // A window of blocks stays in the nearest cache while its lines are handed out.
    constexpr int windowBlocks = 16;
    const char *ends[windowBlocks * 64 + 8];
    quint64 crCarry = 0;  // the last block ended on a CR: an LF opening the next is its pair
    const char *start = p;
    for (const char *w = p; e - w >= 64;) {
        const char *const windowEnd = w + 64 * std::min<qsizetype>(windowBlocks, (e - w) / 64);
        int found = 0;
        for (; w < windowEnd; w += 64) {
            __builtin_prefetch(w + 1024);  // the hardware alone falls behind on a busy machine
            const Block m = V::block(w);
            quint64 bits = (m.lf | m.cr) & ~(m.lf & ((m.cr << 1) | crCarry));
            crCarry = m.cr >> 63;
            // Four places written whatever the count (a place past the last is never read).
            const int count = __builtin_popcountll(bits);
            const char **out = ends + found;
            out[0] = w + V::lowestBit(bits);
            bits &= bits - 1;
            out[1] = w + V::lowestBit(bits);
            bits &= bits - 1;
            out[2] = w + V::lowestBit(bits);
            bits &= bits - 1;
            out[3] = w + V::lowestBit(bits);
            bits &= bits - 1;
            for (out += 4; bits; bits &= bits - 1) *out++ = w + __builtin_ctzll(bits);
            found += count;
        }
        for (const char *const *at = ends, *const *const last = ends + found; at != last; ++at) {
            const char *q = *at;
            const char *const lineStart = start;
            const qsizetype size = q - lineStart;
            if (*q == '\r') {
                if (q + 1 == e) _pendingCr = true;
                else if (q[1] == '\n') ++q;
            }
            start = q + 1;
            bool running;
            if (size == 0) {
                running = handOut(_blank, alive, held);
            } else if (size <= shortLine && e - lineStart >= shortLine) {
                if (!text.isDetached() || text.capacity() < shortLine) [[unlikely]]
                    makeRoom(text, std::max<qsizetype>(text.capacity(), 2 * shortLine));
                char16_t *const o = text.data_ptr().data();
                V::widenShort(o, lineStart);
                // The plain bytes before the first wide character are already in place; a place
                // at or past the line's end means the line is plain.
                const int plain = V::firstHigh(lineStart);
                if (plain >= size) {
                    running = handOutText(text, size, alive, held);
                } else if (char16_t *const end = decodeUtf8(o + plain, lineStart + plain, size - plain)) {
                    running = handOutText(text, end - o, alive, held);
                } else {
                    failUtf8();
                    return nullptr;
                }
            } else {
                running = deliver(text, QByteArrayView(lineStart, size), alive, held);
            }
            if (!running) return nullptr;
            if (!_pending.isEmpty()) [[unlikely]]
                return start;
        }
    }
    return start;
}

// Finds the end of the line starting at p (not blank, nothing pending before it) and decodes
// it into text on the way, reading each byte once: plain blocks are widened as they are
// scanned, and the first block with a non-ASCII byte hands the rest of the line to the
// decoder. Sets units to the line's length in text, or leaves it at -1 when the line is to be
// decoded from its bytes. Returns the line's end, or e when the chunk ends first.
template <class V>
[[gnu::always_inline]] inline const char *LineStream::wholeLine(QString &text, const char *p, const char *e, qsizetype &units) {
    if constexpr (V::width == 0) {
        return nextLineEnd<V>(p, e);
    } else {
        // A receiver that kept the last line shares its block: a new one of the same size.
        if (text.isNull() || !text.isDetached()) [[unlikely]]
            makeRoom(text, text.capacity());
        char16_t *const begin = text.data_ptr().data();
        // Whole blocks are written, so a block needs room past the line's last unit.
        char16_t *const limit = begin + (text.capacity() - V::width);
        char16_t *o = begin;
        const char *s = p;
        // Ask for the bytes a few lines on: on a busy machine the stream's next blocks are
        // often no longer near.
        __builtin_prefetch(p + 512);
        while (e - s >= V::width && o <= limit) {
            const auto [ends, high] = V::scan(s);
            if (ends) {
                const int at = __builtin_ctz(ends);
                if (high & ((1u << at) - 1)) [[unlikely]]
                    return decodeRest(text, p, s, s + at, e, o, units);
                V::widen(o, s);
                units = (o - begin) + at;
                return s + at;
            }
            if (high) [[unlikely]]
                return decodeRest(text, p, s, nextLineEnd<V>(s + V::width, e), e, o, units);
            V::widen(o, s);
            s += V::width;
            o += V::width;
        }
        return decodeRest(text, p, s, nextLineEnd<V>(s, e), e, o, units);
    }
}

// The line [p, q) is widened up to s (all plain so far, so its units match its bytes); the
// decoder takes the rest. A line cut by the chunk's end (q is e) waits for the rest; one that
// does not fit gets a bigger block and is decoded from its start. On invalid bytes units stays
// -1 and the line goes the ordinary way, which ends the stream.
inline const char *LineStream::decodeRest(QString &text, const char *p, const char *s, const char *q, const char *e,
                                          char16_t *o, qsizetype &units) {
    if (q == e) return q;
    if (q - p > text.capacity()) [[unlikely]] {
        makeRoom(text, q - p + 64);
        s = p;
        o = text.data_ptr().data();
    }
    if (char16_t *const end = decodeUtf8(o, s, q - s)) units = end - text.data_ptr().data();
    return q;
}

void LineStream::finish() {
    if (!isRunning()) return;
    if (!_pending.isEmpty()) {
        const Alive alive = _alive;
        const QByteArray last = std::exchange(_pending, {});
        Held held;
        QString text = std::move(_text);
        if (!deliver(text, last, alive, held)) return;
    }
    stop(End::Finished, {});
}

void LineStream::abort() { stop(End::Aborted, QStringLiteral("Aborted")); }

void LineStream::installReader(Held reader, ReadCall call) {
    _reader = std::move(reader);
    _readCall = _reader ? call : nullptr;
}

void LineStream::connectNotify(const QMetaMethod &signal) {
    if (signal == QMetaMethod::fromSignal(&LineStream::line)) _more |= SignalMore;
}

void LineStream::disconnectNotify(const QMetaMethod &) {
    // Asked again after the connection went; a receiver destroyed without this call only
    // leaves the flag set, which costs the signal's check and nothing else.
    if (isSignalConnected(QMetaMethod::fromSignal(&LineStream::line))) _more |= SignalMore;
    else _more &= ~SignalMore;
}

void LineStream::stop(End end, QString errorString) {
    if (!isRunning()) return;
    _end = end;
    *_alive = false;  // the frames delivering lines stop at once
    _errorString = std::move(errorString);
    _watchdog.cancel();
    _pending.clear();
    _pendingCr = false;
    if (QIODevice *device = _device.data()) {
        disconnect(device, nullptr, this, nullptr);
        _device = nullptr;
        auto *reply = qobject_cast<QNetworkReply *>(device);
        // Let the connection go rather than buffer a body nobody reads.
        if (reply && end != End::Finished && end != End::Transport && reply->isRunning()) reply->abort();
    }
    if (_queue) {
        _queue->ended = true;
        wakeQueue(_queue);
    }
    emit finished();
}

void LineStream::setIdleTimeout(microseconds limit, IdleReset reset) {
    _idleLimit = limit;
    _idleReset = reset;
    if (reset == IdleReset::OnLines && limit.count() > 0) _more |= IdleMore;
    else _more &= ~IdleMore;
    _watchdog.cancel();
    if (!isRunning() || limit.count() <= 0) return;
    _lastActivity = Clock::current().now();
    armWatchdog(limit);
}

void LineStream::noteActivity() {
    if (_idleLimit.count() > 0) _lastActivity = Clock::current().now();
}

void LineStream::armWatchdog(microseconds delay) {
    std::weak_ptr<bool> alive = _alive;
    // One timer per idle period: activity only moves _lastActivity, and the timer re-arms
    // itself for the rest when it finds the stream was busy meanwhile.
    _watchdog = Clock::current().singleShot(delay, [this, alive] {
        if (auto a = alive.lock(); a && *a) watchdogFired();
    });
}

void LineStream::watchdogFired() {
    if (!isRunning() || _idleLimit.count() <= 0) return;
    if (_paused) {
        noteActivity();
        armWatchdog(_idleLimit);
        return;
    }
    const microseconds quiet(Clock::current().now().micros() - _lastActivity.micros());
    if (quiet >= _idleLimit) {
        stop(End::Idle, QStringLiteral("No data for %1 s").arg(double(_idleLimit.count()) / 1e6));
        return;
    }
    armWatchdog(_idleLimit - quiet);
}

QCoro::AsyncGenerator<QString> LineStream::lines() {
    if (!_queue) {
        _queue = std::make_shared<Queue>();
        _queue->ended = !isRunning();
        _more |= QueueMore;
    }
    return drain(_queue);
}

QCoro::AsyncGenerator<QString> LineStream::drain(std::shared_ptr<Queue> queue) {
    for (;;) {
        while (!queue->lines.empty()) {
            QString text = std::move(queue->lines.front());
            queue->lines.pop_front();
            co_yield text;
        }
        if (queue->ended) co_return;
        // Named, not a braced temporary: g++ 12 destroys an awaited aggregate temporary's
        // members twice, which would drop a reference to the queue on every wait.
        QueueAwaiter wait{queue, &queue->waiter, [q = queue.get()] { return !q->lines.empty() || q->ended; }, {}};
        co_await wait;
    }
}

// Resumes the waiting generator from the event loop, never inside feed(): the consumer's
// code must not run in the middle of the splitting loop.
void LineStream::wakeQueue(const std::shared_ptr<Queue> &queue) {
    if (!queue->waiter || queue->wakePosted) return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::exchange(queue->waiter, {}).resume();
        return;
    }
    queue->wakePosted = true;
    std::weak_ptr<Queue> weak = queue;
    QMetaObject::invokeMethod(app, [weak] {
        auto q = weak.lock();
        if (!q) return;
        q->wakePosted = false;
        if (auto h = std::exchange(q->waiter, {})) h.resume();
    }, Qt::QueuedConnection);
}

} // namespace qh::platform::net
