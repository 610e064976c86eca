import QtQuick
import QtQuick.Layouts
import Quarnhold

// One planned piece of content: its type, status, brief, platforms, tags and last error.
Rectangle {
    id: root
    objectName: "contentPlanCard_" + card.planId
    required property var card
    signal opened()
    readonly property color statusColor: card.statusColor
    radius: 16
    color: AppThemeService.cardColor
    border.width: 1
    border.color: Qt.alpha(statusColor, 0.2)
    implicitHeight: body.implicitHeight + 28

    ZqPressArea {
        name: root.card.brief
        objectName: "planCardOpen"
        anchors.fill: parent
        onClicked: root.opened()
    }

    ColumnLayout {
        id: body
        x: 14; y: 14
        width: parent.width - 28
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Rectangle {
                height: 24; radius: 12; width: typeRow.implicitWidth + 16
                color: Qt.alpha(root.statusColor, 0.12); border.width: 1; border.color: Qt.alpha(root.statusColor, 0.2)
                Row {
                    id: typeRow
                    anchors.centerIn: parent; spacing: 4
                    ZqGlyph { name: "event_note_rounded"; size: 13; color: root.statusColor }
                    Text { text: root.card.typeLabel; font.family: "Poppins"; font.pixelSize: 11; color: root.statusColor }
                }
            }
            Rectangle {
                visible: root.card.autoApprove
                height: 24; radius: 12; width: autoText.implicitWidth + 16
                color: Qt.alpha("#34D399", 0.1); border.width: 1; border.color: Qt.alpha("#34D399", 0.2)
                Text { id: autoText; anchors.centerIn: parent; text: "Auto"; font.family: "Poppins"; font.pixelSize: 11; color: "#34D399" }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                height: 24; radius: 12; width: statusText.implicitWidth + 16
                color: Qt.alpha(root.statusColor, 0.12); border.width: 1; border.color: Qt.alpha(root.statusColor, 0.25)
                Text { id: statusText; anchors.centerIn: parent; text: root.card.statusLabel; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.DemiBold; color: root.statusColor }
            }
        }
        Text {
            Layout.fillWidth: true
            text: root.card.brief
            wrapMode: Text.WordWrap; maximumLineCount: 3; elide: Text.ElideRight; lineHeight: 1.4
            font.family: "Poppins"; font.pixelSize: 13
            color: ZqDtColors.textPrimary
        }
        Flow {
            visible: root.card.badges.length > 0
            Layout.fillWidth: true
            spacing: 6
            ZqGlyph { name: "share_rounded"; size: 14; color: ZqDtColors.textTertiary }
            Repeater {
                model: root.card.badges
                delegate: Rectangle {
                    required property var modelData
                    height: 24; radius: 16; width: planBadge.implicitWidth + 16
                    color: AppThemeService.cardColor; border.width: 1; border.color: AppThemeService.dividerColor
                    Row {
                        id: planBadge
                        anchors.centerIn: parent; spacing: 4
                        PlatformLogo { visible: modelData.icon === "logo"; platform: "quarnhold"; size: 12 }
                        ZqGlyph { visible: modelData.icon !== "logo"; name: modelData.icon; size: 12; color: modelData.color }
                        Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.Medium; color: ZqDtColors.textPrimary }
                    }
                }
            }
        }
        Flow {
            visible: root.card.tags.length > 0
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: root.card.tags
                delegate: Rectangle {
                    required property string modelData
                    height: 22; radius: 11; width: tagText.implicitWidth + 14
                    color: Qt.alpha("#8B7CF6", 0.06)
                    Text { id: tagText; anchors.centerIn: parent; text: modelData; font.family: "Poppins"; font.pixelSize: 11; color: Qt.alpha("#8B7CF6", 0.7) }
                }
            }
        }
        Rectangle {
            visible: root.card.showError
            Layout.fillWidth: true
            implicitHeight: planError.implicitHeight + 16
            radius: 10
            color: Qt.alpha("#FF6B6B", 0.08); border.width: 1; border.color: Qt.alpha("#FF6B6B", 0.15)
            Text {
                id: planError
                x: 10; y: 8; width: parent.width - 20
                text: root.card.errorText
                wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
                font.family: "Poppins"; font.pixelSize: 11
                color: Qt.alpha("#FF6B6B", 0.85)
            }
        }
    }
}
