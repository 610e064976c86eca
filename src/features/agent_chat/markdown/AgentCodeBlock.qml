import QtQuick
import Quarnhold

// A fenced code block: dark panel in every theme, language label, copy button, and the code
// as plain text that scrolls sideways rather than wrapping.
Rectangle {
    id: root

    required property string code
    required property string language
    required property bool diff
    property real fontSize: 13

    implicitHeight: header.height + body.height + 8
    radius: 10
    color: "#1A1A2E"
    border.color: Qt.rgba(1, 1, 1, 0.08)
    border.width: 1

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 30
        Text {
            objectName: "code_language"
            visible: root.language !== ""
            text: root.language
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            color: Qt.rgba(1, 1, 1, 0.35)
            font.family: AppThemeService.monoFamily
            font.pixelSize: 11
        }
        CodeCopyButton {
            code: root.code
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        }
    }

    Flickable {
        id: body
        anchors { left: parent.left; right: parent.right; top: header.bottom; leftMargin: 12; rightMargin: 12 }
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
