import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// A beat of the story: narration across the width for a scene, speech from the left beside
// the portrait for a character; the writing dots while nothing has arrived yet.
Item {
    id: beat
    required property bool light
    required property bool isCharacter
    required property string picture
    required property string html
    property bool writing: false
    // Stands in for a portrait that has no picture.
    property string initial: ""

    height: Math.max(card.height, isCharacter ? 30 : 0)

    Rectangle {
        id: portrait
        visible: beat.isCharacter
        width: 30
        height: 30
        radius: 15
        color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.25)
        clip: true
        Text {
            anchors.centerIn: parent
            visible: face.status !== Image.Ready && beat.initial !== ""
            text: beat.initial
            color: AppThemeService.accentColor
            font.pixelSize: 13
            font.weight: Font.Bold
        }
        Image {
            id: face
            anchors.fill: parent
            source: beat.picture
            visible: status === Image.Ready
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: 90
            asynchronous: true
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: 30; height: 30; radius: 15 }
            }
        }
    }
    Rectangle {
        id: card
        objectName: "storyBeatCard"
        x: beat.isCharacter ? 38 : 0
        width: beat.isCharacter ? Math.min(prose.implicitWidth + 28, beat.width - 38 - 48) : beat.width
        height: beat.writing ? 36 : prose.implicitHeight + 24
        radius: 18
        color: beat.isCharacter ? ChatPalette.theirs(beat.light)
                                : Qt.rgba(ChatPalette.theirs(beat.light).r, ChatPalette.theirs(beat.light).g,
                                          ChatPalette.theirs(beat.light).b, beat.light ? 0.94 : 0.82)
        border.width: beat.light ? 1 : 0
        border.color: ChatPalette.lift(beat.light)
        Rectangle {
            visible: beat.isCharacter
            width: 14; height: 14; radius: 4
            color: parent.color
        }
        // Read-only but selectable, so a line of the story can be copied.
        TextEdit {
            id: prose
            objectName: "storyProse"
            visible: !beat.writing
            x: 14
            y: 12
            width: beat.isCharacter ? Math.min(implicitWidth, beat.width - 38 - 48 - 28) : parent.width - 28
            readOnly: true
            selectByMouse: true
            persistentSelection: false
            selectionColor: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.35)
            textFormat: TextEdit.RichText
            text: "<div style='line-height:155%'>" + beat.html + "</div>"
            wrapMode: TextEdit.Wrap
            color: ChatPalette.ink(beat.light)
            font.pixelSize: 15
            font.letterSpacing: 0.1
        }
        Text {
            objectName: "storyWriting"
            visible: beat.writing
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "●  ●  ●"
            font.pixelSize: 10
            font.letterSpacing: 2
            color: ChatPalette.ink(beat.light)
            SequentialAnimation on opacity {
                running: beat.writing && beat.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0.25; to: 0.7; duration: 600 }
                NumberAnimation { from: 0.7; to: 0.25; duration: 600 }
            }
        }
    }
}
