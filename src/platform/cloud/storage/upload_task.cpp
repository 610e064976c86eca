/*
 * Uploads one object to the local storage folder or to a remote server and reports progress and
 * outcome through signals. start() queues the first step on the event loop. Locally, each step()
 * copies one chunk and queues the next; remotely, it launches sendRemote(), which sends the whole
 * body. Both routes end in finish(), which releases files and announces the result. Handlers and
 * callers may pause or cancel in between, so _state is read again after a local chunk's progress
 * signal and after the remote waits.
 */
#include "platform/cloud/storage/upload_task.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <qcoronetworkreply.h>
#include <qcorosignal.h>

#include "platform/cloud/storage/cloud_storage.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/remote_call.h"
#include "platform/json_fields.h"
#include "platform/net/network.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud {

namespace {
// Bounds the work done in one turn of the event loop: 600 KiB of bytes take three steps of 256,
// 256 and 88 KiB.
constexpr qint64 kChunkBytes = 256 * 1024;

CloudException storageError(const QString &code, const QString &message) {
    return CloudException(CloudService::Storage, code, message);
}
} // namespace

std::shared_ptr<UploadTask> UploadTask::start(CloudStorage *storage, StorageReference ref, Source source,
                                              SettableMetadata metadata) {
    std::shared_ptr<UploadTask> task(new UploadTask(storage, std::move(ref), std::move(source), std::move(metadata)));
    // The task holds itself, so an upload goes on when the caller drops the returned pointer;
    // finish() breaks the cycle. schedule() has to come after the shared pointer exists, because
    // it uses weak_from_this().
    task->_keepAlive = task;
    task->schedule();
    return task;
}

UploadTask::UploadTask(CloudStorage *storage, StorageReference ref, Source source, SettableMetadata metadata)
    : _storage(storage), _ref(std::move(ref)), _source(std::move(source)), _settable(std::move(metadata)) {
    // A first estimate for files, whose size may change before they are read; step() corrects it.
    _total = _source.localPath.isEmpty() ? _source.bytes.size() : QFileInfo(_source.localPath).size();
}

UploadTask::~UploadTask() = default;

QString UploadTask::nameOf(State state) {
    switch (state) {
    case State::Running: return QStringLiteral("running");
    case State::Paused: return QStringLiteral("paused");
    case State::Success: return QStringLiteral("success");
    case State::Canceled: return QStringLiteral("canceled");
    case State::Error: return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

// At most one step is queued at a time. Without _scheduled, a pause and resume before the queued
// step ran would leave two chains of steps.
void UploadTask::schedule() {
    if (_scheduled || _state != State::Running) return;
    _scheduled = true;
    std::weak_ptr<UploadTask> weak = weak_from_this();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
        if (auto task = weak.lock()) {
            // Cleared before the step runs, or the step could not queue its successor.
            task->_scheduled = false;
            task->step();
        }
    }, Qt::QueuedConnection);
}

// Prepares a local upload on its first step. The checks that can refuse it come before the output
// file is created, and failures are thrown for step() to turn into the error state.
void UploadTask::open() {
    if (!_storage) throw storageError(QStringLiteral("app-deleted"), QStringLiteral("The storage service is closed."));
    if (_ref.isRoot())
        throw storageError(QStringLiteral("invalid-root-operation"), QStringLiteral("Cannot upload to the root of the bucket."));
    if (auto code = _storage->takeFailure(CloudStorage::Operation::Put))
        throw storageError(*code, QStringLiteral("The upload failed."));
    if (!_source.localPath.isEmpty()) {
        _input = std::make_unique<QFile>(_source.localPath);
        if (!QFileInfo(_source.localPath).isFile() || !_input->open(QIODevice::ReadOnly))
            throw storageError(codes::InvalidArgument, QStringLiteral("The file to upload cannot be read."));
    }
    // A QSaveFile writes to a temporary file until commit(), so an existing object keeps its
    // content if this upload fails or is cancelled.
    _output = std::make_unique<QSaveFile>(_storage->objectFile(_ref.bucket(), _ref.fullPath()));
    // The save file's mode is the one the rename keeps.
    if (!_output->open(QIODevice::WriteOnly) || !_output->setPermissions(os::OwnerOnly::kFile))
        throw storageError(codes::Unknown, QStringLiteral("The object cannot be written."));
    _md5 = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
    _opened = true;
}

