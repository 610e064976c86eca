import QtQuick
import Quarnhold

// One numbered pin with its label chip; the whole box takes taps.
Item {
    id: root
    objectName: "mapPlacePin"
    required property var pin
    signal open()
    readonly property bool named: root.pin.named
    readonly property real circle: root.pin.selected ? 30 : 24

    width: 132
    height: 56

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Rectangle {
            id: dot
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.circle
            height: root.circle
            radius: width / 2
            color: root.named ? AppThemeService.accentColor : AppThemeService.cardColorElevated
            border.width: 2
            border.color: root.named ? "white" : AppThemeService.accentColor
            Behavior on width { NumberAnimation { duration: 160 } }
            Behavior on height { NumberAnimation { duration: 160 } }
            Text {
                anchors.centerIn: parent
                text: root.pin.number
                font.pixelSize: 11
                font.bold: true
                color: root.named ? "white" : AppThemeService.accentColor
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(132, chipRow.implicitWidth + 12)
            height: chipRow.implicitHeight + 4
            radius: 6
            color: Qt.rgba(AppThemeService.cardColor.r, AppThemeService.cardColor.g, AppThemeService.cardColor.b, 0.92)
            border.color: AppThemeService.cardBorderColor
            Row {
                id: chipRow
                x: 6
                y: 2
                width: parent.width - 12
                spacing: 0
                MaterialIcon {
                    visible: root.pin.journal
                    name: "sticky_note_2"
                    size: 11
                    color: AppThemeService.accentColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                Item { visible: root.pin.journal; width: 2; height: 1 }
                Text {
                    visible: root.pin.stays > 0
                    text: root.pin.stays + "×"
                    font.pixelSize: 9
                    font.bold: true
                    color: AppThemeService.textSecondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Item { visible: root.pin.stays > 0; width: 3; height: 1 }
                Text {
                    objectName: "mapPinLabel"
                    text: root.named ? root.pin.label : "Name this"
                    font.pixelSize: 10
                    font.weight: root.named ? Font.DemiBold : Font.Medium
                    color: root.named ? AppThemeService.textPrimary : AppThemeService.accentColor
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    lineHeight: 1.1
                    width: Math.min(implicitWidth, 110)
                }
            }
        }
    }

    ZqPressArea {
        name: root.named ? root.pin.label : "Name this"
        anchors.fill: parent
        onClicked: root.open()
    }
}
