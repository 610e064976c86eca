import QtQuick
import QtQuick.Controls
import Quarnhold

// "Media Library Folder": where this computer's media library lives, how large it is, and the
// way to choose another folder or go back to the default. The state decides; this lays out and
// shows its dialogs.
AccountCard {
    id: card
    objectName: "libraryLocationCard"
    glyph: "folder"
    title: "Media Library Folder"
    end: Component {
        ZqSpinner {
            visible: loc.loading || loc.busy
            width: 18
            height: 18
            color: AppThemeService.accentColor
        }
    }

    LibraryLocationCardState {
        id: loc
        Component.onCompleted: start()
        onConfirmRequested: (title, body, confirmLabel) => {
            confirm.title = title
            confirm.body = body
            confirm.confirmLabel = confirmLabel
            confirm.answered = false
            confirm.open()
        }
        onMessageRequested: (title, body) => {
            message.title = title
            message.body = body
            message.open()
        }
    }


    // A plain text button.
    component TextAction: ZqHoverable {
        id: textAction
        accessibleName: textAction.label
        property string label: ""
        property color tint: AppThemeService.accentColor
        property bool enabledState: true
        property var run: null
        height: 36
        implicitWidth: actionText.implicitWidth + 20
        radius: 9
        clickable: enabledState
        opacity: enabledState ? 1 : 0.45
        action: () => { if (textAction.run) textAction.run() }
        Text {
            id: actionText
            anchors.centerIn: parent
            text: textAction.label
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: textAction.tint
        }
    }

    // A dialog on the sheet background: a title, its content, and a row of text actions
    // ({label, run, accent, name}).
    component CardDialog: Popup {
        id: dialog
        focus: true
        property string title: ""
        property var actions: []
        default property alias content: holder.data
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(460, (parent ? parent.width : 500) - 48)
        modal: true
        padding: 22
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Rectangle { color: "#80000000" }
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 16; border.width: 1; border.color: AppThemeService.cardBorderColor }
        contentItem: Column {
            spacing: 16
            Text {
                width: parent.width
                text: dialog.title
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.bold: true
                color: AppThemeService.textPrimary
            }
            Item {
                id: holder
                width: parent.width
                height: childrenRect.height
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Repeater {
                    model: dialog.actions
                    TextAction {
                        required property var modelData
                        objectName: modelData.name
                        label: modelData.label
                        tint: modelData.accent ? AppThemeService.accentColor : AppThemeService.textSecondary
                        run: () => modelData.run()
                    }
                }
            }
        }
    }

    component MainButton: ZqHoverable {
        id: mainButton
        accessibleName: label
        property string label: ""
        property bool enabledState: true
        height: 36
        implicitWidth: caption.implicitWidth + 28
        radius: 9
        clickable: enabledState
        opacity: enabledState ? 1 : 0.45
        Rectangle {
            anchors.fill: parent
            radius: 9
            color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.14)
        }
        Text {
            id: caption
            anchors.centerIn: parent
            text: mainButton.label
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppThemeService.accentColor
        }
    }

    Text {
        objectName: "libraryChecking"
        visible: loc.loading
        text: "Checking…"
        font.family: ZqDtText.body.family
        font.pixelSize: 13
        color: AppThemeService.textSecondary
    }

    // ---- no library yet
    Column {
        visible: !loc.loading && !loc.hasLibrary
        width: parent.width
        spacing: 8
        Text {
            text: "No library on this computer yet."
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: "Choose a folder to keep reusable media — sound effects, music, footage, stills, 3D and fonts."
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        MainButton {
            objectName: "libraryChooseFolder"
            label: "Choose Folder…"
            enabledState: !loc.busy
            action: () => loc.chooseFolder()
        }
    }

    // ---- a library
    Column {
        visible: !loc.loading && loc.hasLibrary
        width: parent.width
        spacing: 8
        TextEdit {
            objectName: "libraryPath"
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: loc.path
            font.family: AppThemeService.monoFamily
            font.pixelSize: 13
            color: AppThemeService.textPrimary
            selectionColor: AppThemeService.accentColor
        }
        Text {
            objectName: "libraryStatus"
            text: loc.statusLine
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        Text {
            objectName: "libraryEnvNote"
            visible: loc.source === "env"
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: "This location is set by QUARNHOLD_MEDIA_LIBRARY on this machine, so it cannot be changed here."
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        Row {
            visible: loc.source === "pointer" || loc.source === "defaultPath"
            spacing: 12
            MainButton {
                objectName: "libraryChangeFolder"
                label: "Change Folder…"
                enabledState: !loc.busy
                action: () => loc.chooseFolder()
            }
            TextAction {
                objectName: "libraryUseDefault"
                visible: loc.source === "pointer"
                anchors.verticalCenter: parent.verticalCenter
                label: "Use Default"
                tint: AppThemeService.textSecondary
                enabledState: !loc.busy
                run: () => loc.useDefault()
            }
        }
    }

    // ---- footer
    Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }
    Row {
        width: parent.width
        spacing: 8
        ZqGlyph {
            id: info
            name: "info_outline"
            size: 16
            color: AppThemeService.mutedIconColor
        }
        Text {
            width: parent.width - info.width - 8
            wrapMode: Text.Wrap
            maximumLineCount: 5
            elide: Text.ElideRight
            text: "These files stay on this computer. Your other devices can browse them if you allow it below. To actually use an asset in the web editor, sync it — only the assets you choose are uploaded."
            font.family: ZqDtText.body.family
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
    }

    CardDialog {
        id: confirm
        objectName: "libraryConfirm"
        property string body: ""
        property string confirmLabel: ""
        property bool answered: false
        Flickable {
            width: parent.width
            height: Math.min(bodyText.implicitHeight, 320)
            contentHeight: bodyText.implicitHeight
            clip: true
            Text {
                id: bodyText
                objectName: "libraryConfirmBody"
                width: parent.width
                wrapMode: Text.Wrap
                text: confirm.body
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
        }
        actions: [
            { label: "Cancel", name: "libraryConfirmCancel", run: () => { confirm.answered = true; confirm.close(); loc.answer(0) } },
            { label: confirm.confirmLabel, accent: true, name: "libraryConfirmYes",
              run: () => { confirm.answered = true; confirm.close(); loc.answer(1) } }
        ]
        onClosed: if (!answered) loc.answer(-1)
    }
    CardDialog {
        id: message
        objectName: "libraryMessage"
        property string body: ""
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: message.body
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        actions: [{ label: "OK", accent: true, name: "libraryMessageOk", run: () => message.close() }]
        onClosed: loc.messageClosed()
    }
}
