import QtQuick
import Quarnhold

// Centred: an icon in a circle, a title, an optional subtitle and an optional action.
Item {
    id: root
    objectName: "zqEmptyState"
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property Component actionComponent: null

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64

    Column {
        id: column
        anchors.centerIn: parent
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46
            height: 46
            radius: 23
            color: ZqDtColors.panelBg
            border.width: 1
            border.color: ZqDtColors.border
            ZqGlyph { anchors.centerIn: parent; name: root.icon; size: 21; color: ZqDtColors.textTertiary }
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "zqEmptyStateTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            font: ZqDtText.title.font
            color: ZqDtText.title.color
        }
        Item { width: 1; height: 6; visible: root.subtitle !== "" }
        Text {
            objectName: "zqEmptyStateSubtitle"
            visible: root.subtitle !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 340)
            text: root.subtitle
            font: ZqDtText.label.font
            color: ZqDtText.label.color
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20; visible: root.actionComponent !== null }
        Loader {
            objectName: "zqEmptyStateAction"
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.actionComponent !== null
            sourceComponent: root.actionComponent
        }
    }
}
