import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The live card of a video script in the chat thread: the words to say, saved by themselves
// shortly after the person stops typing, and the way to record them on the phone.
ZqCardSurface {
    id: card
    objectName: "script_card"
    required property string scriptId
    required property string script
    required property string title
    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property color ink: light ? "#1A1A2E" : "white"
    readonly property color secondary: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property real lineHeight: 14 * 1.5
    // Lines the field may show; lowered while it has focus so that it stays in view.
    property int fitLines: 12

    implicitHeight: column.implicitHeight + 28

    ScriptCardState {
        id: script
        scriptId: card.scriptId
        script: card.script
        title: card.title
    }

    // The nearest scrolling view the card sits in, if any.
    function flickable() {
        for (let p = card.parent; p; p = p.parent)
            if (p.contentY !== undefined && p.contentHeight !== undefined) return p
        return null
    }
    function fitInView() {
        const view = flickable()
        if (!view || !field.activeFocus || card.height <= 0 || fieldBox.height <= 0) return
        const lines = script.linesThatFit(card.height, fieldBox.height, view.height, card.lineHeight)
        if (lines !== card.fitLines) {
            card.fitLines = lines
            // The scrolling field follows its cursor once it has its new height.
            Qt.callLater(() => { if (field.activeFocus) field.cursorPosition = field.cursorPosition })
        }
        // The end first, then the start: a card taller than the view ends with its top in view.
        const top = card.mapToItem(view.contentItem, 0, 0).y
        let target = view.contentY
        if (top + card.height > target + view.height) target = top + card.height - view.height
        if (top < target) target = top
        target = Math.max(0, Math.min(target, view.contentHeight - view.height))
        scroll.target = view
        scroll.to = target
        scroll.restart()
    }
    NumberAnimation { id: scroll; property: "contentY"; duration: 220; easing.type: Easing.OutCubic }
    Timer { id: fitTimer; onTriggered: Qt.callLater(card.fitInView) }
    function scheduleFit(delay) {
        fitTimer.stop()
        fitTimer.interval = Math.max(1, delay)
        fitTimer.start()
    }
    Connections {
        target: card.Window.window
        function onHeightChanged() { if (field.activeFocus) card.scheduleFit(350) }
        function onWidthChanged() { if (field.activeFocus) card.scheduleFit(350) }
    }

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        ZqCardHeader {
            width: parent.width
            icon: "videocam"
            title: script.headerTitle
            status: script.statusWord
            tone: script.tone
            titleName: "script_card_title"
            pillName: "script_card_status"
            ZqIconButton {
                id: copy
                objectName: "script_card_copy"
                size: 24
                iconSize: 14
                icon: "content_copy"
                tooltip: "Copy"
                accessibleName: "Copy the script"
                action: () => script.copy()
            }
        }
        Flickable {
            id: fieldBox
            objectName: "script_card_box"
            width: parent.width
            height: Math.min(Math.max(field.implicitHeight, 3 * card.lineHeight + 16), card.fitLines * card.lineHeight + 16)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextArea.flickable: AppTextArea {
                id: field
                objectName: "script_card_text"
                text: script.text
                placeholderText: "The words to say\u2026"
                wrapMode: TextEdit.Wrap
                readOnly: !script.editable
                color: card.ink
                font.pixelSize: 14
                background: Rectangle {
                    radius: 10
                    color: card.light ? Qt.rgba(0.06, 0.09, 0.16, 0.03) : Qt.rgba(1, 1, 1, 0.03)
                    border.width: 1
                    border.color: card.light ? Qt.rgba(0.06, 0.09, 0.16, 0.1) : Qt.rgba(1, 1, 1, 0.08)
                }
                onTextChanged: script.text = text
                onActiveFocusChanged: {
                    if (activeFocus) {
                        card.scheduleFit(0)
                    } else {
                        fitTimer.stop()
                        card.fitLines = 12
                        script.focusLost()
                    }
                }
            }
        }
        Text {
            objectName: "script_card_notice"
            visible: script.notice !== ""
            width: parent.width
            wrapMode: Text.Wrap
            text: script.notice
            font.family: "Poppins"
            font.pixelSize: 12
            lineHeight: 1.35
            color: script.noticeIsError ? "#FF8A8A" : card.secondary
        }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            ZqCardButton {
                objectName: "script_card_save"
                visible: script.dirty
                primary: true
                busy: script.saving
                label: "Save"
                tapAction: () => script.save()
            }
            ZqCardButton {
                objectName: "record_on_phone_button"
                icon: "smartphone"
                label: "Record on your phone"
                tapAction: script.text.trim() !== "" ? () => script.record() : null
            }
        }
    }
}
