#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh::platform {

// Limits an image pick asks for: re-encoded at this JPEG quality, fitted within the box.
struct ImagePickLimits {
    int quality = 100;
    int maxWidth = 0;
    int maxHeight = 0;
    bool operator==(const ImagePickLimits &) const = default;
};

struct FilePickRequest {
    QString title;
    QStringList nameFilters;
    std::optional<ImagePickLimits> imageLimits;
    // Where the picker opens; empty or missing: the person's home folder.
    QString folder;
    // Lists dot-files from the start (the file asked for is usually one).
    bool showHidden = false;
};

struct FileSaveRequest {
    QString title;
    // The file name the dialog offers, with its extension.
    QString suggestedName;
    QStringList nameFilters;
    QString folder;
};

struct FolderPickRequest {
    QString title;
    // Where the picker opens; empty or missing: the person's home folder.
    QString folder;
};

// The platform's file picker. The application installs the one that opens a file dialog
// over its window; tests install a fake that records what was asked. With neither, every
// pick answers nothing.
class Pickers {
public:
    virtual ~Pickers() = default;
    // The chosen file's path, or nothing when the person cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFile(FilePickRequest request) = 0;
    // Where the person chose to save a file, or nothing when they cancelled (or nothing can ask).
    virtual QCoro::Task<std::optional<QString>> saveFile(FileSaveRequest request);
    // The chosen folder's path, or nothing when the person cancelled (or nothing can ask).
    virtual QCoro::Task<std::optional<QString>> pickFolder(FolderPickRequest request);

    static Pickers &current();
    // nullptr puts the application's picker back.
    static void setCurrent(Pickers *pickers);
    // The application's picker, installed once at start-up.
    static void setApplication(std::unique_ptr<Pickers> pickers);

    // Applies the limits to a picked image: a copy fitted within the box and re-encoded at the
    // quality, in the cache folder. The path unchanged when the file is not an image we can
    // read, or when the copy cannot be written.
    static QString applyImageLimits(const QString &path, const ImagePickLimits &limits);
};

} // namespace qh::platform
