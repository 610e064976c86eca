import QtQuick
import QtQuick.Controls
import Quarnhold

// Everyone the person blocked, each with "Unblock".
Item {
    id: page
    objectName: "blockedPeopleScreen"
    signal back()
    readonly property bool light: AppThemeService.isLightMode
    readonly property color primaryText: light ? "#1a1a2e" : "white"
    readonly property color secondaryText: light ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)

    BlockedPeopleController {
        id: controller
        objectName: "blockedPeopleController"
        Component.onCompleted: load()
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }

    SettingsPageHeader {
        id: header
        title: "Blocked people"
        backName: "blockedBack"
        onBack: page.back()
    }

    Item {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        ZqHoverable {
            accessibleName: "Could not load. Try again"
            objectName: "blockedRetry"
            visible: controller.loadFailed
            anchors.centerIn: parent
            width: retryText.implicitWidth + 24
            height: 36
            radius: 8
            action: () => controller.load()
            Text {
                id: retryText
                anchors.centerIn: parent
                text: "Could not load. Try again"
                font.family: ZqDtText.body.family
                font.pixelSize: 15
                color: AppThemeService.accentColor
            }
        }
        ZqSpinner {
            visible: !controller.loadFailed && !controller.loaded
            anchors.centerIn: parent
            width: 28
            height: 28
            stroke: 3
            color: AppThemeService.accentColor
        }
        Text {
            objectName: "blockedEmpty"
            visible: !controller.loadFailed && controller.loaded && controller.people.length === 0
            anchors.centerIn: parent
            padding: 24
            text: "You haven't blocked anyone."
            font.family: ZqDtText.body.family
            font.pixelSize: 15
            color: page.secondaryText
        }
        ListView {
            objectName: "blockedList"
            visible: !controller.loadFailed && controller.loaded && controller.people.length > 0
            anchors.fill: parent
            anchors.leftMargin: Math.max(16, (parent.width - 720) / 2)
            anchors.rightMargin: anchors.leftMargin
            clip: true
            model: controller.people
            delegate: Item {
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 57
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.right: unblock.left
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: modelData.name
                    font.family: ZqDtText.body.family
                    font.pixelSize: 16
                    color: page.primaryText
                }
                ZqHoverable {
                    id: unblock
                    // Each row's button says whom it unblocks: a list of "Unblock" tells no one apart.
                    accessibleName: "Unblock " + modelData.name
                    objectName: "unblock_" + index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: unblockText.implicitWidth + 24
                    height: 34
                    radius: 8
                    clickable: modelData.canUnblock
                    action: () => controller.unblock(modelData.userId)
                    Text {
                        id: unblockText
                        anchors.centerIn: parent
                        text: "Unblock"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        color: modelData.canUnblock ? AppThemeService.accentColor : page.secondaryText
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: AppThemeService.dividerColor
                }
            }
        }
    }
}
