/*
 * Picks files to open or save by showing one QML dialog through the navigator and suspending until
 * it closes. Both methods send the title, filters and starting folder as properties, then turn the
 * URL that comes back into a path, or into nullopt when there is none.
 */
#include "widgets/qml_pickers.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include "platform/registry/navigator.h"

namespace qh {

// The request is taken by value so that it lives in the coroutine's frame: imageLimits is read
// after the wait.
QCoro::Task<std::optional<QString>> QmlPickers::pickFile(platform::FilePickRequest request) {
    platform::Modal options;
    options.dismissible = false;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("transparent"));
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.title);
    properties.insert(QStringLiteral("nameFilters"), request.nameFilters);
    // An empty or missing folder, or a path that names a file, falls back to the home directory.
    const QString folder = !request.folder.isEmpty() && QFileInfo(request.folder).isDir() ? request.folder : QDir::homePath();
    properties.insert(QStringLiteral("folder"), QUrl::fromLocalFile(folder));
    const QVariant chosen = co_await platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/widgets/FilePickerDialog.qml")), properties, options);
    const QUrl url = chosen.toUrl();
    // A result that holds no URL converts to an empty one, so it ends here as nullopt.
    if (!url.isValid() || url.isEmpty()) co_return std::nullopt;
    // A URL that is not a local file is passed on as its full text.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (request.imageLimits) co_return platform::Pickers::applyImageLimits(path, *request.imageLimits);
    co_return path;
}

QCoro::Task<std::optional<QString>> QmlPickers::saveFile(platform::FileSaveRequest request) {
    platform::Modal options;
    options.dismissible = false;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("transparent"));
    const QString folder = !request.folder.isEmpty() && QFileInfo(request.folder).isDir() ? request.folder : QDir::homePath();
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.title);
    properties.insert(QStringLiteral("nameFilters"), request.nameFilters);
    properties.insert(QStringLiteral("folder"), QUrl::fromLocalFile(folder));
    properties.insert(QStringLiteral("saving"), true);
    properties.insert(QStringLiteral("suggestedFile"), QUrl::fromLocalFile(QDir(folder).filePath(request.suggestedName)));
    const QVariant chosen = co_await platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/widgets/FilePickerDialog.qml")), properties, options);
    const QUrl url = chosen.toUrl();
    // Unlike pickFile, a remote URL counts as no choice here.
    if (!url.isValid() || url.isEmpty() || !url.isLocalFile()) co_return std::nullopt;
    co_return url.toLocalFile();
}

} // namespace qh