void UploadTask::step() {
    if (_state != State::Running) return;
    if (_storage && _storage->isRemote()) {
        if (!_sending) {
            // Marks the send as running, so another step meanwhile does not start a second one.
            _sending = true;
            fireAndForget(sendRemote(), QStringLiteral("[storage] upload"));
        }
        return;
    }
    try {
        if (!_opened) open();
        QByteArray chunk;
        bool done = false;
        if (_input) {
            chunk = _input->read(kChunkBytes);
            done = chunk.size() < kChunkBytes || _input->atEnd();
        } else {
            // _transferred doubles as the read offset, so a paused upload continues where it
            // stopped. Empty data gives an empty chunk with done true, and a zero-byte object is
            // stored without a progress signal.
            chunk = _source.bytes.mid(_transferred, kChunkBytes);
            done = _transferred + chunk.size() >= _source.bytes.size();
        }
        if (!chunk.isEmpty()) {
            if (_output->write(chunk) != chunk.size())
                throw storageError(codes::Unknown, QStringLiteral("The object cannot be written."));
            _md5->addData(chunk);
            _transferred += chunk.size();
            // A file that grew since it was measured raises the total, so progress does not pass
            // 100 percent.
            if (_transferred > _total) _total = _transferred;
            emit progress(_transferred, _total);
            // After a cancel, finish() has already released _output, so going on would use a null
            // pointer. If a pause came on the last chunk, the step after resume() reads nothing,
            // finds done true and commits.
            if (_state != State::Running) return;  // paused or cancelled by a progress handler
        }
        if (!done) {
            schedule();
            return;
        }
        // Covers a file that shrank: the total becomes what was really copied.
        _total = _transferred;
        if (!_storage) throw storageError(QStringLiteral("app-deleted"), QStringLiteral("The storage service is closed."));
        // The file is put in place before the index is told, so a failed commit leaves no record
        // of an object that was not written.
        if (!_output->commit()) throw storageError(codes::Unknown, QStringLiteral("The object cannot be written."));
        _metadata = _storage->recordObject(_ref.bucket(), _ref.fullPath(), _transferred,
                                           QString::fromLatin1(_md5->result().toBase64()), _settable);
        finish(State::Success);
    } catch (const CloudException &e) {
        fail(e);
    } catch (const std::exception &e) {
        fail(storageError(codes::Unknown, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> UploadTask::sendRemote() {
    // Keeps the task alive across the waits; a cancel during one releases _keepAlive while this
    // coroutine is still suspended.
    auto self = shared_from_this();
    try {
        if (!_storage) throw storageError(QStringLiteral("app-deleted"), QStringLiteral("The storage service is closed."));
        if (_ref.isRoot())
            throw storageError(QStringLiteral("invalid-root-operation"), QStringLiteral("Cannot upload to the root of the bucket."));
        if (auto code = _storage->takeFailure(CloudStorage::Operation::Put))
            throw storageError(*code, QStringLiteral("The upload failed."));
        // The whole file is loaded once and kept in _source.bytes, so a non-empty file is not read
        // again when resume() sends a second time.
        if (!_source.localPath.isEmpty() && _source.bytes.isEmpty()) {
            QFile input(_source.localPath);
            if (!QFileInfo(_source.localPath).isFile() || !input.open(QIODevice::ReadOnly))
                throw storageError(codes::InvalidArgument, QStringLiteral("The file to upload cannot be read."));
            _source.bytes = input.readAll();
            _total = _source.bytes.size();
        }
        QUrlQuery query;
        // Encoded by hand so that characters with a meaning in queries survive: "a+b&c.png"
        // travels as a%2Bb%26c.png.
        query.addQueryItem(QStringLiteral("bucket"), QString::fromUtf8(QUrl::toPercentEncoding(_ref.bucket())));
        query.addQueryItem(QStringLiteral("path"), QString::fromUtf8(QUrl::toPercentEncoding(_ref.fullPath())));
        query.addQueryItem(QStringLiteral("metadata"),
                           QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(dumpJson(_settable.toJson())))));
        net::Request prepared = co_await _storage->remoteRequest("PUT", QStringLiteral("/cloud/v1/storage/objects"), query);
        // Paused or cancelled while the request was being prepared, so nothing is sent yet.
        if (_state != State::Running) {
            _sending = false;
            co_return;
        }
        QNetworkRequest request(prepared.url);
        for (const auto &[name, value] : prepared.headers) request.setRawHeader(name, value);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        // A remote send starts over from the first byte after a pause, unlike a local copy.
        _transferred = 0;
        QNetworkReply *reply = net::Network::manager().put(request, _source.bytes);
        _reply = reply;
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            // Reports that do not move forward are dropped, so progress handlers see rising values
            // within one send.
            if (_state != State::Running || sent <= _transferred) return;
            _transferred = sent;
            emit progress(_transferred, _total);
        });
        co_await qCoro(reply).waitForFinished();
        reply->deleteLater();
        _sending = false;
        // Paused or cancelled meanwhile: that call aborted the reply, and resume sends again.
        if (_state != State::Running) co_return;
        net::Response response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
        // An HTTP error such as 404 also sets reply->error(), so a transport error is recorded
        // just when no status arrived at all.
        if (reply->error() != QNetworkReply::NoError && response.status == 0)
            response.error = reply->error() == QNetworkReply::SslHandshakeFailedError ? net::ErrorKind::Tls
                                                                                      : net::ErrorKind::Connection;
        if (!response.isSuccess()) throw RemoteCall::errorOf(CloudService::Storage, response);
        _metadata = StorageMetadata::fromJson(parseJson(response.body));
        // The reply's own signals may stop short of the end; this makes the last progress report
        // equal the total.
        if (_transferred != _total) {
            _transferred = _total;
            emit progress(_transferred, _total);
        }
        finish(State::Success);
    } catch (const CloudException &e) {
        _sending = false;
        // A task cancelled during the wait already has its error and final signals, so a late
        // failure is ignored.
        if (!isFinished()) fail(e);
    }
}

