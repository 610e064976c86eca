import QtQuick
import Quarnhold

// The buttons floating over the top of the chat: history on the left, settings and a new chat on
// the right.
Item {
    id: root
    signal historyClicked()
    signal newChatClicked()
    signal settingsClicked()

    implicitHeight: 40

    component HeaderButton: Rectangle {
        id: tile
        property alias icon: button.icon
        property alias tooltip: button.tooltip
        // Said where the tip alone would repeat a control beside the chat (the sidebar's).
        property string accessibleName: tooltip
        property var action: null
        width: 36
        height: 36
        radius: 10
        color: AppThemeService.cardColor
        border.color: AppThemeService.dividerColor
        ZqIconButton {
            id: button
            objectName: tile.objectName + "_button"
            anchors.centerIn: parent
            size: 32
            iconSize: 18
            action: tile.action
            accessibleName: tile.accessibleName
        }
    }

    HeaderButton {
        objectName: "header_history"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        icon: "history_rounded"
        tooltip: "History"
        action: () => root.historyClicked()
    }
    HeaderButton {
        objectName: "header_settings"
        anchors.right: newChat.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        icon: "tune_rounded"
        tooltip: "Settings"
        accessibleName: "Chat settings"
        action: () => root.settingsClicked()
    }
    HeaderButton {
        id: newChat
        objectName: "header_new_chat"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        icon: "add_rounded"
        tooltip: "New chat"
        accessibleName: "New chat from this thread"
        action: () => root.newChatClicked()
    }
}
