#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

class ZqDtColors;

// The application's scroll behaviour: content can be dragged with every pointer kind, and a
// vertical scrollable gets a thin scrollbar whose thumb shows only while scrolling.
class ZqDesktopScrollBehaviour {
public:
    enum class PointerKind { touch, mouse, stylus, trackpad };
    struct Scrollbar {
        qreal thickness = 7;
        qreal radius = 4;
        // Of `textTertiary`.
        qreal thumbOpacity = 0.35;
        QColor color;
        bool thumbAlwaysVisible = false;
        // Reacts only to the scrollable directly beneath it.
        int notificationDepth = 0;
    };

    static QList<PointerKind> dragDevices() {
        return {PointerKind::touch, PointerKind::mouse, PointerKind::stylus, PointerKind::trackpad};
    }
    // None for a horizontal scrollable.
    static std::optional<Scrollbar> scrollbarFor(Qt::Orientation orientation, const ZqDtColors &colors);
};

// The vertical scrollbar's measures for QML (ZqScrollBar); the colour is `textTertiary` at
// `thumbOpacity`, read from the tokens as the theme changes.
class ZqScrollbarLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal thickness READ thickness CONSTANT)
    Q_PROPERTY(qreal radius READ radius CONSTANT)
    Q_PROPERTY(qreal thumbOpacity READ thumbOpacity CONSTANT)
    Q_PROPERTY(bool thumbAlwaysVisible READ thumbAlwaysVisible CONSTANT)
public:
    using QObject::QObject;
    qreal thickness() const { return ZqDesktopScrollBehaviour::Scrollbar{}.thickness; }
    qreal radius() const { return ZqDesktopScrollBehaviour::Scrollbar{}.radius; }
    qreal thumbOpacity() const { return ZqDesktopScrollBehaviour::Scrollbar{}.thumbOpacity; }
    bool thumbAlwaysVisible() const { return ZqDesktopScrollBehaviour::Scrollbar{}.thumbAlwaysVisible; }
};

} // namespace qh
