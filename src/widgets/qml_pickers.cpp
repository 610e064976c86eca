#include "widgets/qml_pickers.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include "platform/registry/navigator.h"

namespace qh {

QCoro::Task<std::optional<QString>> QmlPickers::pickFile(platform::FilePickRequest request) {
    platform::Modal options;
    options.dismissible = false;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("transparent"));
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), request.title);
    properties.insert(QStringLiteral("nameFilters"), request.nameFilters);
    const QString folder = !request.folder.isEmpty() && QFileInfo(request.folder).isDir() ? request.folder : QDir::homePath();
    properties.insert(QStringLiteral("folder"), QUrl::fromLocalFile(folder));
    const QVariant chosen = co_await platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/widgets/FilePickerDialog.qml")), properties, options);
    const QUrl url = chosen.toUrl();
    if (!url.isValid() || url.isEmpty()) co_return std::nullopt;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (request.imageLimits) co_return platform::Pickers::applyImageLimits(path, *request.imageLimits);
    co_return path;
}

} // namespace qh
