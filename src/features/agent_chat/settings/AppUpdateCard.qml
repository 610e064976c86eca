import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// Where the app stands with its self-update; takes no space without an update service.
AgentSettingsCard {
    id: root
    objectName: "app_update_card"
    visible: update.present
    icon: "system_update"
    title: "Quarnhold app"
    subtitle: update.subtitle

    AppUpdateCardState {
        id: update
        onMessage: (text) => AppToasts.show("error", text, 4000)
    }

    actions: AgentCardTextButton {
        objectName: "update_check"
        visible: update.showCheck
        label: "Check"
        busy: update.checking
        action: () => update.check()
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Rectangle { width: 8; height: 8; radius: 4; color: AgentCardTone.statusColor(update.tone, AppThemeService.isLightMode) }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { objectName: "update_line"; Layout.fillWidth: true; text: update.line; font.pixelSize: 13; font.weight: Font.Bold; elide: Text.ElideRight; color: AppThemeService.textPrimary }
            Text { objectName: "update_detail"; Layout.fillWidth: true; visible: text !== ""; text: update.detail; wrapMode: Text.Wrap; font.pixelSize: 12; color: AppThemeService.textSecondary }
        }
        AgentCardTextButton {
            objectName: "update_restart"
            visible: update.showRestart
            primary: true
            icon: "refresh"
            label: "Restart"
            busy: update.installing
            action: () => restartDialog.open()
        }
    }

    Popup {
        id: restartDialog
        PopupNode { popup: restartDialog; name: "Restart to update"; description: "Quarnhold will close, install the update and open again. It takes a few seconds." }
        objectName: "update_restart_dialog"
        focus: true
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: 420
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: update.restartTitle; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Quarnhold will close, install the update and open again. It takes a few seconds.\n\nFinish anything you have in progress first — the update will still be here."
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Not now"; action: () => restartDialog.close() }
                AgentCardTextButton { label: "Restart now"; primary: true; action: () => { restartDialog.close(); update.install() } }
            }
        }
    }
}
