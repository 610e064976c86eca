/*
 * Answers file, save and folder requests by showing one QML dialog and converting the URL it
 * closes with into a path. Each method packs its request into dialog properties and awaits
 * showPicker(); an invalid or empty URL becomes nullopt. The request is a by-value coroutine
 * parameter, so it is still there after the wait.
 */
#include "widgets/dialogs/qml_pickers.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include "platform/registry/navigator.h"

namespace qh {

namespace {

// The folder the dialog opens in: the asked one when it exists, else the home folder.
QUrl startFolder(const QString &asked) {
    // The test is for a folder, so an empty path, a missing one or the path of a file leads to the
    // home folder.
    return QUrl::fromLocalFile(!asked.isEmpty() && QFileInfo(asked).isDir() ? asked : QDir::homePath());
}

// Shows FilePickerDialog.qml with the properties and gives what it closed with.
QCoro::Task<QUrl> showPicker(QVariantMap properties) {
    platform::Modal options;
    options.dismissible = false;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("transparent"));
    const QVariant chosen = co_await platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/widgets/dialogs/FilePickerDialog.qml")), properties, options);
    // A dialog closed without a value gives an empty URL here, which the callers treat as a
    // cancelled pick.
    co_return chosen.toUrl();
}

} // namespace

QCoro::Task<std::optional<QString>> QmlPickers::pickFile(platform::FilePickRequest request) {
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.title);
    properties.insert(QStringLiteral("nameFilters"), request.nameFilters);
    properties.insert(QStringLiteral("folder"), startFolder(request.folder));
    properties.insert(QStringLiteral("showHidden"), request.showHidden);
    const QUrl url = co_await showPicker(std::move(properties));
    if (!url.isValid() || url.isEmpty()) co_return std::nullopt;
    // A URL that is not a local file is passed on as its text, whereas saveFile and pickFolder
    // turn it into nullopt.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    // Limits are applied after the choice, so the path returned is whatever applyImageLimits gives
    // and need not be the chosen file.
    if (request.imageLimits) co_return platform::Pickers::applyImageLimits(path, *request.imageLimits);
    co_return path;
}

QCoro::Task<std::optional<QString>> QmlPickers::saveFile(platform::FileSaveRequest request) {
    // Kept in a variable because the suggested file must lie in the folder the dialog opens in:
    // with "/a" and "x.json" it is the file URL of "/a/x.json". If the asked folder is missing,
    // both move to the home folder.
    const QUrl folder = startFolder(request.folder);
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.title);
    properties.insert(QStringLiteral("nameFilters"), request.nameFilters);
    properties.insert(QStringLiteral("folder"), folder);
    properties.insert(QStringLiteral("saving"), true);
    properties.insert(QStringLiteral("suggestedFile"), QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(request.suggestedName)));
    const QUrl url = co_await showPicker(std::move(properties));
    if (!url.isValid() || url.isEmpty() || !url.isLocalFile()) co_return std::nullopt;
    co_return url.toLocalFile();
}

QCoro::Task<std::optional<QString>> QmlPickers::pickFolder(platform::FolderPickRequest request) {
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.title);
    // Name filters are for files, so a folder pick sends an empty list.
    properties.insert(QStringLiteral("nameFilters"), QStringList());
    properties.insert(QStringLiteral("folder"), startFolder(request.folder));
    properties.insert(QStringLiteral("folders"), true);
    const QUrl url = co_await showPicker(std::move(properties));
    if (!url.isValid() || url.isEmpty() || !url.isLocalFile()) co_return std::nullopt;
    co_return url.toLocalFile();
}

} // namespace qh
