import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Under a turn the server braked: why it stopped, and a button to go on.
Item {
    id: root
    // The number of rounds after which it stopped; undefined or null when unknown.
    property var count: undefined
    signal continueRequested()

    objectName: "brake_continue"
    implicitWidth: 420
    implicitHeight: row.implicitHeight + 8

    RowLayout {
        id: row
        y: 4
        width: root.width
        spacing: 0
        MaterialIcon {
            name: "pause_circle_outline_rounded"
            size: 15
            color: RequestInks.mutedInk
        }
        Text {
            objectName: "brake_continue_line"
            Layout.fillWidth: true
            Layout.leftMargin: 6
            text: TurnGuardViews.brakeLine(root.count)
            font.pixelSize: 13
            lineHeight: 1.4
            color: RequestInks.mutedInk
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppPushButton {
            id: go
            objectName: "brake_continue_button"
            Layout.leftMargin: 8
            implicitWidth: Math.max(64, contentItem.implicitWidth + 24)
            implicitHeight: 34
            text: "Continue"
            onClicked: root.continueRequested()
            background: Rectangle {
                radius: 9
                color: go.down ? RequestInks.faded(RequestInks.mutedInk, 0.12) : "transparent"
                border.width: 1
                border.color: RequestInks.faded(RequestInks.mutedInk, 0.35)
            }
            contentItem: Text {
                text: go.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: RequestInks.strongInk
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
