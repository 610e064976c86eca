import QtQuick
import Quarnhold

// "Share Loop": the loop's link copied as it is, or as a message ready to paste anywhere.
Item {
    id: sheet
    objectName: "reelShareSheet"
    required property var controller
    property bool opened: false
    property int index: -1
    visible: opened

    function openFor(i) {
        index = i
        opened = true
    }
    function close() { opened = false }
    Keys.onEscapePressed: close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        // The scrim closes the sheet: not a control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: sheet.close() }
    }
    Rectangle {
        id: panel
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: column.implicitHeight + 32
        radius: 20
        color: "#121212"
        MouseArea { anchors.fill: parent }
        // Square bottom corners: only the top ones are rounded.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 20; color: parent.color }

        Column {
            id: column
            x: 16; y: 16
            width: parent.width - 32
            spacing: 4
            Text {
                width: parent.width
                height: 40
                verticalAlignment: Text.AlignVCenter
                text: "Share Loop"
                color: "white"
                font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.Bold
            }
            Repeater {
                model: [{ key: "copy", icon: "content_copy", label: "Copy Link" },
                        { key: "via", icon: "send", label: "Share via..." }]
                delegate: Rectangle {
                    required property var modelData
                    objectName: "reelShare_" + modelData.key
                    width: column.width
                    height: 52
                    radius: 10
                    color: rowArea.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 16
                        MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; size: 22; color: "white" }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            color: "white"
                            font.family: "Poppins"; font.pixelSize: 15
                        }
                    }
                    ZqPressArea {
                        name: modelData.label
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            const message = modelData.key === "copy" ? sheet.controller.copyShareLink(sheet.index)
                                                                     : sheet.controller.shareVia(sheet.index)
                            sheet.close()
                            if (message !== "") AppToasts.copied(message)
                        }
                    }
                }
            }
        }
    }
}
