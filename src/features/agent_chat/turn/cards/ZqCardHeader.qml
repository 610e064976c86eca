import QtQuick
import Quarnhold

// The top row of a chat card: icon tile, title, status pill, and a small control at the end.
Item {
    id: header
    required property string icon
    required property string title
    required property string status
    required property string tone
    // The control at the right end, in practice a copy button.
    default property alias trailing: slot.data
    property string titleName: ""
    property string pillName: ""
    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    height: 24
    Rectangle {
        id: tile
        width: 24
        height: 24
        radius: 7
        color: Qt.rgba(header.accent.r, header.accent.g, header.accent.b, 0.14)
        MaterialIcon { anchors.centerIn: parent; name: header.icon; size: 13; color: header.accent }
    }
    Text {
        objectName: header.titleName
        anchors.left: tile.right
        anchors.leftMargin: 8
        anchors.right: pill.visible ? pill.left : slot.left
        anchors.rightMargin: pill.visible ? 8 : 4
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font.family: "Poppins"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: header.light ? "#1A1A2E" : "white"
        elide: Text.ElideRight
    }
    ZqStatusPill {
        id: pill
        objectName: header.pillName
        visible: header.status !== ""
        anchors.right: slot.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        label: header.status
        tone: header.tone
    }
    Item {
        id: slot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
