import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The message field at the foot of the agent chat: text, attachments, dictation, send and
// stop. Every decision is the presenter's; every action goes to the chat controller.
Item {
    id: root

    required property SearchAgentInputSource source
    readonly property alias presenter: presenter
    readonly property color accent: AppThemeService.accentColor
    readonly property color recordingRed: "#FF6B6B"
    signal infoToast(string message)

    implicitWidth: 760
    implicitHeight: column.implicitHeight

    SearchAgentInputPresenter {
        id: presenter
        source: root.source
        onInfoToast: (message) => root.infoToast(message)
    }

    // The note of one pending attachment, in a sheet at the foot of the window.
    function openNoteSheet(index) {
        if (index < 0 || index >= root.source.pendingAttachments.length) return
        noteSheet.index = index
        noteSheet.open()
    }

    Popup {
        id: noteSheet
        objectName: "attachment_note_popup"
        PopupNode { popup: noteSheet; name: "Note for the attachment" }
        focus: true
        property int index: -1
        parent: Overlay.overlay
        modal: true
        dim: true
        padding: 0
        width: Math.min(520, parent ? parent.width : 520)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height : 0
        height: Math.min(implicitHeight, parent ? parent.height * 0.8 : implicitHeight)
        background: null
        contentItem: Loader {
            active: noteSheet.visible
            sourceComponent: AttachmentNoteSheet {
                presenter: root.presenter
                index: noteSheet.index
                onCloseRequested: noteSheet.close()
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        spacing: 6

        ComposerListeningBar {
            visible: root.source.isRecording
            Layout.fillWidth: true
            onStopRequested: root.source.toggleRecording()
        }

        ListView {
            objectName: "attachment_previews"
            visible: root.source.pendingAttachments.length > 0
            Layout.fillWidth: true
            implicitHeight: 84
            orientation: ListView.Horizontal
            spacing: 10
            model: root.source.pendingAttachments
            delegate: Column {
                id: tile
                required property var modelData
                required property int index
                objectName: "attachment_tile_" + index
                spacing: 2
                Rectangle {
                    width: 62
                    height: 62
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.06)
                    // Under the remove button, so that button still takes its own taps.
                    ZqPressArea {
                        objectName: "attachment_open_note_" + tile.index
                        anchors.fill: parent
                        name: presenter.noteSheet(tile.index).title || ""
                        ringRadius: 10
                        onClicked: root.openNoteSheet(tile.index)
                    }
                    border.width: presenter.hasNote(tile.modelData) ? 1.5 : 1
                    border.color: presenter.hasNote(tile.modelData) ? AppThemeService.textSecondary
                                                                                    : AppThemeService.dividerColor
                    clip: true
                    Image {
                        anchors.fill: parent
                        visible: tile.modelData.type === "image"
                        source: tile.modelData.type === "image" ? tile.modelData.url : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: tile.modelData.type !== "image"
                        text: tile.modelData.type === "video" ? "\u25B6" : "\u223F"
                        color: AppThemeService.textSecondary
                        font.pixelSize: 22
                    }
                    Rectangle {
                        objectName: "attachment_remove_" + tile.index
                        anchors { right: parent.right; top: parent.top; margins: 2 }
                        width: 18; height: 18; radius: 9
                        color: Qt.rgba(0, 0, 0, 0.6)
                        Text { anchors.centerIn: parent; text: "\u00D7"; color: "white"; font.pixelSize: 12 }
                        ZqPressArea { anchors.fill: parent; name: "Remove image " + (tile.index + 1); ringRadius: 9; onClicked: root.source.removePendingImageAttachmentAt(tile.index) }
                    }
                }
                Text {
                    objectName: "attachment_note_label_" + tile.index
                    text: presenter.hasNote(tile.modelData) ? "Note added \u2193" : "Add a note \u203A"
                    color: presenter.hasNote(tile.modelData) ? root.accent : AppThemeService.textHint
                    font.pixelSize: 10
                    ZqPressArea {
                        anchors.fill: parent
                        name: parent.text
                        ringRadius: 4
                        onClicked: root.openNoteSheet(tile.index)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: row.implicitHeight + 12
            radius: 24
            color: AppThemeService.inputBackground
            border.color: AppThemeService.cardBorderColor

            RowLayout {
                id: row
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 6 }
                spacing: 6

                ComposerActionCircle {
                    objectName: "composer_attach"
                    Layout.alignment: Qt.AlignBottom
                    label: "Add an attachment"
                    glyph: root.source.isUploadingAttachments ? "\u25CC" : "+"
                    glyphColor: AppThemeService.iconColor
                    fill: AppThemeService.cardColorElevated
                    ringColor: AppThemeService.cardBorderColor
                    active: presenter.attachEnabled
                    onTapped: root.source.addAttachments()
                }

                ScrollView {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    Layout.minimumHeight: 40
                    Layout.preferredHeight: Math.min(field.implicitHeight, 5 * 20 + 16)
                    AppTextArea {
                        id: field
                        objectName: "composer_field"
                        // Where the keyboard lands when its control goes (an answered card).
                        property bool keyboardHome: true
                        text: root.source.text
                        placeholderText: root.source.composerHint
                        wrapMode: TextEdit.Wrap
                        background: null
                        color: AppThemeService.textPrimary
                        textFormat: TextEdit.PlainText
                        onTextChanged: {
                            if (text !== root.source.text) {
                                root.source.text = text
                                root.source.update()
                            }
                        }
                        onCursorPositionChanged: root.source.cursorPosition = cursorPosition
                        // Dictated words arrive with the cursor placed after them.
                        Connections {
                            target: root.source
                            function onCursorPositionChanged() {
                                const at = root.source.cursorPosition
                                if (at >= 0 && at <= field.length && at !== field.cursorPosition) field.cursorPosition = at
                            }
                            function onFocusRequested() { field.forceActiveFocus() }
                        }
                        Keys.onPressed: (event) => { event.accepted = presenter.handleKey(event.key, event.modifiers) }
                    }
                }

                ComposerActionCircle {
                    objectName: "composer_dictate"
                    Layout.alignment: Qt.AlignBottom
                    label: "Dictate with voice"
                    checkable: true
                    checked: root.source.isRecording
                    icon: root.source.isRecording ? "stop" : "mic"
                    glyphColor: root.source.isRecording ? root.recordingRed : AppThemeService.textHint
                    fill: root.source.isRecording ? Qt.rgba(1, 0.42, 0.42, 0.12) : Qt.rgba(1, 1, 1, 0.08)
                    ringColor: root.source.isRecording ? Qt.rgba(1, 0.42, 0.42, 0.38) : "transparent"
                    onTapped: root.source.toggleRecording()
                }

                ComposerActionCircle {
                    objectName: "composer_stop"
                    visible: presenter.showStop
                    Layout.alignment: Qt.AlignBottom
                    label: root.source.stopButtonLabel
                    glyph: "\u25A0"
                    fill: "#DC2626"
                    opacity: root.source.stopPhase === "stopping" ? 0.55 : 1
                    active: presenter.stopEnabled
                    onTapped: root.source.stopActiveAgentTask()
                    ToolTip.visible: stopHover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: root.source.stopButtonLabel
                    HoverHandler { id: stopHover }
                }

                ComposerActionCircle {
                    objectName: "send_during_turn"
                    visible: presenter.showSendDuringTurn
                    Layout.alignment: Qt.AlignBottom
                    label: "Send"
                    glyph: "\u2191"
                    fill: root.accent
                    onTapped: presenter.submitCurrentQuery()
                }

                ComposerActionCircle {
                    objectName: "composer_send"
                    visible: presenter.showSend
                    Layout.alignment: Qt.AlignBottom
                    label: "Send"
                    glyph: "\u2191"
                    active: presenter.sendEnabled
                    fill: presenter.sendEnabled ? root.accent : Qt.rgba(1, 1, 1, 0.08)
                    glyphColor: presenter.sendEnabled ? "white" : AppThemeService.textHint
                    onTapped: presenter.submitCurrentQuery()
                }
            }
        }

        Text {
            objectName: "video_hint"
            visible: presenter.showVideoHint
            Layout.fillWidth: true
            text: presenter.videoHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppThemeService.textSecondary
            font.pixelSize: 12
        }
    }
}
