import QtQuick
import QtQuick.Layouts
import Quarnhold

// One past notification: its status and age, its text and, while open, its buttons.
ZqHoverable {
    id: card
    accessibleName: card.title
    required property var history
    required property string key
    required property string title
    required property string body
    required property string statusLabel
    required property string statusIcon
    required property string statusColor
    required property string age
    required property bool expanded
    required property var actions

    readonly property color tint: card.statusColor
    objectName: "notificationCard_" + key
    radius: 12
    implicitHeight: content.implicitHeight + 28
    action: () => card.history.openChat(card.key)

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: ZqDtColors.panelBg
        border.color: ZqDtColors.border
    }

    ColumnLayout {
        id: content
        x: 14; y: 14
        width: card.width - 28
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                objectName: "notificationStatusBadge"
                implicitWidth: badgeRow.implicitWidth + 14
                implicitHeight: 22
                radius: 11
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.14)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    ZqGlyph { name: card.statusIcon; size: 12; color: card.statusColor; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: card.statusLabel
                        color: card.statusColor
                        font.family: ZqDtText.caption.family
                        font.pixelSize: ZqDtText.caption.size
                        font.weight: Font.DemiBold
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "notificationAge"
                visible: card.age !== ""
                text: card.age
                color: ZqDtColors.textTertiary
                font: ZqDtText.caption.font
            }
        }
        Text {
            Layout.fillWidth: true
            visible: card.title !== ""
            text: card.title
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ZqDtColors.textPrimary
            font: ZqDtText.bodyStrong.font
        }
        Text {
            objectName: "notificationBody"
            Layout.fillWidth: true
            visible: card.body !== ""
            text: card.body
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: card.expanded ? 1000 : 3
            color: ZqDtColors.textSecondary
            font: ZqDtText.body.font
            ZqPressArea { anchors.fill: parent; name: "Show the whole message"; checkable: true; checked: card.expanded; onClicked: card.history.toggleBody(card.key) }
        }
        Flow {
            Layout.fillWidth: true
            visible: card.actions.length > 0
            spacing: 8
            Repeater {
                model: card.actions
                delegate: ZqGhostButton {
                    required property var modelData
                    objectName: "notificationAction_" + modelData.index
                    label: modelData.label
                    icon: modelData.icon
                    active: true
                    action: () => card.history.tapAction(card.key, modelData.index)
                }
            }
        }
    }
}
