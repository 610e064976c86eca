#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/storage/storage_metadata.h"
#include "platform/cloud/storage/storage_reference.h"

class QFile;
class QSaveFile;
class QCryptographicHash;
class QNetworkReply;

namespace qh::platform::cloud {

class CloudStorage;

// One upload, written in chunks from the event loop so that progress, pause and cancel are
// observable. The task keeps itself alive until it ends; callers may drop it.
class UploadTask : public QObject, public std::enable_shared_from_this<UploadTask> {
    Q_OBJECT
public:
    enum class State { Running, Paused, Success, Canceled, Error };

    struct Source {
        QByteArray bytes;
        QString localPath;  // used when set
    };

    static std::shared_ptr<UploadTask> start(CloudStorage *storage, StorageReference ref, Source source,
                                             SettableMetadata metadata);
    ~UploadTask() override;

    State state() const { return _state; }
    // "running", "paused", "success", "canceled" or "error".
    QString stateName() const { return nameOf(_state); }
    static QString nameOf(State state);
    bool isFinished() const { return _state == State::Success || _state == State::Canceled || _state == State::Error; }

    qint64 bytesTransferred() const { return _transferred; }
    qint64 totalBytes() const { return _total; }
    const StorageReference &ref() const { return _ref; }
    const std::optional<StorageMetadata> &metadata() const { return _metadata; }
    const std::optional<CloudException> &error() const { return _error; }

    // Each gives false when the task is not in a state that allows it.
    bool pause();
    bool resume();
    bool cancel();

    // The stored object's metadata; throws the task's CloudException ("canceled" when cancelled).
    QCoro::Task<StorageMetadata> result();

signals:
    void progress(qint64 bytesTransferred, qint64 totalBytes);
    void stateChanged(qh::platform::cloud::UploadTask::State state);
    void finished();

private:
    UploadTask(CloudStorage *storage, StorageReference ref, Source source, SettableMetadata metadata);
    void schedule();
    void step();
    void open();
    void finish(State state);
    void fail(const CloudException &error);
    // To a server elsewhere: the whole object in one request; pause drops the request and
    // resume sends it again from the start.
    QCoro::Task<> sendRemote();

    QPointer<QNetworkReply> _reply;
    bool _sending = false;

    QPointer<CloudStorage> _storage;
    StorageReference _ref;
    Source _source;
    SettableMetadata _settable;
    State _state = State::Running;
    bool _scheduled = false;
    bool _opened = false;
    qint64 _transferred = 0;
    qint64 _total = 0;
    std::unique_ptr<QFile> _input;
    std::unique_ptr<QSaveFile> _output;
    std::unique_ptr<QCryptographicHash> _md5;
    std::optional<StorageMetadata> _metadata;
    std::optional<CloudException> _error;
    std::shared_ptr<UploadTask> _keepAlive;
};

} // namespace qh::platform::cloud
