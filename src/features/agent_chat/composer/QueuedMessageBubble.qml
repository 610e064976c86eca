import QtQuick
import QtQuick.Layouts
import Quarnhold

// A message that waits to be delivered: a faded sent bubble with a clock and what it waits for.
Item {
    id: root

    required property string text
    property string label: "Queued — read after the current step"
    property var attachments: []
    // A sent message shown before its thread exists is drawn at full strength.
    property bool faded: true
    readonly property color accent: AppThemeService.accentColor

    implicitHeight: bubble.height
    implicitWidth: bubble.width

    Rectangle {
        id: bubble
        anchors.right: parent.right
        width: Math.min(620, root.width, Math.max(body.implicitWidth, 40) + 28)
        height: body.implicitHeight + 20
        radius: 18
        opacity: root.faded ? 0.72 : 1
        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, AppThemeService.isLightMode ? 0.12 : 0.18)
        border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.22)

        ColumnLayout {
            id: body
            x: 14
            y: 10
            width: bubble.width - 28
            spacing: 6
            Flow {
                visible: root.attachments.length > 0
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: root.attachments
                    delegate: Rectangle {
                        required property var modelData
                        width: 48
                        height: 48
                        radius: 8
                        clip: true
                        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.18)
                        Image {
                            anchors.fill: parent
                            visible: modelData.type === "image" && status === Image.Ready
                            source: modelData.type === "image" ? (modelData.thumbnail_url || modelData.url) : ""
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        // The icon font: a mark like U+2398 is missing from many desktops' fonts.
                        MaterialIcon {
                            anchors.centerIn: parent
                            name: modelData.type === "image" ? "image_rounded" : "description_rounded"
                            size: 20
                            color: AppThemeService.textSecondary
                        }
                    }
                }
            }
            Text {
                objectName: "queued_text"
                Layout.fillWidth: true
                Layout.preferredWidth: implicitWidth
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppThemeService.textPrimary
            }
            Row {
                visible: root.label !== ""
                spacing: 4
                Text { text: "\u23F2"; color: AppThemeService.textHint; font.pixelSize: 11 }
                Text {
                    objectName: "queued_label"
                    text: root.label
                    color: AppThemeService.textHint
                    font.pixelSize: 11
                }
            }
        }
    }
}
