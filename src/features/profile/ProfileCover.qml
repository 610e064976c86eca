import QtQuick
import QtQuick.Shapes
import Quarnhold

// The cover picture behind the profile header: a veil that melts it into the page at its
// bottom and a vignette that keeps the header's text readable at the edges. Nothing shows
// until the picture has loaded.
Item {
    id: cover
    property alias source: picture.source
    // The header uses dark text over this cover: lighten the edges instead of darkening them.
    property bool prefersDark: false
    // (picture width, picture height, box width, box height) -> the picture's rect in the box:
    // the avatar's stored framing. Without one, centred at the top.
    property var frameOf: null
    property color pageColor: ZqDtColors.contentBg
    readonly property bool ready: picture.status === Image.Ready
    height: 520
    visible: picture.source != "" && ready

    function veil(alpha) { return Qt.rgba(pageColor.r, pageColor.g, pageColor.b, alpha) }

    // A framed picture may be larger than the cover.
    clip: true
    Image {
        id: picture
        readonly property rect framed: cover.frameOf && implicitWidth > 0 && implicitHeight > 0
                                       ? cover.frameOf(implicitWidth, implicitHeight, cover.width, cover.height)
                                       : Qt.rect(0, 0, cover.width, cover.height)
        x: framed.x
        y: framed.y
        width: framed.width
        height: framed.height
        fillMode: cover.frameOf ? Image.Stretch : Image.PreserveAspectCrop
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignTop
        asynchronous: true
        opacity: ZqDtColors.light ? 0.88 : 0.68
    }
    ClippedShape {
        id: vignette
        objectName: "profileCoverVignette"
        anchors.fill: parent
        readonly property color edge: cover.prefersDark ? Qt.rgba(1, 1, 1, 0.38) : Qt.rgba(0, 0, 0, 0.38)
        ShapePath {
            strokeColor: "transparent"
            startX: 0; startY: 0
            fillGradient: RadialGradient {
                centerX: cover.width / 2; centerY: cover.height * 0.4
                focalX: centerX; focalY: centerY
                // Measured against the shorter side, so a wide window keeps a round centre.
                centerRadius: 1.18 * Math.min(cover.width, cover.height)
                GradientStop { position: 0.52; color: "transparent" }
                GradientStop { position: 1.0; color: vignette.edge }
            }
            PathLine { x: cover.width; y: 0 }
            PathLine { x: cover.width; y: cover.height }
            PathLine { x: 0; y: cover.height }
            PathLine { x: 0; y: 0 }
        }
    }
    // Over the vignette, so the cover's bottom edge is the page's own colour corner to corner.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: cover.veil(0.18) }
            GradientStop { position: 0.22; color: cover.veil(0.04) }
            GradientStop { position: 0.55; color: cover.veil(0.32) }
            GradientStop { position: 0.88; color: cover.veil(0.86) }
            GradientStop { position: 1.0; color: cover.pageColor }
        }
    }
}
