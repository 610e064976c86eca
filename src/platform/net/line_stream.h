#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoroasyncgenerator.h>
#include <type_traits>
#include "platform/time/clock.h"

class QIODevice;

namespace qh::platform::net {

// Splits a byte stream into text lines. A line ends at LF, CR LF or CR, wherever the chunks
// are cut (a CR closing one chunk and an LF opening the next are one line end). Each line is
// decoded as strict UTF-8: invalid bytes end the stream with InvalidUtf8. At the end of the
// input a final unterminated line is delivered too; after a failure it is dropped.
//
// Input comes from feed()/finish(), or from a device given to attach() (a QNetworkReply, a
// socket, a process, a buffer). Lines go out through the line() signal and through lines(),
// an async generator; finished() tells once that the stream ended, end() says why.
class LineStream : public QObject {
    Q_OBJECT
public:
    enum class End {
        Running,      // not ended yet
        Finished,     // the input ended normally
        Idle,         // the idle watchdog fired
        InvalidUtf8,  // a line was not valid UTF-8
        Aborted,      // abort() was called
        Transport,    // the device failed (a network error, a reset)
    };
    // What restarts the idle watchdog: any bytes, any line, or only markLive() (a reader that
    // knows which lines are real events, so keep-alive comments do not count).
    enum class IdleReset { OnBytes, OnLines, OnMark };

    // The vector instructions that find line ends and widen plain text: the widest this
    // processor has, chosen once for the process. useVectors() narrows it (tests run every
    // path on the same inputs) and returns what is in use, never more than the processor has.
    enum class Vectors { Sse2, Avx2 };  // narrowest first
    static Vectors vectors();
    static Vectors useVectors(Vectors wanted);

    explicit LineStream(QObject *parent = nullptr);
    ~LineStream() override;

    // Reads from device until it ends (a QNetworkReply: finished(); another sequential device:
    // readChannelFinished(); a random-access one: its end). Does not take ownership; reading
    // starts from the event loop, so connect to the signals right after this call. Error ends
    // abort a QNetworkReply so its connection is let go.
    void attach(QIODevice *device);

    // Push input by hand (tests, benchmarks, bodies read elsewhere).
    void feed(QByteArrayView bytes);
    // The input ended: delivers a pending unterminated line, then ends with Finished.
    void finish();
    // Ends with Aborted (aborting an attached network reply). Nothing is delivered after it.
    void abort();

    // Ends the stream with Idle when nothing arrives for limit (on the platform Clock); zero
    // turns the watchdog off. Counts from this call, then from each restart.
    void setIdleTimeout(std::chrono::microseconds limit, IdleReset reset = IdleReset::OnBytes);
    // Restarts the idle watchdog (under IdleReset::OnMark, the only thing that does).
    void markLive() { noteActivity(); }

    // Stops reading the attached device while the reader has no room for more lines (lines
    // already read still come); the device's own buffer, and then its peer, wait. A pause is
    // not silence: the idle watchdog counts from the resume.
    void pause() { _paused = true; }
    void resume();
    bool isPaused() const { return _paused; }

    // The cheapest way to read: called with every line, before the line() signal. The text is
    // the stream's own reused buffer: a reader that keeps it makes a copy (the buffer then
    // moves on), one that only parses it costs no allocation. The reader may abort() or
    // delete the stream.
    // Any callable taking the text; it is called straight, without std::function's extra hop.
    using LineReader = std::function<void(const QString &text)>;
    template <class F>
    void setLineReader(F &&reader) {
        using Fn = std::decay_t<F>;
        if constexpr (std::is_same_v<Fn, LineReader>) {
            if (!reader) return setLineReader(nullptr);
        }
        installReader(std::make_shared<Fn>(std::forward<F>(reader)),
                      [](void *f, const QString &text) { (*static_cast<Fn *>(f))(text); });
    }
    void setLineReader(std::nullptr_t) { installReader(nullptr, nullptr); }

