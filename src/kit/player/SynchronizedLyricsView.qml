import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The lyrics as large lines, the one the song has reached in full colour, the rest faded.
// The person scrolls; the highlight moves by itself.
Item {
    id: view
    objectName: "synchronizedLyricsView"
    required property var lines
    required property int currentLine
    readonly property color fullColor: ZqDtColors.light ? "#1A1A2E" : "white"

    Column {
        objectName: "lyricsUnavailable"
        anchors.centerIn: parent
        visible: view.lines.length === 0
        spacing: 10
        ZqGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "music_note_rounded"
            size: 28
            color: ZqDtColors.textTertiary
        }
        Text {
            text: "Lyrics unavailable"
            font: ZqDtText.body.font
            color: ZqDtColors.textSecondary
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: view.lines.length > 0
        contentHeight: column.height + view.height * 0.5
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: flick.width
                height: flick.height
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 0.06; color: "white" }
                    GradientStop { position: 0.88; color: "white" }
                    GradientStop { position: 1.0; color: "transparent" }
                }
            }
        }
        Column {
            id: column
            width: flick.width
            topPadding: 24
            spacing: 10
            Repeater {
                model: view.lines
                delegate: Text {
                    required property string modelData
                    required property int index
                    objectName: "lyricsLine_" + index
                    width: column.width
                    text: modelData
                    wrapMode: Text.Wrap
                    font.family: ZqDtText.display.family
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    lineHeight: 1.35
                    color: Qt.rgba(view.fullColor.r, view.fullColor.g, view.fullColor.b, index === view.currentLine ? 1 : 0.32)
                    Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.OutCubic } }
                }
            }
        }
    }
}
