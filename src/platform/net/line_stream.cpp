#include "platform/net/line_stream.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaMethod>
#include <QNetworkReply>
#include <coroutine>
#include <cstring>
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

LineStream::LineStream(QObject *parent)
    : QObject(parent),
      // Stateless: every line is decoded on its own, a cut sequence at its end is an error.
      // An initial byte-order mark is kept as U+FEFF rather than dropped in silence.
      _decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom),
      _latin1(QStringConverter::Latin1, QStringConverter::Flag::Stateless) {}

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
    // so that the caller can connect first.
    QMetaObject::invokeMethod(this, &LineStream::pump, Qt::QueuedConnection);
}

bool LineStream::readAvailable() {
    QPointer<LineStream> self(this);
    while (isRunning() && _device && _device->bytesAvailable() > 0) {
        const QByteArray chunk = _device->read(_device->bytesAvailable());
        if (chunk.isEmpty()) break;
        feed(chunk);
        if (!self) return false;
    }
    return isRunning() && _device;
}

void LineStream::pump() {
    if (!readAvailable()) return;
    auto *reply = qobject_cast<QNetworkReply *>(_device.data());
    const bool ended = reply ? reply->isFinished() : (!_device->isSequential() && _device->atEnd());
    if (ended) deviceFinished();
}

void LineStream::deviceFinished() {
    if (!readAvailable()) return;
    if (auto *reply = qobject_cast<QNetworkReply *>(_device.data()); reply && errorKindOf(*reply) != ErrorKind::None) {
        stop(End::Transport, reply->errorString());
        return;
    }
    finish();
}

void LineStream::feed(QByteArrayView bytes) {
    if (!isRunning() || bytes.isEmpty()) return;
    if (_idleReset == IdleReset::OnBytes) noteActivity();
    const char *p = bytes.data();
    const char *const e = p + bytes.size();
    if (_pendingCr) {
        _pendingCr = false;
        if (*p == '\n') ++p;
    }
    // Made on the first line only: most small chunks end no line, and this costs atomics.
    std::optional<QPointer<LineStream>> self;
    // Next LF and next CR at or after p; e when there is none. Each is searched once per pass.
    const char *nextLf = nullptr;
    const char *nextCr = nullptr;
    while (p < e) {
        if (!nextLf || nextLf < p) {
            nextLf = static_cast<const char *>(std::memchr(p, '\n', e - p));
            if (!nextLf) nextLf = e;
        }
        if (!nextCr || nextCr < p) {
            nextCr = static_cast<const char *>(std::memchr(p, '\r', e - p));
            if (!nextCr) nextCr = e;
        }
        const char *q = std::min(nextLf, nextCr);
        if (q == e) {
            _pending.append(p, e - p);
            break;
        }
        QByteArrayView lineBytes(p, q - p);
        if (!_pending.isEmpty()) {
            _pending.append(lineBytes);
            lineBytes = _pending;
        }
        if (*q == '\r') {
            if (q + 1 == e) _pendingCr = true;
            else if (q[1] == '\n') ++q;
        }
        p = q + 1;
        const bool fromPending = !_pending.isEmpty();
        if (!self) self.emplace(this);
        if (!deliver(lineBytes, *self) || self->isNull() || !isRunning()) return;
        if (fromPending) _pending.resize(0);
    }
}

void LineStream::finish() {
    if (!isRunning()) return;
    if (!_pending.isEmpty()) {
        QPointer<LineStream> self(this);
        const QByteArray last = std::exchange(_pending, {});
        if (!deliver(last, self) || !self || !isRunning()) return;
    }
    stop(End::Finished, {});
}

void LineStream::abort() { stop(End::Aborted, QStringLiteral("Aborted")); }

namespace {

bool isAscii(QByteArrayView bytes) {
    const char *p = bytes.data();
    const char *const e = p + bytes.size();
    for (; e - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; p < e; ++p)
        if (static_cast<unsigned char>(*p) & 0x80) return false;
    return true;
}

} // namespace

bool LineStream::deliver(QByteArrayView bytes, const QPointer<LineStream> &self) {
    // Most lines of an event stream are blank or plain ASCII: those skip the UTF-8 decoder and
    // its allocation sized for the worst case. Anything else is decoded strictly. Text goes
    // into _text, whose block is reused for the next line unless a receiver kept a copy.
    if (isAscii(bytes)) {
        // A block still held by a receiver goes its own way; ours grows only for a longer line.
        // Empty lines are empty strings, never null ones.
        static const QString empty = QString::fromLatin1(QByteArrayView(""));
        const bool reuse = !_text.isNull() && _text.isDetached();
        if (reuse) _text.resize(bytes.size());
        else if (bytes.isEmpty()) _text = empty;
        else _text = QString(bytes.size(), Qt::Uninitialized);
        // Qt's own widening loop (vectorised), without the allocation of fromLatin1().
        if (!bytes.isEmpty()) _latin1.appendToBuffer(_text.data(), bytes);
    } else {
        _text = _decoder.decode(bytes);
        if (_decoder.hasError()) {
            _decoder.resetState();
            _text = QString();
            stop(End::InvalidUtf8, QStringLiteral("Invalid UTF-8 in line %1").arg(_lineCount + 1));
            return false;
        }
    }
    ++_lineCount;
    if (_idleReset == IdleReset::OnLines) noteActivity();
    if (_queue) {
        _queue->lines.push_back(_text);
        wakeQueue(_queue);
    }
    // Last: a receiver may abort or delete the stream. Both are handed a copy (a reference
    // count), so one that deletes the stream does not pull the text from under the other.
    if (!_reader && !_lineConnected) return true;
    const QString text = _text;
    if (_reader) {
        const std::shared_ptr<const LineReader> reader = _reader;
        (*reader)(text);
        if (!self || !isRunning()) return false;
    }
    if (_lineConnected) emit line(text);
    return true;
}

void LineStream::setLineReader(LineReader reader) {
    _reader = reader ? std::make_shared<const LineReader>(std::move(reader)) : nullptr;
}

void LineStream::connectNotify(const QMetaMethod &signal) {
    if (signal == QMetaMethod::fromSignal(&LineStream::line)) _lineConnected = true;
}

void LineStream::disconnectNotify(const QMetaMethod &) {
    // Asked again after the connection went; a receiver destroyed without this call only
    // leaves the flag set, which costs the signal's check and nothing else.
    _lineConnected = isSignalConnected(QMetaMethod::fromSignal(&LineStream::line));
}

void LineStream::stop(End end, QString errorString) {
    if (!isRunning()) return;
    _end = end;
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
