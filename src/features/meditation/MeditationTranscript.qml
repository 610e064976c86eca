import QtQuick
import Quarnhold

// The spoken words as one flowing text, the current one lit and kept at a quarter of the
// height; a breathing placeholder while the session has no timing yet.
Item {
    id: root
    objectName: "meditationTranscript"
    required property MeditationScreenController controller

    function scrollToWord(index) {
        if (index < 0 || !words.visible) return
        const item = repeater.itemAt(index)
        if (!item || item.isPause) return
        const target = item.y + flow.y - scroller.height * 0.25
        scrollAnim.to = Math.max(0, Math.min(target, scroller.contentHeight - scroller.height))
        scrollAnim.restart()
    }

    Item {
        id: words
        anchors.fill: parent
        visible: opacity > 0
        opacity: root.controller.hasTimestamps ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }

        Flickable {
            id: scroller
            objectName: "transcriptScroll"
            anchors.fill: parent
            clip: true
            contentHeight: flow.height + scroller.height
            NumberAnimation { id: scrollAnim; target: scroller; property: "contentY"; duration: 400; easing.type: Easing.InOutCubic }

            Flow {
                id: flow
                x: 32
                y: scroller.height * 0.25
                width: scroller.width - 64
                spacing: 4
                Repeater {
                    id: repeater
                    model: root.controller.words
                    delegate: Item {
                        id: wordItem
                        required property int wordIndex
                        required property string word
                        required property bool pause
                        readonly property bool isPause: pause
                        readonly property bool current: wordIndex === root.controller.currentWordIndex
                        width: pause ? flow.width : label.implicitWidth + 8
                        height: pause ? 16 : label.implicitHeight + 12
                        Rectangle {
                            anchors.fill: parent
                            visible: wordItem.current && !wordItem.pause
                            radius: 12
                            color: Qt.rgba(0.26, 0.61, 0.93, 0.3)
                        }
                        Text {
                            id: label
                            visible: !wordItem.pause
                            anchors.centerIn: parent
                            text: wordItem.word
                            font.family: "Urbanist"
                            font.pixelSize: 26
                            font.weight: Font.Medium
                            lineHeight: 1.2
                            // The soft pink reads on the dark page; on the light one a deeper rose does.
                            color: ZqDtColors.light ? "#B8327A" : "#FFC1E3"
                            opacity: wordItem.current ? 1 : (wordItem.wordIndex < root.controller.currentWordIndex ? 0.4 : 0.2)
                            scale: wordItem.current ? 1.15 : 1
                            Behavior on opacity { NumberAnimation { duration: 300 } }
                            Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "meditationPlaceholder"
        anchors.centerIn: parent
        spacing: 24
        opacity: root.controller.hasTimestamps ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 150; height: 150; radius: 75
            color: ZqDtColors.border
            SequentialAnimation on scale {
                loops: Animation.Infinite
                running: parent.visible
                NumberAnimation { from: 0.9; to: 1.1; duration: 1500; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.1; to: 0.9; duration: 1500; easing.type: Easing.InOutQuad }
            }
            MaterialIcon { anchors.centerIn: parent; name: "self_improvement"; size: 72; color: "white" }
        }
        Text {
            objectName: "meditationPlaceholderText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.placeholderText
            font.family: "Urbanist"
            font.pixelSize: 16
            font.weight: Font.Light
            font.letterSpacing: 2
            color: ZqDtColors.textPrimary
        }
    }
}
