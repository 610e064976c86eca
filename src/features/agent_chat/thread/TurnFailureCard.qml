import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Response interrupted": the failure text, and "Try again", inert while a turn is busy.
Rectangle {
    id: root

    required property string message
    // The endpoint's own reason under the sentence, and what the button offers.
    property string detail: ""
    property string retryLabel: "Try again"
    property bool offersRetry: true
    property bool busy: false
    readonly property color errorColor: AppThemeService.isLightMode ? "#C0392B" : "#F87171"
    signal retry()

    implicitHeight: body.implicitHeight + 24
    radius: 14
    color: Qt.rgba(errorColor.r, errorColor.g, errorColor.b, 0.08)
    border.color: Qt.rgba(errorColor.r, errorColor.g, errorColor.b, 0.28)

    ColumnLayout {
        id: body
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 6
        RowLayout {
            spacing: 8
            Text { text: "\u2601"; color: root.errorColor }
            Text {
                text: "Response interrupted"
                color: AppThemeService.textPrimary
                font.weight: Font.DemiBold
            }
        }
        Text {
            objectName: "failure_message"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppThemeService.textSecondary
        }
        Text {
            objectName: "failure_detail"
            Layout.fillWidth: true
            visible: root.detail !== ""
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppThemeService.textHint
        }
        Text {
            objectName: "failure_retry"
            visible: root.offersRetry
            text: "\u21BB " + root.retryLabel
            color: root.busy ? AppThemeService.textHint : AppThemeService.accentColor
            ZqPressArea {
                name: root.retryLabel
                anchors.fill: parent
                enabled: !root.busy
                onClicked: root.retry()
            }
        }
    }
}
