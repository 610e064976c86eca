import QtQuick
import QtQuick.Controls
import Quarnhold

// The transcript of one segment, to read and correct, with what was heard in it and the
// voices that speak.
Rectangle {
    id: screen
    objectName: "transcriptEditorScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Transcript"
    property var controller
    property string recordingId
    property string segmentId
    property string title
    color: AppThemeService.scaffoldBackground

    TranscriptEditorState {
        id: editor
        objectName: "transcriptEditorState"
        controller: screen.controller
        recordingId: screen.recordingId
        segmentId: screen.segmentId
        Component.onCompleted: start()
    }

    // ---- top bar
    Item {
        id: bar
        width: parent.width
        height: 56
        ZqIconButton {
            objectName: "transcriptBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: "Back"
            action: () => Navigation.back()
        }
        Text {
            anchors.centerIn: parent
            text: "Transcript"
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                objectName: "transcriptEditedBadge"
                visible: editor.showEditedBadge
                anchors.verticalCenter: parent.verticalCenter
                width: editedText.implicitWidth + 14
                height: 22
                radius: 11
                color: Qt.rgba(0x13 / 255, 0x83 / 255, 0x4D / 255, 0.12)
                Text { id: editedText; anchors.centerIn: parent; text: "Edited"; font.pixelSize: 12; font.bold: true; color: "#13834D" }
            }
            ZqSpinner {
                visible: editor.saving
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                color: AppThemeService.accentColor
            }
            RecordingsTextButton {
                objectName: "transcriptSave"
                visible: !editor.saving
                label: "Save"
                active: editor.dirty
                action: () => { screen.forceActiveFocus(); editor.save() }
            }
        }
    }

    ZqSpinner {
        visible: editor.loading
        anchors.centerIn: parent
        width: 28
        height: 28
        color: AppThemeService.accentColor
    }

    Flickable {
        id: body
        objectName: "transcriptBody"
        visible: !editor.loading
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(760, parent.width - 32)
        contentHeight: column.implicitHeight + 40
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 14
            Text {
                width: parent.width
                text: screen.title
                elide: Text.ElideRight
                font.pixelSize: 20
                font.bold: true
                color: AppThemeService.textPrimary
            }
            // ---- insights
            Column {
                visible: editor.chips.length > 0 || editor.banner !== ""
                width: parent.width
                spacing: 8
                Flow {
                    visible: editor.chips.length > 0
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: editor.chips
                        Rectangle {
                            required property var modelData
                            readonly property color tint: modelData.hint ? AppThemeService.textHint : modelData.color
                            width: chipText.implicitWidth + 20
                            height: 28
                            radius: 14
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                            border.width: 1
                            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
                            Text { id: chipText; anchors.centerIn: parent; text: modelData.text; font.pixelSize: 12; color: parent.tint }
                        }
                    }
                }
                Text {
                    objectName: "transcriptEmotionBanner"
                    visible: editor.banner !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: editor.banner
                    font.italic: true
                    font.pixelSize: 13
                    color: AppThemeService.textHint
                }
                Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }
            }
            // ---- plain text
            AppTextArea {
                objectName: "transcriptPlain"
                visible: !editor.hasTurns
                width: parent.width
                frameColor: "transparent"
                wrapMode: TextEdit.Wrap
                placeholderText: "No transcript text."
                text: editor.plainText
                onTextChanged: editor.setPlainText(text)
            }
            // ---- speaker turns
            Repeater {
                model: editor.hasTurns ? editor.turns.length : 0
                Column {
                    id: turn
                    required property int index
                    readonly property var turnData: editor.turns[index]
                    width: column.width
                    spacing: 2
                    Item {
                        objectName: "transcriptTurnHeader_" + turn.index
                        width: parent.width
                        height: 26
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8
                                height: 8
                                radius: 4
                                color: turn.turnData.isAvatar ? AppThemeService.accentColor : AppThemeService.textHint
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: turn.turnData.label
                                font.pixelSize: 13
                                font.bold: true
                                color: turn.turnData.isAvatar ? AppThemeService.accentColor : AppThemeService.textHint
                            }
                            ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "sell"; size: 13; color: AppThemeService.textHint }
                        }
                        ZqPressArea {
                            name: "Tag the speaker"
                            anchors.fill: parent
                            onClicked: if (editor.canTag()) { tagSheet.turnIndex = turn.index; tagName.text = editor.labelOf(turn.index); tagSheet.open() }
                        }
                    }
                    AppTextArea {
                        objectName: "transcriptTurn_" + turn.index
                        width: parent.width
                        frameColor: "transparent"
                        wrapMode: TextEdit.Wrap
                        placeholderText: "Empty"
                        Component.onCompleted: text = turn.turnData.text
                        onTextChanged: editor.setTurnText(turn.index, text)
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Tap any line to edit it — your version is what the agent uses."
                font.italic: true
                font.pixelSize: 13
                color: AppThemeService.textHint
            }
        }
    }

    // ---- who is this voice?
    Popup {
        id: tagSheet
        PopupNode { popup: tagSheet; name: "Who is this voice?"; description: "Naming voices trains Quarnhold to recognize them in future recordings." }
        objectName: "transcriptTagSheet"
        focus: true
        property int turnIndex: -1
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: parent.height - height
        width: Math.min(560, parent.width)
        modal: true
        padding: 22
        Overlay.modal: Rectangle { color: "#80000000" }
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 20 }
        contentItem: Column {
            spacing: 12
            Text { text: "Who is this voice?"; font.pixelSize: 18; font.bold: true; color: AppThemeService.textPrimary }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Naming voices trains Quarnhold to recognize them in future recordings."
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
            Rectangle {
                objectName: "transcriptTagSelf"
                width: parent.width
                height: 42
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: AppThemeService.accentColor
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "person_pin"; size: 18; color: AppThemeService.accentColor }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "This is me"; font.pixelSize: 14; font.bold: true; color: AppThemeService.accentColor }
                }
                ZqPressArea {
                    name: "This is me"
                    anchors.fill: parent
                    onClicked: { tagSheet.close(); editor.tagAsSelf(tagSheet.turnIndex) }
                }
            }
            AppTextField {
                id: tagName
                objectName: "transcriptTagName"
                width: parent.width
                placeholderText: "Or name this voice (e.g. Mom)"
            }
            RecordingsTextButton {
                objectName: "transcriptTagSave"
                anchors.right: parent.right
                label: "Save name"
                action: () => { tagSheet.close(); editor.tagWithName(tagSheet.turnIndex, tagName.text) }
            }
        }
    }
}
