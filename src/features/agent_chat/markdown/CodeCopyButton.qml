import QtQuick
import Quarnhold

// "Copy" / "Copied" for two seconds; the whole row is the tap target, always enabled.
Item {
    id: root

    required property string code

    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(22, row.implicitHeight)

    CodeCopyState { id: copyState }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text {
            objectName: "code_copy_icon"
            text: copyState.copied ? "\u2713" : "\u2398"
            color: copyState.copied ? "#4CAF50" : Qt.rgba(1, 1, 1, 0.35)
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "code_copy_label"
            text: copyState.label
            color: copyState.copied ? "#4CAF50" : Qt.rgba(1, 1, 1, 0.35)
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    ZqPressArea {
        name: "Copy code"
        objectName: "code_copy_button"
        anchors.fill: parent
        onClicked: copyState.copy(root.code)
    }
}
