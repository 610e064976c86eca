import QtQuick
import Quarnhold

// The chat's composer: the reply bar, a field of one to five lines where Return starts a new
// line, and the round send button, enabled once there is something to send.
Item {
    id: composer
    property bool light: true
    property bool isSending: false
    property bool hasReply: false
    property string replyTitle: ""
    property string replyPreview: ""
    property alias text: field.text
    signal sendRequested(string text)
    signal replyCancelled()

    readonly property bool canSend: field.text.trim() !== "" && !isSending
    readonly property color accent: AppThemeService.accentColor

    function focusField() { field.forceActiveFocus() }
    function submit() {
        if (!canSend) return
        const typed = field.text
        field.text = ""
        composer.sendRequested(typed)
    }

    height: column.height + 16

    Column {
        id: column
        x: Math.max(12, (parent.width - 820) / 2)
        width: parent.width - 2 * x
        y: 8
        spacing: 6

        Rectangle {
            objectName: "chatReplyBar"
            visible: composer.hasReply
            width: parent.width
            height: visible ? 44 : 0
            radius: 12
            color: Qt.rgba(composer.accent.r, composer.accent.g, composer.accent.b, 0.1)
            Rectangle { width: 3; height: parent.height; radius: 1.5; color: composer.accent }
            Column {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60
                Text { width: parent.width; text: composer.replyTitle; elide: Text.ElideRight; font.pixelSize: 11; font.weight: Font.DemiBold; color: composer.accent }
                Text { width: parent.width; visible: text !== ""; text: composer.replyPreview; elide: Text.ElideRight; font.pixelSize: 12; color: "#9B9B9B" }
            }
            ZqHoverable {
                objectName: "chatReplyCancel"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 16
                action: () => composer.replyCancelled()
                MaterialIcon { anchors.centerIn: parent; name: "close"; size: 16; color: "#9B9B9B" }
            }
        }

        Row {
            width: parent.width
            spacing: 10
            AppTextArea {
                id: field
                objectName: "chatComposerField"
                width: parent.width - sendButton.width - parent.spacing
                height: Math.min(Math.max(44, implicitHeight), 5 * 20 + 24)
                placeholderText: "Message"
                Keys.onPressed: event => {
                    // Ctrl+Return sends; Return alone starts a new line.
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                        composer.submit()
                        event.accepted = true
                    }
                }
            }
            Rectangle {
                id: sendButton
                objectName: "chatSend"
                width: 40
                height: 40
                radius: 20
                anchors.bottom: field.bottom
                anchors.bottomMargin: 2
                Accessible.role: Accessible.Button
                Accessible.name: "Send"
                gradient: composer.canSend ? activeFill : null
                color: composer.canSend ? composer.accent : (composer.light ? "#E4E4EA" : "#2A2D3A")
                Gradient {
                    id: activeFill
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: composer.accent }
                    GradientStop { position: 1; color: Qt.darker(composer.accent, 1.35) }
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "arrow_upward_rounded"
                    size: 19
                    color: composer.canSend ? "white" : (composer.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: composer.canSend
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: composer.submit()
                }
            }
        }
    }
}
