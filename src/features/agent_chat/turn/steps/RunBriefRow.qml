import QtQuick
import Quarnhold

// The brief a loop run gave the agent, folded under "Task details".
Item {
    id: brief
    objectName: "runBriefRow"
    required property string brief
    property bool open: false
    readonly property color ink: TurnInks.light ? "#6B6B6B" : TurnInks.faded("white", 0.7)

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 10

    Column {
        id: column
        width: parent.width
        Item {
            objectName: "runBriefHeader"
            width: parent.width
            height: header.implicitHeight + 8
            Row {
                id: header
                y: 4
                spacing: 6
                MaterialIcon { name: "assignment_outlined"; size: 13; color: brief.ink; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Task details"
                    font.family: "Poppins"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: brief.ink
                }
                MaterialIcon {
                    name: "expand_more_rounded"
                    size: 14
                    color: brief.ink
                    rotation: brief.open ? 180 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    Behavior on rotation { NumberAnimation { duration: 200 } }
                }
            }
            ZqPressArea { anchors.fill: parent; name: "Task details"; checkable: true; checked: brief.open; onClicked: brief.open = !brief.open }
        }
        Item {
            visible: brief.open
            width: parent.width
            height: visible ? briefText.implicitHeight + 2 : 0
            Rectangle { x: 3; y: 2; width: 2; height: briefText.implicitHeight; color: TurnInks.divider }
            TextEdit {
                id: briefText
                objectName: "runBriefText"
                x: 17
                y: 2
                width: parent.width - 21
                readOnly: true
                selectByMouse: true
                text: brief.brief.trim()
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "Poppins"
                font.pixelSize: 12
                color: brief.ink
            }
        }
    }
}
