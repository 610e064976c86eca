import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Quarnhold

// The notifications the server sent, with the companion's status and settings above them.
Item {
    id: screen
    objectName: "notificationHistoryScreen"

    // The desktop keeps a page it has shown: shown again, it reads the history again, as a page
    // opened anew would, so what arrived meanwhile is in the list.
    property bool shownOnce: false
    onVisibleChanged: if (visible && shownOnce) controller.refresh()

    NotificationHistoryController {
        id: controller
        objectName: "notificationHistoryController"
        Component.onCompleted: {
            start()
            screen.shownOnce = true
        }
    }

    Rectangle { anchors.fill: parent; color: ZqDtColors.contentBg }

    ZqSpinner {
        objectName: "notificationsFirstLoad"
        anchors.centerIn: parent
        width: 28; height: 28
        color: ZqDtColors.accent
        visible: controller.loading && controller.preferencesLoading
    }

    // The pull's indicator, until the history, the preferences and the status have all come back.
    ZqSpinner {
        objectName: "notificationsRefreshing"
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        z: 1
        width: 20; height: 20
        color: ZqDtColors.accent
        visible: controller.refreshing && scroller.visible
    }

    Flickable {
        id: scroller
        objectName: "notificationsList"
        anchors.fill: parent
        visible: !(controller.loading && controller.preferencesLoading)
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -60) controller.refresh()

        ColumnLayout {
            id: column
            x: 24; y: 24
            width: Math.min(scroller.width - 48, 760)
            spacing: 14

            // The companion's status.
            Rectangle {
                id: statusCard
                objectName: "companionStatusCard"
                readonly property color tint: controller.statusColor
                visible: controller.hasStatus
                Layout.fillWidth: true
                // Never shorter than its icon: a one-line status would leave the icon hanging over the edge.
                implicitHeight: Math.max(statusColumn.implicitHeight, statusIcon.height) + 28
                radius: 12
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.10)
                border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    Rectangle {
                        id: statusIcon
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        width: 36; height: 36; radius: 18
                        color: Qt.rgba(statusCard.tint.r, statusCard.tint.g, statusCard.tint.b, 0.2)
                        ZqGlyph { anchors.centerIn: parent; name: controller.statusIcon; size: 18; color: controller.statusColor }
                    }
                    ColumnLayout {
                        id: statusColumn
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            spacing: 8
                            Text {
                                objectName: "companionStatusTitle"
                                text: controller.statusTitle
                                color: ZqDtColors.textPrimary
                                font: ZqDtText.bodyStrong.font
                            }
                            ZqChip { objectName: "companionStatusPill"; visible: controller.statusPill !== ""; label: controller.statusPill; selected: true }
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: controller.statusDetail !== ""
                            text: controller.statusDetail
                            wrapMode: Text.Wrap
                            color: ZqDtColors.textSecondary
                            font: ZqDtText.body.font
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: controller.statusReason !== ""
                            text: controller.statusReason
                            wrapMode: Text.Wrap
                            color: ZqDtColors.textTertiary
                            font.family: ZqDtText.caption.family
                            font.pixelSize: ZqDtText.caption.size
                            font.italic: true
                        }
                    }
                }
            }

            NotificationSettingsSection {
                Layout.fillWidth: true
                history: controller
            }

            Text {
                objectName: "notificationHistoryHeading"
                text: "Notification History"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: ZqDtColors.textPrimary
                font: ZqDtText.title.font
                Layout.topMargin: 6
            }

            ZqEmptyState {
                objectName: "notificationsError"
                visible: controller.errorText !== ""
                Layout.alignment: Qt.AlignHCenter
                icon: "error_outline"
                title: controller.errorText
                actionComponent: Component {
                    ZqButton { objectName: "notificationsRetry"; label: "Retry"; action: () => controller.retry() }
                }
            }
            ZqSpinner {
                visible: controller.errorText === "" && controller.loading
                Layout.alignment: Qt.AlignHCenter
                width: 22; height: 22
                color: ZqDtColors.accent
            }
            ZqEmptyState {
                objectName: "notificationsEmpty"
                visible: controller.errorText === "" && !controller.loading && controller.entries.count === 0
                Layout.alignment: Qt.AlignHCenter
                icon: "notifications_none"
                title: "No notifications yet"
                subtitle: "Your notification history will appear here"
            }

            Repeater {
                model: controller.errorText === "" && !controller.loading ? controller.entries : null
                delegate: NotificationHistoryCard {
                    Layout.fillWidth: true
                    history: controller
                }
            }
        }
    }
}
