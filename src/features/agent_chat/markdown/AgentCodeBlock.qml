import QtQuick
import Quarnhold

// A fenced code block: dark panel in every theme, language label, copy button, and the code
// as plain text that scrolls sideways rather than wrapping. The label and the button sit on
// the panel itself, in its top 30 px: a thread makes these panels as it scrolls.
Rectangle {
    id: root

    required property string code
    required property string language
    required property bool diff
    property real fontSize: 13

    implicitHeight: 30 + body.height + 8
    radius: 10
    color: "#1A1A2E"
    border.color: Qt.rgba(1, 1, 1, 0.08)
    border.width: 1

    Text {
        objectName: "code_language"
        visible: root.language !== ""
        text: root.language
        // Anchored, as the panel's other parts are placed by hand: the anchor's centring
        // rounds to whole pixels as the label always has.
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.top; verticalCenterOffset: 15 }
        color: Qt.rgba(1, 1, 1, 0.35)
        font.family: AppThemeService.monoFamily
        font.pixelSize: 11
    }
    CodeCopyButton {
        code: root.code
        x: root.width - 8 - width
        y: (30 - height) / 2
    }

    Flickable {
        id: body
        x: 12
        y: 30
        width: root.width - 24
        height: codeText.implicitHeight + 4
        contentWidth: codeText.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Text {
            id: codeText
            objectName: "code_text"
            text: root.code
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            color: "#E0E0E0"
            font.family: AppThemeService.monoFamily
            font.pixelSize: root.fontSize
            lineHeight: 1.5
        }
    }
}
