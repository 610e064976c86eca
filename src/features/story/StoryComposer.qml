import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The story's line of the person's own: a field that grows to five lines, dictation and send.
// The text lives in the screen's state, so dictation and the field write the same words; the
// field stays editable while a beat streams.
Column {
    id: composer
    objectName: "storyComposer"
    required property var story
    required property bool enabled_
    required property string hint

    readonly property bool canSend: story.canSend(enabled_, story.composerText)
    readonly property alias field: input
    // Said before the line goes, so the screen can bring the newest end into view.
    signal sending()

    function send() {
        if (!composer.canSend) return
        composer.sending()
        composer.story.send()
    }

    spacing: 0

    function takeText(text) {
        story.composerText = text
        input.text = text
        input.cursorPosition = text.length
        input.deselect()
        input.forceActiveFocus()
    }

    DictationListeningBar {
        objectName: "storyListeningBar"
        visible: composer.story.dictation !== null && listening
        anchors.horizontalCenter: parent.horizontalCenter
        toggle: composer.story.dictation
    }

    Rectangle {
        id: box
        width: composer.width
        height: Math.min(Math.max(input.implicitHeight, 44), 15 * 1.4 * 5 + 20) + 8
        radius: 26
        color: AppThemeService.inputBackground
        border.color: AppThemeService.cardBorderColor

        ScrollView {
            anchors.left: parent.left
            anchors.right: mic.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.leftMargin: 8
            AppTextArea {
                id: input
                objectName: "storyInput"
                placeholderText: composer.hint
                background: null
                font.pixelSize: 15
                // Dictation writes into the state; the field follows it without a loop.
                onTextChanged: if (text !== composer.story.composerText) composer.story.composerText = text
                onCursorPositionChanged: composer.story.composerCursor = cursorPosition
                Keys.onPressed: (event) => {
                    const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                    const composing = input.inputMethodComposing
                    if (!composer.story.consumesKey(event.key, shift, composing, event.isAutoRepeat, composer.enabled_, input.text)) return
                    event.accepted = true
                    if (composer.story.keySends(event.key, shift, composing, event.isAutoRepeat, composer.enabled_, input.text))
                        composer.send()
                }
                Connections {
                    target: composer.story
                    function onComposerChanged() {
                        if (input.text === composer.story.composerText) return
                        input.text = composer.story.composerText
                        const at = composer.story.composerCursor
                        input.cursorPosition = at < 0 || at > input.text.length ? input.text.length : at
                    }
                }
            }
        }
        DictationMicButton {
            id: mic
            objectName: "storyMic"
            visible: composer.story.dictation !== null
            anchors.right: sendButton.left
            anchors.rightMargin: 4
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            toggle: composer.story.dictation
        }
        Rectangle {
            id: sendButton
            objectName: "storySend"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: 40
            height: 40
            radius: 20
            color: composer.canSend ? AppThemeService.accentColor
                                    : Qt.rgba(AppThemeService.textHint.r, AppThemeService.textHint.g, AppThemeService.textHint.b, 0.18)
            ZqGlyph {
                anchors.centerIn: parent
                name: "arrow_upward"
                size: 19
                color: composer.canSend ? "white" : AppThemeService.textHint
            }
            ZqPressArea {
                name: "Send"
                anchors.fill: parent
                enabled: composer.canSend
                onClicked: composer.send()
            }
        }
    }
}
