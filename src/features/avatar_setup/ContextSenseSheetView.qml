import QtQuick
import Quarnhold

// What the companion may sense of the person's day, and the one switch for sleep and energy.
Rectangle {
    id: sheet
    objectName: "contextSenseSheet"
    readonly property color violet: "#8B7CF6"
    implicitWidth: 480
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: AppThemeService.sheetBackground

    ContextSenseSheetState {
        id: sense
        Component.onCompleted: load()
    }
    Component.onDestruction: sense.close()

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: AppThemeService.dividerColor
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Help your companion sense your day"
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "These let its timing feel human — a message after your walk, quiet while you drive, care when you slept badly. On by default and always read-only; turn anything off here, anytime."
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        Rectangle {
            objectName: "contextSenseRow"
            width: parent.width
            height: Math.max(rowText.implicitHeight, 40) + 28
            radius: 14
            color: AppThemeService.cardColor
            border.color: AppThemeService.dividerColor
            Rectangle {
                id: tile
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40; radius: 10
                color: Qt.rgba(0.545, 0.486, 0.965, 0.14)
                MaterialIcon { anchors.centerIn: parent; name: "favorite"; size: 20; color: sheet.violet }
            }
            Column {
                id: rowText
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.right: end.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text { text: "Sleep & energy"; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                Text {
                    objectName: "contextSenseSubtitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: sense.subtitle
                    font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }
            Item {
                id: end
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: sense.needsInstall && !sense.busy ? install.implicitWidth : 52
                height: 32
                ZqSpinner {
                    objectName: "contextSenseSpinner"
                    anchors.centerIn: parent
                    visible: sense.busy
                    width: 18; height: 18
                    color: sheet.violet
                }
                ZqHoverable {
                    id: install
                    accessibleName: "Install"
                    objectName: "contextSenseInstall"
                    visible: !sense.busy && sense.needsInstall
                    anchors.centerIn: parent
                    implicitWidth: installText.implicitWidth + 20
                    width: implicitWidth
                    height: 32
                    radius: 8
                    action: () => sense.installHealthConnect()
                    Text { id: installText; anchors.centerIn: parent; text: "Install"; font.pixelSize: 14; font.weight: Font.DemiBold; color: sheet.violet }
                }
                ZqSwitch {
                    accessibleName: "Sleep & energy"
                    objectName: "contextSenseSwitch"
                    visible: !sense.busy && !sense.needsInstall
                    anchors.centerIn: parent
                    checked: sense.switchValue
                    interactive: sense.available
                    onColor: sheet.violet
                    onToggled: on => sense.toggleHealth(on)
                }
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Your raw numbers are never shown to anyone — your companion senses the state, not the dial. Turn any of this off here, anytime."
            font.pixelSize: 12
            color: AppThemeService.textHint
        }
    }
}
