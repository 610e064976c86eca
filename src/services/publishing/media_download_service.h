#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

class QUrl;

namespace qh {

// A save that did not happen; the message is written for the person and shown as it is.
class MediaDownloadException : public std::runtime_error {
public:
    explicit MediaDownloadException(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

// Saves the chat's pictures, songs and videos into the person's Downloads folder under a
// readable name that never replaces an existing file. One per process.
class MediaDownloadService {
public:
    static MediaDownloadService &instance();

    // The Downloads folder; none when the platform has no such folder.
    using FolderLookup = std::function<std::optional<QString>()>;
    void setFolderLookupForTesting(FolderLookup lookup) { _folderLookup = std::move(lookup); }
    static std::optional<QString> platformDownloadsFolder();

    // The saved file's path; throws MediaDownloadException.
    QCoro::Task<QString> saveToDownloads(QString kind, std::optional<QString> title, QString url);

    // The one rule that turns outside words (titles from the model, names in links) into a
    // file name: [a-z0-9-] stem and a known extension, so it can never leave its folder.
    static QString mediaFileName(const std::optional<QString> &title, const std::optional<QString> &contentType,
                                 const QString &kind, const QString &url);
    // folder/name, or folder/base (N).ext for the first N from 2 that is free.
    static QString unique(const QString &folder, const QString &name);

private:
    MediaDownloadService() = default;
    FolderLookup _folderLookup = &MediaDownloadService::platformDownloadsFolder;
};

} // namespace qh