// The state is set before the signals so that handlers see the final one. Moving _keepAlive into a
// local keeps the task from being destroyed by its own cleanup while signals are still going out.
void UploadTask::finish(State state) {
    _state = state;
    _output.reset();  // an uncommitted save file leaves nothing behind
    _input.reset();
    _source.bytes.clear();
    auto hold = std::move(_keepAlive);  // released when this returns
    emit stateChanged(state);
    emit finished();
}

void UploadTask::fail(const CloudException &error) {
    // Stored first, because waiters in result() read it once finished() is emitted.
    _error = error;
    finish(State::Error);
}

// The state changes before the abort so that sendRemote() finds Paused and leaves quietly instead
// of reporting a network error. A local upload keeps its files open, and a step already queued
// returns at once.
bool UploadTask::pause() {
    if (_state != State::Running) return false;
    _state = State::Paused;
    if (_reply) _reply->abort();
    emit stateChanged(_state);
    return true;
}

bool UploadTask::resume() {
    if (_state != State::Paused) return false;
    _state = State::Running;
    emit stateChanged(_state);
    schedule();
    return true;
}

// Works from Running and Paused, and returns false once the task has ended, so the final signals
// are not repeated.
bool UploadTask::cancel() {
    if (_state != State::Running && _state != State::Paused) return false;
    // Storage spells it "canceled", unlike the database's "cancelled".
    _error = storageError(QStringLiteral("canceled"), QStringLiteral("The upload was canceled."));
    if (_reply) _reply->abort();
    finish(State::Canceled);
    return true;
}

// May be awaited by several callers, before or after the end. The check comes first because
// finished() is emitted once, and waiting for it on an ended task would never return.
QCoro::Task<StorageMetadata> UploadTask::result() {
    auto self = shared_from_this();
    if (!isFinished()) co_await qCoro(this, &UploadTask::finished);
    if (_state == State::Success && _metadata) {
        StorageMetadata metadata = *_metadata;  // every waiter gets it: QCoro moves what it is given
        co_return metadata;
    }
    throw _error.value_or(storageError(codes::Unknown, QStringLiteral("The upload failed.")));
}

} // namespace qh::platform::cloud
