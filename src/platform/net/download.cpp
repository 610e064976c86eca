#include "platform/net/download.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include "platform/net/reply_io.h"
#include "platform/net/signal_latch.h"
#include "platform/net/stream_reply.h"

namespace qh::platform::net {

namespace {
constexpr qint64 kErrorBodyLimit = 64 * 1024;
// Caps what the access manager buffers when the disk is slower than the network.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;

QString receiveTimeoutMessage(std::chrono::microseconds limit) {
    return QStringLiteral("No data for %1 ms").arg(limit.count() / 1000);
}

// Whether the body that arrived is all of it: its declared length, its closing chunk as a reader
// that checks for it saw it, or a reply over TLS or HTTP/2, whose readers fail a body cut short
// (and whose length, when Qt unpacked a compressed body, is not the bytes written). A body that
// merely stopped, which Qt's plain-HTTP reader now and then reports as finished, is not.
bool arrivedWhole(const QNetworkReply &reply, qint64 bytes) {
    if (bodyKnownWhole(reply, bytes)) return true;
    return reply.isFinished() && reply.error() == QNetworkReply::NoError &&
           (reply.attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool() ||
            reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
}
} // namespace

QCoro::Task<Response> download(Request req, QString filePath, DownloadOptions options) {
    if (isCancelled(req.cancel)) co_return reply_io::cancelledBeforeSend();
    // A server on this computer is read by the loopback reader, which sees a chunked body's end.
    req.loopbackSocket = true;
    ReplyPtr reply(reply_io::send(req));
    reply->setReadBufferSize(kReadBuffer);
    ReplyGuard guard(reply.get(), req.cancel);
    // The whole-transfer limit sits on a second guard so that the phase limits can re-arm.
    ReplyGuard overall(reply.get(), nullptr);
    overall.arm(req.timeout);
    guard.arm(options.connectTimeout);

    struct Sink {
        std::unique_ptr<QSaveFile> file;
        QByteArray errorBody;
        bool headSeen = false;
        bool success = false;
        qint64 received = 0;
        qint64 total = -1;
        QString ioError;
    };
    auto sink = std::make_shared<Sink>();
    QNetworkReply *r = reply.get();

    auto onHead = [sink, r, &guard, &options, &filePath] {
        if (sink->headSeen || !reply_io::headReady(*r)) return;
        sink->headSeen = true;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        sink->success = status >= 200 && status < 300;
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        sink->total = length.isValid() ? length.toLongLong() : -1;
        guard.arm(options.receiveTimeout, ErrorKind::Timeout, receiveTimeoutMessage(options.receiveTimeout));
        if (!sink->success) return;
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        sink->file = std::make_unique<QSaveFile>(filePath);
        if (!sink->file->open(QIODevice::WriteOnly)) {
            sink->ioError = sink->file->errorString();
            guard.abortFor(ErrorKind::Io, sink->ioError);
        }
    };
    auto onData = [sink, r, &guard, &options, onHead] {
        onHead();
        if (!sink->headSeen) return;
        guard.arm(options.receiveTimeout, ErrorKind::Timeout, receiveTimeoutMessage(options.receiveTimeout));
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty()) return;
        if (!sink->success) {
            sink->errorBody.append(chunk.left(kErrorBodyLimit - sink->errorBody.size()));
            return;
        }
        if (!sink->file || sink->file->write(chunk) != chunk.size()) {
            if (sink->ioError.isEmpty()) sink->ioError = sink->file ? sink->file->errorString() : QStringLiteral("not open");
            guard.abortFor(ErrorKind::Io, sink->ioError);
            return;
        }
        sink->received += chunk.size();
        if (options.progress) options.progress(sink->received, sink->total);
    };
    // The handlers see this frame's locals: their context dies before those do.
    auto context = std::make_unique<QObject>();
    QObject::connect(r, &QNetworkReply::metaDataChanged, context.get(), onHead);
    QObject::connect(r, &QIODevice::readyRead, context.get(), onData);

    if (!r->isFinished()) {
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(r, &QNetworkReply::finished, r, [latch] { latch->fire(); });
        co_await SignalLatch::wait(latch);
    }
    // The last bytes may come with finished() rather than their own readyRead.
    if (r->bytesAvailable() > 0) onData();
    context.reset();
    guard.disarm();

    Response response = reply_io::headOf(*r, guard.reason() != ErrorKind::None ? &guard : &overall);
    if (!sink->ioError.isEmpty()) {
        response.error = ErrorKind::Io;
        response.errorString = sink->ioError;
    }
    if (!sink->success) response.body = sink->errorBody;
    if (sink->file && response.ok() && sink->success && !arrivedWhole(*r, sink->received)) {
        response.error = ErrorKind::Connection;
        response.errorString = QStringLiteral("The download's end could not be confirmed");
    }
    if (sink->file) {
        if (response.ok() && sink->success) {
            if (!sink->file->commit()) {
                response.error = ErrorKind::Io;
                response.errorString = sink->file->errorString();
            }
        } else {
            sink->file->cancelWriting();
            sink->file->commit();  // drops the temporary file
        }
    }
    co_return response;
}

} // namespace qh::platform::net
