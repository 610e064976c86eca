#pragma once
#include <QColor>
#include <QList>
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

} // namespace qh
