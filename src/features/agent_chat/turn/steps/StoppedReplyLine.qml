import QtQuick
import QtQuick.Controls
import Quarnhold

// Under a reply that was stopped before it finished; "Continue" only when the host gives
// an action for it.
Item {
    id: line
    objectName: "stoppedReplyLine"
    property var onContinue: null
    // The Continue button's key, for hosts that name it.
    property string continueKey: "continueButton"
    readonly property color ink: TurnInks.light ? "#78787F" : "#9B9B9B"

    implicitWidth: 320
    implicitHeight: row.implicitHeight + 12

    Row {
        id: row
        y: 4
        width: parent.width
        spacing: 6
        MaterialIcon {
            name: "pause_circle_outline_rounded"
            size: 13
            color: line.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        // The words and their Continue sit 8 apart.
        Row {
            spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            // The words' unwrapped width, measured apart: a wrapping Text whose width reads its
            // own implicitWidth lays itself out again in a loop while the thread resizes.
            TextMetrics {
                id: stoppedMetrics
                font: stoppedText.font
                text: stoppedText.text
            }
            Text {
                id: stoppedText
                objectName: "stoppedText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(Math.ceil(stoppedMetrics.advanceWidth),
                                            row.width - 19 - (continueButton.visible ? continueButton.width + 8 : 0)))
                text: "Stopped before it finished"
                wrapMode: Text.Wrap
                font.family: "Poppins"
                font.pixelSize: 12
                color: line.ink
            }
            AppPushButton {
                id: continueButton
                objectName: line.continueKey
                anchors.verticalCenter: parent.verticalCenter
                visible: typeof line.onContinue === "function"
                flat: true
                text: "Continue"
                font.family: "Poppins"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                leftPadding: 10
                rightPadding: 10
                topPadding: 2
                bottomPadding: 2
                implicitHeight: 28
                onClicked: line.onContinue()
            }
        }
    }
}
