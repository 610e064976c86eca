import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as GE
import Quarnhold

// The frosted card: a diagonal gradient of the colour theme, a 1 px border and the theme's
// glass shadow, over a Gaussian blur (sigma `blur`) of what lies behind it (`backdrop`, the
// item under the card). The content sits on top, unblurred, inside `padding`, clipped to the
// corners. Colours are read from the theme at every change; the card keeps none of its own.
Item {
    id: root
    objectName: "glassCard"

    property real radius: 16
    // A number, or { topLeft, topRight, bottomRight, bottomLeft }; overrides radius.
    property var borderRadius: undefined
    // A number, or { left, top, right, bottom } / { horizontal, vertical }; none: no inset.
    property var padding: undefined
    property real blur: 16
    // What lies behind the card, blurred through it; none: the backdrop the page names for its
    // glass (an ancestor's `glassBackdrop`), else the card shows its gradient only.
    property Item backdrop: null
    property Item pageBackdrop: null
    readonly property Item shownBackdrop: backdrop !== null ? backdrop : pageBackdrop
    function findPageBackdrop() {
        for (let p = parent; p; p = p.parent)
            if (p.glassBackdrop !== undefined && p.glassBackdrop !== null)
                return p.glassBackdrop
        return null
    }
    onParentChanged: pageBackdrop = findPageBackdrop()
    Component.onCompleted: pageBackdrop = findPageBackdrop()
    default property alias content: body.data

    readonly property var corners: GlassCardStyle.cornersOf(radius, borderRadius)
    readonly property var insets: GlassCardStyle.insetsOf(padding)
    readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: body.childrenRect.width + insets.left + insets.right
    implicitHeight: body.childrenRect.height + insets.top + insets.bottom

    // A rectangle with its own radius per corner; stroke inset by half its width.
    component CornerBox: ClippedShape {
        id: box
        property var corners: ({ topLeft: 0, topRight: 0, bottomRight: 0, bottomLeft: 0 })
        property color fill: "transparent"
        property color stroke: "transparent"
        property real strokeWidth: 0
        property ShapeGradient fillGradient: null
        readonly property real inset: strokeWidth / 2
        readonly property real w: width - inset
        readonly property real h: height - inset
        antialiasing: true
        ShapePath {
            fillColor: box.fill
            fillGradient: box.fillGradient
            strokeColor: box.stroke
            strokeWidth: box.strokeWidth > 0 ? box.strokeWidth : -1
            startX: box.inset + box.corners.topLeft; startY: box.inset
            PathLine { x: box.w - box.corners.topRight; y: box.inset }
            PathArc { x: box.w; y: box.inset + box.corners.topRight; radiusX: box.corners.topRight; radiusY: box.corners.topRight }
            PathLine { x: box.w; y: box.h - box.corners.bottomRight }
            PathArc { x: box.w - box.corners.bottomRight; y: box.h; radiusX: box.corners.bottomRight; radiusY: box.corners.bottomRight }
            PathLine { x: box.inset + box.corners.bottomLeft; y: box.h }
            PathArc { x: box.inset; y: box.h - box.corners.bottomLeft; radiusX: box.corners.bottomLeft; radiusY: box.corners.bottomLeft }
            PathLine { x: box.inset; y: box.inset + box.corners.topLeft }
            PathArc { x: box.inset + box.corners.topLeft; y: box.inset; radiusX: box.corners.topLeft; radiusY: box.corners.topLeft }
        }
    }

    // The decoration: gradient, border and shadow.
    CornerBox {
        id: decoration
        objectName: "glassCardDecoration"
        anchors.fill: parent
        corners: root.corners
        fillGradient: LinearGradient {
            x1: 0; y1: 0
            x2: root.width; y2: root.height
            GradientStop { position: 0; color: AppThemeService.glassGradientColors[0] }
            GradientStop { position: 1; color: AppThemeService.glassGradientColors[AppThemeService.glassGradientColors.length - 1] }
        }
        stroke: AppThemeService.glassBorderColor
        strokeWidth: 1
        layer.enabled: root.effects
        layer.effect: ShadowEffect {
            blur: AppThemeService.glassShadow.blurRadius
            horizontalOffset: AppThemeService.glassShadow.offset.x
            verticalOffset: AppThemeService.glassShadow.offset.y
            spread: AppThemeService.glassShadow.spreadRadius
            color: AppThemeService.glassShadow.color
        }
    }

    // The card's outline as a mask for the blur and the content.
    CornerBox {
        id: mask
        anchors.fill: parent
        corners: root.corners
        fill: "black"
        visible: false
        layer.enabled: root.effects
    }

    // The backdrop filter: what lies behind the card, blurred, inside the outline. The card's
    // gradient is drawn again over it so that it reads through the frost as the decoration does.
    Item {
        id: frost
        objectName: "glassCardBlur"
        anchors.fill: parent
        visible: root.effects && root.shownBackdrop !== null
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: frost.visible ? root.shownBackdrop : null
            // Read again when the card or the backdrop moves or resizes.
            sourceRect: {
                const under = root.shownBackdrop
                if (!under || root.x + root.y + root.width + root.height + under.width + under.height < 0)
                    return Qt.rect(0, 0, 0, 0)
                return root.mapToItem(under, 0, 0, root.width, root.height)
            }
            live: true
        }
        GE.GaussianBlur {
            id: blurred
            anchors.fill: parent
            source: behind
            deviation: root.blur
            radius: Math.min(64, Math.ceil(root.blur * 2))
            samples: 1 + 2 * Math.min(64, Math.ceil(root.blur * 2))
            visible: false
        }
        GE.OpacityMask {
            anchors.fill: parent
            source: blurred
            maskSource: mask
        }
        CornerBox {
            anchors.fill: parent
            corners: root.corners
            fillGradient: decoration.fillGradient
            stroke: AppThemeService.glassBorderColor
            strokeWidth: 1
        }
    }

    // The content inside the padding, clipped to the outline (to its box on the software renderer).
    Item {
        id: clipper
        objectName: "glassCardClip"
        anchors.fill: parent
        clip: true
        layer.enabled: root.effects
        layer.effect: GE.OpacityMask { maskSource: mask }
        Item {
            id: body
            objectName: "glassCardBody"
            x: root.insets.left
            y: root.insets.top
            width: Math.max(0, root.width - root.insets.left - root.insets.right)
            height: Math.max(0, root.height - root.insets.top - root.insets.bottom)
        }
    }
}
