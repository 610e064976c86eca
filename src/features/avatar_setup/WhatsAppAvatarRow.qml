import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// An avatar's WhatsApp on this computer: its state, the one action that fits it, and the
// connect and manage sheets.
Item {
    id: root
    objectName: "whatsapp_row"
    property string avatarId: ""
    property string avatarName: ""
    implicitHeight: 44
    implicitWidth: 320

    WhatsAppAvatarRowState {
        id: row
        objectName: "whatsapp_row_state"
        avatarName: root.avatarName
        avatarId: root.avatarId
        onOpenConnect: connectSheet.openFor()
        onMessage: (text) => AppToasts.info(text)
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: AppThemeService.cardBorderColor
    }
    ZqPressArea {
        name: "Manage " + row.avatarName
        anchors.fill: parent
        enabled: row.canManage
        onClicked: manageSheet.openFor()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 8
        PlatformLogo { platform: "whatsapp"; size: 18 }
        Text { text: "WhatsApp"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
        Text {
            objectName: "whatsapp_words"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            text: row.words
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
        ZqSpinner {
            visible: row.busy || row.state === "checking"
            width: 14
            height: 14
            color: AppThemeService.accentColor
        }
        AgentCardTextButton {
            objectName: "whatsapp_action"
            visible: row.actionLabel !== "" && row.state !== "checking"
            label: row.actionLabel
            primary: true
            action: () => row.act()
        }
    }

    component Sheet: Popup {
        focus: true
        parent: Overlay.overlay
        modal: true
        dim: true
        width: Math.min(parent ? parent.width - 48 : 480, 480)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height : 0
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: AppThemeService.cardColor
            radius: 20
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        }
    }

    component Primary: Rectangle {
        id: primary
        property string label: ""
        property bool busy: false
        property bool enabledState: true
        property var action: null
        objectName: "whatsapp_primary"
        Layout.fillWidth: true
        implicitHeight: 42
        radius: 10
        color: AppThemeService.accentColor
        opacity: enabledState && !busy ? 1 : 0.5
        Text {
            visible: !primary.busy
            anchors.centerIn: parent
            text: primary.label
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        ZqSpinner { visible: primary.busy; anchors.centerIn: parent; width: 16; height: 16; color: "white" }
        ZqPressArea {
            name: primary.label
            anchors.fill: parent
            enabled: primary.enabledState && !primary.busy && primary.action !== null
            onClicked: primary.action()
        }
    }

    component Line: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppThemeService.textSecondary
    }

    Sheet {
        id: connectSheet
        objectName: "whatsapp_connect_sheet"
        property bool result: false
        function openFor() {
            result = false
            connect.reset()
            phoneField.text = row.phone
            open()
        }
        onClosed: { connect.reset(); row.connectClosed(result) }
        height: Math.min(connectColumn.implicitHeight + topPadding + bottomPadding, parent ? parent.height * 0.9 : 800)

        WhatsAppConnectSheetState {
            id: connect
            objectName: "whatsapp_connect_state"
            avatarId: row.avatarId
            avatarName: row.name
        }

        ColumnLayout {
            id: connectColumn
            width: parent.width
            spacing: 10

            // Done face.
            ColumnLayout {
                visible: connect.done
                Layout.fillWidth: true
                spacing: 10
                MaterialIcon { name: "check_circle"; size: 36; color: AppThemeService.accentColor; Layout.alignment: Qt.AlignHCenter }
                Text { text: "Connected"; font.pixelSize: 17; font.weight: Font.Bold; color: AppThemeService.textPrimary; Layout.alignment: Qt.AlignHCenter }
                Line { text: row.name + " can now read your chats when you ask, and drafts messages you send with one tap."; horizontalAlignment: Text.AlignHCenter }
                Primary { label: "Done"; action: () => { connectSheet.result = true; connectSheet.close() } }
            }

            // Entry face.
            ColumnLayout {
                visible: !connect.done && connect.code === ""
                Layout.fillWidth: true
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: row.relink ? "Link " + row.name + "'s WhatsApp again" : "Connect WhatsApp to " + row.name
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Line { visible: row.relink; text: "It was logged out on your phone. Link it again with a new code." }
                Text {
                    visible: row.freeAccounts.length > 0
                    text: "Already on this computer"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                Repeater {
                    model: row.freeAccounts
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Text { Layout.fillWidth: true; text: modelData.line; elide: Text.ElideRight; font.pixelSize: 13; color: AppThemeService.textPrimary }
                        AgentCardTextButton {
                            objectName: "whatsapp_use"
                            primary: true
                            label: connect.busy === "use:" + modelData.id ? "Saving..." : "Use for " + row.name
                            enabledState: connect.busy === ""
                            action: () => connect.use(modelData.id)
                        }
                    }
                }
                Text {
                    visible: row.freeAccounts.length > 0
                    text: "Or link another number"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                Text { text: "WhatsApp number"; font.pixelSize: 12; color: AppThemeService.textSecondary }
                AppTextField {
                    id: phoneField
                    objectName: "whatsapp_number"
                    Layout.fillWidth: true
                    placeholderText: "+91 98765 43210"
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    onAccepted: connect.getCode(text)
                }
                Text {
                    objectName: "whatsapp_error"
                    visible: connect.error !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: connect.error
                    font.pixelSize: 12
                    color: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                }
                Line { text: "Your messages stay on this computer. Nothing is sent unless you tap Send on the exact message." }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    MaterialIcon { name: "info_outline"; size: 14; color: AppThemeService.textSecondary }
                    Line { text: "Use your own number. Bulk or automated messages can get it banned by WhatsApp." }
                }
                Primary {
                    objectName: "whatsapp_get_code"
                    label: "Get code"
                    busy: connect.busy === "code"
                    enabledState: connect.busy === ""
                    action: () => connect.getCode(phoneField.text)
                }
            }

            // Code face.
            ColumnLayout {
                visible: !connect.done && connect.code !== ""
                Layout.fillWidth: true
                spacing: 10
                Text { text: "Enter this code in WhatsApp"; font.pixelSize: 17; font.weight: Font.Bold; color: AppThemeService.textPrimary }
                TextEdit {
                    objectName: "whatsapp_code"
                    Layout.alignment: Qt.AlignHCenter
                    readOnly: true
                    selectByMouse: true
                    text: connect.code
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    font.letterSpacing: 4
                    color: AppThemeService.textPrimary
                }
                Line { text: connect.countdown; horizontalAlignment: Text.AlignHCenter }
                Line { text: "On the phone with this number, in WhatsApp:"; color: AppThemeService.textPrimary }
                Line { text: "1. Settings → Linked devices → Link a device\n2. Tap \"Link with phone number instead\"\n3. Enter this code" }
                Line {
                    visible: connect.error !== ""
                    text: connect.error
                    color: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                }
                RowLayout {
                    Layout.fillWidth: true
                    AgentCardTextButton { label: "Copy"; icon: "content_copy"; action: () => connect.copyCode() }
                    Item { Layout.fillWidth: true }
                    AgentCardTextButton {
                        visible: connect.secondsLeft === 0
                        label: "New code"
                        primary: true
                        enabledState: connect.busy === ""
                        action: () => connect.getCode(phoneField.text)
                    }
                }
            }
        }
    }

    Sheet {
        id: manageSheet
        objectName: "whatsapp_manage_sheet"
        function openFor() { manage.take(row); open() }
        onClosed: row.refresh()
        height: Math.min(manageColumn.implicitHeight + topPadding + bottomPadding, parent ? parent.height * 0.9 : 800)

        WhatsAppManageSheetState {
            id: manage
            onCloseSheet: manageSheet.close()
            onMessage: (text) => AppToasts.info(text)
        }

        ColumnLayout {
            id: manageColumn
            width: parent.width
            spacing: 10
            Text { text: manage.avatarName + "'s WhatsApp"; font.pixelSize: 17; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text { visible: manage.accountLine !== ""; text: manage.accountLine; font.pixelSize: 13; color: AppThemeService.textPrimary }
            Line { text: manage.stateLine }
            RowLayout {
                visible: manage.personal
                Layout.fillWidth: true
                Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Read new messages to catch asks and plans"; font.pixelSize: 13; color: AppThemeService.textPrimary }
                ZqSwitch {
                    accessibleName: "Read new messages to catch asks and plans"
                    objectName: "whatsapp_awareness"
                    checked: manage.awareness
                    interactive: manage.busy === ""
                    onToggled: (on) => manage.setAwareness(on)
                }
            }
            Line { visible: manage.personal; text: "New messages are read by an AI model to find asks and plans. We keep only the tasks, never your messages." }
            AgentCardTextButton {
                visible: manage.personal
                icon: "auto_awesome"
                primary: true
                label: manage.busy === "learn" ? "Starting..." : "Learn my life from WhatsApp"
                enabledState: manage.busy === ""
                action: () => manage.learn()
            }
            RowLayout {
                Layout.fillWidth: true
                AgentCardTextButton {
                    objectName: "whatsapp_remove"
                    label: manage.busy === "remove" ? "Removing..." : "Remove from " + manage.avatarName
                    enabledState: manage.busy === ""
                    action: () => manage.remove()
                }
                Item { Layout.fillWidth: true }
                AgentCardTextButton {
                    objectName: "whatsapp_unlink"
                    label: manage.busy === "unlink" ? "Unlinking..." : "Unlink"
                    tint: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                    enabledState: manage.busy === ""
                    action: () => unlinkDialog.open()
                }
            }
        }
    }

    Popup {
        id: unlinkDialog
        PopupNode { popup: unlinkDialog; name: "Unlink WhatsApp?" }
        objectName: "whatsapp_unlink_dialog"
        focus: true
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(parent ? parent.width - 48 : 420, 420)
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
        ColumnLayout {
            width: parent.width
            spacing: 12
            Text { text: "Unlink WhatsApp?"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Line { text: manage.avatarName + " stops seeing this WhatsApp, and the copy of its messages on this computer is deleted. What it already learned stays. You can link again any time." }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Keep"; action: () => unlinkDialog.close() }
                AgentCardTextButton {
                    label: "Unlink"
                    tint: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                    action: () => { unlinkDialog.close(); manage.unlink() }
                }
            }
        }
    }
}
