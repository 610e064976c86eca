import QtQuick
import Quarnhold

// A count above its label in a small rounded chip; while loading, a "0" is two placeholder blocks.
Rectangle {
    id: stat
    required property string value
    required property string label
    property bool small: false
    property bool loading: false
    property color surface: ZqDtColors.elevatedBg
    // Drawn where the surface alone may match the page (light mode without a cover).
    property bool outline: false
    property color foreground: ZqDtColors.textPrimary
    property color secondary: ZqDtColors.textSecondary
    readonly property bool placeholder: loading && value === "0"
    readonly property color block: Qt.rgba(ZqDtColors.elevatedBg.r, ZqDtColors.elevatedBg.g, ZqDtColors.elevatedBg.b, 0.3)

    implicitWidth: Math.max(column.implicitWidth, small ? 40 : 60) + (small ? 16 : 20)
    implicitHeight: column.implicitHeight + (small ? 10 : 12)
    radius: 10
    color: surface
    border.width: outline ? 1 : 0
    border.color: ZqDtColors.border

    Column {
        id: column
        anchors.centerIn: parent
        spacing: stat.placeholder ? (stat.small ? 6 : 8) : 0
        Text {
            objectName: stat.objectName + "Value"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !stat.placeholder
            text: stat.value
            font.family: ZqDtText.body.family
            font.pixelSize: stat.small ? 15 : 18
            font.weight: Font.Bold
            color: stat.foreground
        }
        Rectangle { visible: stat.placeholder; anchors.horizontalCenter: parent.horizontalCenter; width: stat.small ? 30 : 40; height: stat.small ? 16 : 20; radius: 8; color: stat.block }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !stat.placeholder
            text: stat.label
            font.family: ZqDtText.body.family
            font.pixelSize: stat.small ? 10 : 11
            color: stat.secondary
        }
        Rectangle { visible: stat.placeholder; anchors.horizontalCenter: parent.horizontalCenter; width: stat.small ? 40 : 60; height: stat.small ? 12 : 14; radius: 8; color: stat.block }
    }
}
