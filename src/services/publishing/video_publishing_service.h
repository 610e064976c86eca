#pragma once
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh {

// Puts a finished loop on the product's own video feed (the file and its thumbnail in storage,
// the "videos" document, the recommendation embedding) and takes it down again. Keeps no state
// between calls; every upload goes through the storage ledger.
class VideoPublishingService {
public:
    // A failure of the service; its text is "Exception: " and the message, so levels nest.
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString &message);
        QString message() const { return _message; }
    private:
        QString _message;
    };

    // The product server's embedding calls: without a bound a stalled server keeps the
    // publish busy for ever.
    static constexpr std::chrono::seconds EmbeddingTimeout{60};

    VideoPublishingService() = default;

    // The loop id; throws Error with one of three texts the screens show (see publishMessage).
    QCoro::Task<QString> publishLoop(QString description, QString sceneText, std::optional<QString> thumbnailFile,
                                     QString videoFile);
    // Download URL of the stored video; StorageFullException passes through, else Error.
    QCoro::Task<QString> uploadVideoToStorage(QString videoFile);
    // Token-less public URL of the stored thumbnail; StorageFullException passes through, else Error.
    QCoro::Task<QString> uploadThumbnailToStorage(QString imageFile);
    QCoro::Task<QString> createLoopDocument(QString description, QString sceneText, std::optional<QString> thumbnailUrl,
                                            QString videoUrl);
    // Whether the server answered 200; never throws.
    QCoro::Task<bool> generateEmbedding(QString creatorId, QString loopId, QString sceneText,
                                        std::optional<QString> thumbnailUrl, QString videoUrl);
    // Never throws; tells the ledger of the deletion.
    QCoro::Task<> deleteOrphanedVideo(QString url);
    // Document first (its failure ends the call), then the files and the embedding, best effort.
    QCoro::Task<> deleteLoop(QString loopId, QString videoUrl, QString thumbnailUrl);

    // The text a failed publish raises, chosen from the text of what stopped it.
    static QString publishMessage(const QString &failure);
    // The object path of a storage URL for logs (download URLs carry a token), or the URL
    // without its query when it is not one of ours.
    static QString loggable(const QString &url);
};

} // namespace qh
