import QtQuick
import QtQuick.Controls
import Quarnhold

// "Share this computer": what this computer offers the person's other devices and agent. The
// state reads and changes everything; this lays out the three rows and shows the dialogs.
AccountCard {
    id: card
    objectName: "machineSharingCard"
    glyph: "dns"
    title: share.title
    end: Component {
        ZqSpinner {
            visible: share.loading
            width: 18
            height: 18
            color: AppThemeService.accentColor
        }
    }

    MachineSharingCardState {
        id: share
        Component.onCompleted: start()
        onConfirmRequested: (title, body) => {
            confirm.title = title
            confirm.body = body
            confirm.answered = false
            confirm.open()
        }
        onMessageRequested: (title, body) => {
            message.title = title
            message.body = body
            message.open()
        }
    }

    // One switch row: an icon, the title and its detail, and a switch or, while busy, a ring.
    component SwitchRow: Item {
        id: row
        property string icon: ""
        property string heading: ""
        property string detail: ""
        property bool value: false
        property bool busy: false
        property bool rowEnabled: true
        property string switchName: ""
        signal flipped(bool on)
        width: parent ? parent.width : 0
        implicitHeight: Math.max(texts.implicitHeight, 28)
        ZqGlyph {
            id: rowIcon
            y: 2
            name: row.icon
            size: 20
            color: row.value ? AppThemeService.accentColor : AppThemeService.mutedIconColor
        }
        Column {
            id: texts
            anchors.left: rowIcon.right
            anchors.leftMargin: 12
            anchors.right: endHolder.left
            anchors.rightMargin: 12
            spacing: 3
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: row.heading
                font.family: ZqDtText.body.family
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Text {
                objectName: row.switchName + "Detail"
                width: parent.width
                wrapMode: Text.Wrap
                text: row.detail
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
        }
        Item {
            id: endHolder
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 26
            ZqSpinner {
                anchors.centerIn: parent
                visible: row.busy
                width: 18
                height: 18
                color: AppThemeService.accentColor
            }
            ZqSwitch {
                accessibleName: row.heading
                objectName: row.switchName
                anchors.centerIn: parent
                visible: !row.busy
                checked: row.value
                interactive: row.rowEnabled
                opacity: row.rowEnabled ? 1 : 0.45
                onToggled: on => row.flipped(on)
            }
        }
    }

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: "Nothing here is public. These only affect devices signed in to your own account."
        font.family: ZqDtText.body.family
        font.pixelSize: 13
        color: AppThemeService.textSecondary
    }

    SwitchRow {
        icon: "auto_awesome"
        heading: "Run generations on this computer"
        detail: share.modelsDetail
        value: share.modelsOn
        busy: share.modelsBusy
        rowEnabled: share.modelsEnabled
        switchName: "shareModelsSwitch"
        onFlipped: on => share.toggleModels(on)
    }
    Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }
    SwitchRow {
        icon: "photo_library"
        heading: "Let my other devices browse this library"
        detail: share.libraryDetail
        value: share.libraryOn
        busy: share.libraryBusy
        rowEnabled: share.libraryEnabled
        switchName: "shareLibrarySwitch"
        onFlipped: on => share.toggleLibrary(on)
    }
    Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }
    SwitchRow {
        icon: "mouse"
        heading: "Let my companion use this computer"
        detail: share.computerDetail
        value: share.computerOn
        busy: share.computerBusy
        rowEnabled: share.computerEnabled
        switchName: "shareComputerSwitch"
        onFlipped: on => share.toggleComputer(on)
    }

    component DialogAction: ZqHoverable {
        id: act
        accessibleName: label
        property string label: ""
        property color tint: AppThemeService.accentColor
        height: 36
        implicitWidth: actText.implicitWidth + 20
        radius: 9
        Text {
            id: actText
            anchors.centerIn: parent
            text: act.label
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: act.tint
        }
    }

    component SheetDialog: Popup {
        id: dialog
        focus: true
        property string title: ""
        property string body: ""
        default property alias actions: actionRow.data
        PopupNode { popup: dialog; name: dialog.title; description: dialog.body }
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
            Flickable {
                width: parent.width
                height: Math.min(bodyText.implicitHeight, 320)
                contentHeight: bodyText.implicitHeight
                clip: true
                Text {
                    id: bodyText
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialog.body
                    font.pixelSize: 14
                    color: AppThemeService.textSecondary
                }
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                spacing: 8
            }
        }
    }

    SheetDialog {
        id: confirm
        objectName: "shareLibraryConfirm"
        property bool answered: false
        DialogAction {
            objectName: "shareLibraryCancel"
            label: "Cancel"
            tint: AppThemeService.textSecondary
            action: () => { confirm.answered = true; confirm.close(); share.answer(0) }
        }
        DialogAction {
            objectName: "shareLibraryAllow"
            label: "Allow"
            action: () => { confirm.answered = true; confirm.close(); share.answer(1) }
        }
        onClosed: if (!answered) share.answer(-1)
    }
    SheetDialog {
        id: message
        objectName: "shareMessage"
        DialogAction {
            objectName: "shareMessageOk"
            label: "OK"
            action: () => message.close()
        }
        onClosed: share.messageClosed()
    }
}
