import QtQuick
import Quarnhold

// The filled button: 45 high, as wide as its parent allows, the brand purple with its glow.
// Tab reaches it; Return, Space and a screen reader's press tap it.
Item {
    id: root
    objectName: "appButton"
    property string label: ""
    property var textColor: undefined
    signal tapped()

    activeFocusOnTab: enabled && visible
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: root.tapped()
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()

    implicitWidth: parent ? parent.width : 200
    implicitHeight: 45

    // The glow, from a picture rather than a layer effect: the intro's button would otherwise
    // compile three shaders of its own. Left out on the software renderer, as before.
    BoxShadow {
        objectName: "appButtonGlow"
        anchors.fill: fill
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        cornerRadius: fill.radius
        blur: 12
        verticalOffset: 4
        color: Qt.rgba(AppColors.buttonColor.r, AppColors.buttonColor.g, AppColors.buttonColor.b, 0.3)
    }
    Rectangle {
        id: fill
        objectName: "appButtonFill"
        anchors.fill: parent
        radius: 25
        color: AppColors.buttonColor
    }
    SubText {
        objectName: "appButtonLabel"
        anchors.centerIn: parent
        text: root.label
        size: 16
        weight: Font.DemiBold
        color: root.textColor !== undefined ? root.textColor : "#ffffff"
    }
    ZqFocusRing { targetRadius: fill.radius }
    TapHandler { onTapped: root.tapped() }
}