    // Every line from now on, ending when the stream ends (check end() afterwards). Ask for it
    // before the first line arrives. One generator per stream.
    QCoro::AsyncGenerator<QString> lines();

    End end() const { return _end; }
    bool isRunning() const { return _end == End::Running; }
    bool hasError() const { return _end != End::Running && _end != End::Finished; }
    QString errorString() const { return _errorString; }
    // Lines delivered so far (1-based number of the last one).
    qint64 lineCount() const { return _lineCount; }

signals:
    void line(const QString &text);
    void finished();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    struct Queue;
    static QCoro::AsyncGenerator<QString> drain(std::shared_ptr<Queue> queue);
    static void wakeQueue(const std::shared_ptr<Queue> &queue);
    bool readAvailable();
    template <class V> void split(QByteArrayView bytes);
    void splitSse2(QByteArrayView bytes);
    void splitAvx2(QByteArrayView bytes);
    bool addsToCutLine(const char *p, const char *e);
    template <class V> const char *splitBlocks(QString &text, const char *p, const char *e, const std::shared_ptr<bool> &alive,
                                               std::shared_ptr<void> &held);
    template <class V> const char *wholeLine(QString &text, const char *p, const char *e, qsizetype &units);
    static const char *decodeRest(QString &text, const char *p, const char *s, const char *q, const char *e,
                                  char16_t *o, qsizetype &units);
    void pump();
    static bool hasEnded(QIODevice *device);
    void deviceFinished();
    // True while the stream lives and runs; the frames delivering lines share it, since a
    // receiver may delete the stream.
    using Alive = std::shared_ptr<bool>;
    // The reader, kept alive by the frames calling it (a reader may replace itself or delete
    // the stream); the caller's frame owns it so that a run of lines shares one reference.
    using Held = std::shared_ptr<void>;
    using ReadCall = void (*)(void *reader, const QString &text);
    void installReader(Held reader, ReadCall call);
    // False when the stream stopped; *alive turns false when a receiver stopped or deleted it.
    // text is the caller's: a chunk's lines are decoded into one block that its frame owns, so a
    // receiver that deletes or feeds the stream does not pull the text from under another.
    bool deliver(QString &text, QByteArrayView bytes, const Alive &alive, Held &held);
    bool handOutText(QString &text, qsizetype size, const Alive &alive, Held &held);
    static void makeRoom(QString &text, qsizetype need);
    void failUtf8();
    // Counts the line and gives it to the generator, the reader and the signal; false when the
    // stream stopped or went (a receiver aborted or deleted it).
    bool handOut(const QString &text, const Alive &alive, Held &held);
    bool handOutMore(const QString &text, const Alive &alive, Held &held);
    void stop(End end, QString errorString);
    void noteActivity();
    void armWatchdog(std::chrono::microseconds delay);
    void watchdogFired();

    End _end = End::Running;
    QString _errorString;
    QByteArray _pending;      // bytes of the line not yet ended
    bool _pendingCr = false;  // the last byte seen was a CR
    qint64 _lineCount = 0;
    QString _text;            // the block lines are decoded into, reused while nobody keeps it
    const QString _blank = QString(QLatin1StringView(""));  // empty, not null
    Held _reader;
    ReadCall _readCall = nullptr;
    // What a line needs besides the reader, checked once per line: nothing, most of the time.
    enum More : quint8 { QueueMore = 1, IdleMore = 2, SignalMore = 4 };
    quint8 _more = 0;
    QPointer<QIODevice> _device;
    std::shared_ptr<Queue> _queue;
    bool _paused = false;
    std::chrono::microseconds _idleLimit{0};
    IdleReset _idleReset = IdleReset::OnBytes;
    Timestamp _lastActivity;
    TimerHandle _watchdog;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

QString toString(LineStream::End end);

} // namespace qh::platform::net
