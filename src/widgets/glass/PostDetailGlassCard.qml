import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The post-detail sheet's section card: a blur of sigma 6 of what lies behind (`backdrop`),
// clipped to corners of 14, under a box as wide as its parent with 14 of padding, the fill
// `color` and a 1 px `borderColor` border (the theme's card and divider colours when absent).
Item {
    id: root
    objectName: "postDetailGlassCard"
    property var color: undefined
    property var borderColor: undefined
    property Item backdrop: null
    default property alias content: body.data

    readonly property color fill: GlassCardStyle.fillOf(color, AppThemeService.cardColor)
    readonly property color outline: GlassCardStyle.borderOf(borderColor, AppThemeService.dividerColor)
    readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software

    width: parent ? parent.width : implicitWidth
    implicitWidth: body.childrenRect.width + 2 * GlassCardStyle.sectionPadding
    implicitHeight: body.childrenRect.height + 2 * GlassCardStyle.sectionPadding
    height: implicitHeight

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: GlassCardStyle.sectionRadius
        visible: false
        layer.enabled: root.effects
    }
    Item {
        objectName: "postDetailGlassCardBlur"
        anchors.fill: parent
        visible: root.effects && root.backdrop !== null
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: parent.visible ? root.backdrop : null
            sourceRect: root.backdrop ? root.mapToItem(root.backdrop, 0, 0, root.width, root.height) : Qt.rect(0, 0, 0, 0)
        }
        GaussianBlur {
            id: blurred
            anchors.fill: parent
            source: behind
            deviation: GlassCardStyle.sectionBlurSigma
            radius: 12
            samples: 25
            visible: false
        }
        OpacityMask { anchors.fill: parent; source: blurred; maskSource: mask }
    }
    Rectangle {
        objectName: "postDetailGlassCardBox"
        anchors.fill: parent
        radius: GlassCardStyle.sectionRadius
        color: root.fill
        border.width: 1
        border.color: root.outline
    }
    Item {
        id: body
        objectName: "postDetailGlassCardBody"
        x: GlassCardStyle.sectionPadding
        y: GlassCardStyle.sectionPadding
        width: root.width - 2 * GlassCardStyle.sectionPadding
        height: childrenRect.height
    }
}
