import QtQuick
import QtQuick.Shapes
import Quarnhold

// A card of the top menu: its rows in a column on the glass gradient (top-left to bottom-right),
// corner radius 16, a 1 wide glass border and the glass shadow.
Item {
    id: card
    objectName: "commonTopMenuCard"

    default property alias rows: column.data
    readonly property var colors: AppThemeService.glassGradientColors
    readonly property var shadow: AppThemeService.glassShadow

    implicitWidth: 288
    implicitHeight: column.implicitHeight

    ClippedShape {
        anchors.fill: parent
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ShadowEffect {
            blur: card.shadow.blurRadius
            horizontalOffset: card.shadow.offset.x
            verticalOffset: card.shadow.offset.y
            color: card.shadow.color
        }
        ShapePath {
            strokeWidth: 1
            strokeColor: AppThemeService.glassBorderColor
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: card.width; y2: card.height
                GradientStop { position: 0.0; color: card.colors.length > 0 ? card.colors[0] : "transparent" }
                GradientStop { position: 1.0; color: card.colors.length > 1 ? card.colors[card.colors.length - 1] : "transparent" }
            }
            startX: 16; startY: 0.5
            PathLine { x: card.width - 16; y: 0.5 }
            PathArc { x: card.width - 0.5; y: 16; radiusX: 15.5; radiusY: 15.5 }
            PathLine { x: card.width - 0.5; y: card.height - 16 }
            PathArc { x: card.width - 16; y: card.height - 0.5; radiusX: 15.5; radiusY: 15.5 }
            PathLine { x: 16; y: card.height - 0.5 }
            PathArc { x: 0.5; y: card.height - 16; radiusX: 15.5; radiusY: 15.5 }
            PathLine { x: 0.5; y: 16 }
            PathArc { x: 16; y: 0.5; radiusX: 15.5; radiusY: 15.5 }
        }
    }

    Column {
        id: column
        width: parent.width
    }
}
