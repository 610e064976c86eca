#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The colours of chat bubbles and chat texts, light and dark. QML passes the theme's
// brightness so that a change shows at the next binding update.
class ChatPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QColor mine(bool light) { return light ? QColor(0xFFD4E9FAu) : QColor(0xFF2B5278u); }
    Q_INVOKABLE static QColor theirs(bool light) { return light ? QColor(0xFFFFFFFFu) : QColor(0xFF1F2733u); }
    Q_INVOKABLE static QColor ink(bool light) { return light ? QColor(0xFF0B1B26u) : QColor(0xFFE9EDEFu); }
    Q_INVOKABLE static QColor meta(bool light) { return withOpacity(ink(light), light ? 0.52 : 0.55); }
    // The bubble's shadow colour; transparent in dark, where bubbles have none.
    Q_INVOKABLE static QColor lift(bool light) { return light ? QColor::fromRgba(0x14000000u) : QColor(Qt::transparent); }
    Q_INVOKABLE static QColor quoteRail(bool light) { return light ? QColor(0xFF2B5278u) : QColor(0xFF6FB3E0u); }
    Q_INVOKABLE static QColor quoteWash(bool light) { return withOpacity(ink(light), light ? 0.06 : 0.10); }
    Q_INVOKABLE static QColor readTick(bool light) { return light ? QColor(0xFF1B87C9u) : QColor(0xFF53BDEBu); }

private:
    static QColor withOpacity(QColor c, double opacity) {
        c.setAlphaF(static_cast<float>(opacity));
        return c;
    }
};

} // namespace qh
