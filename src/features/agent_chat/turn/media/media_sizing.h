#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include "features/agent_chat/turn/media/media_urls.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// The decode sizes of the chat's pictures, for views that draw them.
class MediaSizing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static MediaSizing *create(QQmlEngine *, QJSEngine *) { return new MediaSizing; }

    // Device pixels to decode a picture drawn `logicalWidth` wide on a screen of that ratio.
    Q_INVOKABLE static int decodeWidthFor(double devicePixelRatio, double logicalWidth) {
        return MediaUrls::decodeWidthFor(devicePixelRatio, logicalWidth);
    }
};

} // namespace qh
