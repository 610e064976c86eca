import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The chat's composer: the reply bar, the strip of uploaded attachments waiting to be sent, the
// attachment button (avatar mode), a field of one to five lines where Return sends and
// Shift+Return starts a new line,
// the microphone for dictation into it, and the round send button, enabled once there is
// something to send.
Item {
    id: composer
    property bool light: true
    property bool isSending: false
    property bool hasReply: false
    property string replyTitle: ""
    property string replyPreview: ""
    property bool isAvatarMode: true
    property bool isUploading: false
    property var staged: []
    property DictationToggle dictation: null
    readonly property bool listening: dictation !== null && dictation.listening
    property alias text: field.text
    signal sendRequested(string text)
    signal replyCancelled()
    signal attachRequested()
    signal stagedRemoved(int index)
    // The field's text and cursor, for dictation to write at.
    signal draftChanged(string text, int cursor)

    readonly property bool canSend: (field.text.trim() !== "" || staged.length > 0) && !isSending
    readonly property color grey: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color accent: AppThemeService.accentColor
    // The send button's fill while there is nothing to send.
    readonly property color inertFill: light ? "#0D1A1A2E" : "#0DFFFFFF"

    function focusField() { field.forceActiveFocus() }
    function takeDictated(text, cursor) {
        field.text = text
        field.cursorPosition = Math.max(0, Math.min(cursor < 0 ? text.length : cursor, text.length))
    }
    function submit() {
        if (!canSend) return
        const typed = field.text
        field.text = ""
        composer.sendRequested(typed)
    }

    height: column.height + 16

    Column {
        id: column
        x: Math.max(6, (parent.width - 760) / 2)
        width: parent.width - 2 * x
        y: 8
        spacing: 6

        ComposerListeningBar {
            objectName: "chatListeningBar"
            width: parent.width
            visible: composer.listening
            height: visible ? implicitHeight : 0
            onStopRequested: composer.dictation.requestStop()
        }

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
                accessibleName: "Cancel the reply"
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

        ListView {
            objectName: "chatStagedStrip"
            visible: composer.staged.length > 0
            width: parent.width
            height: visible ? 72 : 0
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 4
            topMargin: 6
            clip: true
            model: composer.staged
            delegate: Item {
                id: stagedTile
                required property var modelData
                required property int index
                objectName: "chatStaged_" + index
                width: 64
                height: 64
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    clip: true
                    color: AppThemeService.inputBackground
                    Image {
                        id: stagedPicture
                        anchors.fill: parent
                        visible: stagedTile.modelData.kind === "image" && status === Image.Ready
                        source: stagedTile.modelData.kind === "image" ? stagedTile.modelData.url : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Column {
                        anchors.centerIn: parent
                        width: parent.width
                        visible: !stagedPicture.visible
                        spacing: 4
                        MaterialIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: stagedTile.modelData.kind === "image" ? "image" : (stagedTile.modelData.kind === "video" ? "videocam" : "music_note")
                            size: 22
                            color: composer.light ? "#78787F" : "#9B9B9B"
                        }
                        Text {
                            visible: stagedTile.modelData.kind !== "image"
                            x: 4
                            width: parent.width - 8
                            text: stagedTile.modelData.name
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            font.pixelSize: 8
                            color: composer.grey
                        }
                    }
                }
                ZqHoverable {
                    accessibleName: "Remove attachment " + (stagedTile.index + 1)
                    objectName: "chatStagedRemove_" + stagedTile.index
                    x: parent.width - 14
                    y: -6
                    width: 20; height: 20; radius: 10
                    action: () => composer.stagedRemoved(stagedTile.index)
                    Rectangle { anchors.fill: parent; radius: 10; color: AppThemeService.solidBackgroundColor; border.color: AppThemeService.dividerColor }
                    MaterialIcon { anchors.centerIn: parent; name: "close"; size: 13; color: AppThemeService.textPrimary }
                }
            }
        }

        // The pill: the buttons keep to its bottom edge while the field grows.
        Rectangle {
            objectName: "chatComposerPill"
            width: parent.width
            height: pillRow.height + 12
            radius: 26
            color: AppThemeService.scaffoldBackground
            border.width: 1
            border.color: AppThemeService.cardColor
        Row {
            id: pillRow
            x: 6
            y: 6
            width: parent.width - 12
            spacing: 4
            Item { visible: !composer.isAvatarMode; width: 4; height: 1 }
            Item {
                id: attachButton
                objectName: "chatAttach"
                visible: composer.isAvatarMode
                width: visible ? 40 : 0
                height: 40
                anchors.bottom: field.bottom
                Accessible.role: Accessible.Button
                Accessible.name: "Add an attachment"
                ZqSpinner { anchors.centerIn: parent; width: 18; height: 18; stroke: 2; visible: composer.isUploading; color: composer.grey }
                MaterialIcon { anchors.centerIn: parent; visible: !composer.isUploading; name: "add"; size: 19; color: composer.grey }
                Rectangle {
                    objectName: "chatAttachCount"
                    visible: composer.staged.length > 0 && !composer.isUploading
                    x: parent.width - width + 6
                    y: -4
                    width: Math.max(16, countText.implicitWidth + 8)
                    height: 16
                    radius: 8
                    color: composer.accent
                    Text { id: countText; anchors.centerIn: parent; text: composer.staged.length; color: "white"; font.pixelSize: 9; font.bold: true }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !composer.isUploading
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: composer.attachRequested()
                }
            }
            AppTextArea {
                id: field
                objectName: "chatComposerField"
                width: parent.width - sendButton.width - parent.spacing - (attachButton.visible ? attachButton.width + parent.spacing : 8)
                       - (micButton.visible ? micButton.width + parent.spacing : 0)
                leftPadding: 8
                rightPadding: 8
                height: Math.min(Math.max(40, implicitHeight), 5 * 20 + 24)
                placeholderText: "Message"
                placeholderTextColor: composer.light ? "#78787F" : "#9B9B9B"
                color: composer.light ? "#1A1A2E" : "white"
                font.pixelSize: 15
                background: null
                onTextChanged: composer.draftChanged(text, cursorPosition)
                onCursorPositionChanged: composer.draftChanged(text, cursorPosition)
                Keys.onPressed: event => {
                    // As in the story chat: Return sends, Shift+Return starts a new line; a word
                    // still being composed by the input method keeps its Return.
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
                    if ((event.modifiers & Qt.ShiftModifier) || field.inputMethodComposing) return
                    composer.submit()
                    event.accepted = true
                }
            }
            ComposerActionCircle {
                id: micButton
                objectName: "chatDictate"
                visible: composer.dictation !== null
                width: visible ? 40 : 0
                anchors.bottom: field.bottom
                label: "Dictate with voice"
                checkable: true
                checked: composer.listening
                icon: composer.listening ? "stop" : "mic"
                glyphColor: composer.listening ? "#FF6B6B" : composer.grey
                fill: composer.listening ? Qt.rgba(1, 0.42, 0.42, 0.12) : "transparent"
                ringColor: composer.listening ? Qt.rgba(1, 0.42, 0.42, 0.38) : "transparent"
                onTapped: composer.dictation.requestToggle()
            }
            Item {
                id: sendButton
                objectName: "chatSend"
                width: 40
                height: 40
                anchors.bottom: field.bottom
                Accessible.role: Accessible.Button
                Accessible.name: "Send"
                Accessible.onPressAction: composer.submit()
                DropShadow {
                    visible: composer.canSend
                    anchors.fill: sendFill
                    source: sendFill
                    verticalOffset: 4
                    radius: 12
                    samples: 25
                    color: Qt.rgba(composer.accent.r, composer.accent.g, composer.accent.b, 0.32)
                }
                // From the accent down to its deep form; grey-washed while there is nothing to send.
                Rectangle {
                    id: sendFill
                    anchors.fill: parent
                    radius: 20
                    color: composer.inertFill
                    gradient: composer.canSend ? sendGradient : null
                    Gradient {
                        id: sendGradient
                        GradientStop { position: 0; color: composer.accent }
                        GradientStop { position: 1; color: SheetKit.accentDeep }
                    }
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
}
