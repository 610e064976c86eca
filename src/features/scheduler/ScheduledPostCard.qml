import QtQuick
import QtQuick.Layouts
import Quarnhold

// One post of the day: time, avatar and status, the text and media, its platforms, the
// scheduler's reason, the last error and the actions its status allows.
Rectangle {
    id: root
    objectName: "scheduledPostCard_" + card.draftId
    required property var card
    signal publishRequested()
    signal cancelRequested()
    signal rescheduleRequested()
    signal linkOpened(string url)
    signal opened()

    readonly property color statusColor: card.statusColor
    radius: 16
    color: AppThemeService.cardColor
    border.width: 1
    border.color: card.borderKnown ? Qt.alpha(statusColor, 0.2) : AppThemeService.dividerColor
    implicitHeight: body.implicitHeight + 28

    component Pill: Rectangle {
        property alias text: pillText.text
        property string icon: ""
        property color tint: ZqDtColors.textSecondary
        height: 24; radius: 12
        width: pillRow.implicitWidth + 16
        color: Qt.alpha(tint, 0.12)
        border.width: 1; border.color: Qt.alpha(tint, 0.25)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            ZqGlyph { visible: parent.parent.icon !== ""; name: parent.parent.icon; size: 13; color: parent.parent.tint; anchors.verticalCenter: parent.verticalCenter }
            Text { id: pillText; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.DemiBold; color: parent.parent.tint }
        }
    }

    // A tap anywhere but on a button opens the post's detail sheet.
    ZqPressArea {
        name: "Open the post: " + (root.card.dateText || "")
        objectName: "postCardOpen"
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
            Pill { visible: root.card.timeText !== undefined; text: root.card.timeText || ""; icon: "schedule_rounded"; tint: "#8B7CF6" }
            Pill { text: root.card.avatarName; tint: ZqDtColors.textSecondary }
            Item { Layout.fillWidth: true }
            Pill { objectName: "postStatusChip"; text: root.card.statusLabel; tint: root.statusColor }
        }
        Text {
            visible: root.card.dateText !== undefined
            text: root.card.dateText || ""
            font.family: "Poppins"; font.pixelSize: 11
            color: ZqDtColors.textTertiary
        }
        Row {
            visible: root.card.publishedText !== undefined
            spacing: 4
            ZqGlyph { name: "check_circle_rounded"; size: 14; color: "#34D399" }
            Text { text: root.card.publishedText || ""; font.family: "Poppins"; font.pixelSize: 12; color: "#34D399" }
        }
        Flow {
            Layout.fillWidth: true
            visible: root.card.links.length > 0
            spacing: 6
            Repeater {
                model: root.card.links
                delegate: Rectangle {
                    required property var modelData
                    height: 24; radius: 12
                    width: linkRow.implicitWidth + 16
                    color: Qt.alpha("#34D399", 0.08)
                    border.width: 1; border.color: Qt.alpha("#34D399", 0.2)
                    Row {
                        id: linkRow
                        anchors.centerIn: parent
                        spacing: 4
                        ZqGlyph { name: "open_in_new_rounded"; size: 12; color: "#34D399" }
                        Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 11; color: "#34D399" }
                    }
                    ZqPressArea { name: modelData.label; anchors.fill: parent; onClicked: root.linkOpened(modelData.url) }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                visible: root.card.hasMedia
                Layout.preferredWidth: 56; Layout.preferredHeight: 56
                radius: 10; clip: true
                color: AppThemeService.cardColorElevated
                border.width: 1; border.color: AppThemeService.dividerColor
                Image {
                    id: thumb
                    anchors.fill: parent
                    visible: root.card.thumbnailUrl !== ""
                    source: root.card.thumbnailUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                ZqGlyph {
                    anchors.centerIn: parent
                    visible: root.card.thumbnailUrl === "" || thumb.status === Image.Error
                    name: thumb.status === Image.Error ? "broken_image_rounded" : root.card.mediaIcon
                    size: 22
                    color: Qt.alpha("#8B7CF6", 0.6)
                }
                Rectangle {
                    visible: root.card.isVideo
                    anchors.centerIn: parent
                    width: 24; height: 24; radius: 12
                    color: Qt.alpha(AppThemeService.sheetBackground, AppThemeService.isLightMode ? 0.78 : 0.55)
                    border.width: 1; border.color: AppThemeService.dividerColor
                    ZqGlyph { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 14; color: ZqDtColors.textPrimary }
                }
                Text {
                    visible: root.card.moreImages !== ""
                    anchors { right: parent.right; bottom: parent.bottom; margins: 3 }
                    text: root.card.moreImages
                    font.family: "Poppins"; font.pixelSize: 10; font.weight: Font.DemiBold
                    color: ZqDtColors.textPrimary
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.card.text
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                elide: Text.ElideRight
                lineHeight: 1.4
                font.family: "Poppins"; font.pixelSize: 13
                color: ZqDtColors.textPrimary
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            ZqGlyph { name: "share_rounded"; size: 14; color: ZqDtColors.textTertiary }
            Text {
                visible: root.card.badges.length === 0
                text: "No platforms"
                font.family: "Poppins"; font.pixelSize: 11
                color: ZqDtColors.textTertiary
            }
            Repeater {
                model: root.card.badges
                delegate: Rectangle {
                    required property var modelData
                    height: 24; radius: 16
                    width: badgeRow.implicitWidth + 16
                    color: AppThemeService.cardColor
                    border.width: 1; border.color: AppThemeService.dividerColor
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        PlatformLogo {
                            visible: modelData.icon === "logo"
                            platform: "quarnhold"
                            size: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        ZqGlyph { visible: modelData.icon !== "logo"; name: modelData.icon; size: 12; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.Medium; color: ZqDtColors.textPrimary }
                    }
                }
            }
        }
        RowLayout {
            visible: root.card.reason !== ""
            Layout.fillWidth: true
            spacing: 6
            ZqGlyph { name: "auto_awesome"; size: 13; color: Qt.alpha("#F59E0B", 0.7) }
            Text {
                Layout.fillWidth: true
                text: root.card.reason
                elide: Text.ElideRight
                font.family: "Poppins"; font.pixelSize: 11; font.italic: true
                color: ZqDtColors.textTertiary
            }
        }
        Rectangle {
            objectName: "postErrorBox"
            visible: root.card.showError
            Layout.fillWidth: true
            implicitHeight: errorRow.implicitHeight + 16
            radius: 10
            color: Qt.alpha("#FF6B6B", 0.08)
            border.width: 1; border.color: Qt.alpha("#FF6B6B", 0.15)
            RowLayout {
                id: errorRow
                x: 10; y: 8
                width: parent.width - 20
                spacing: 6
                ZqGlyph { name: "error_outline"; size: 14; color: "#FF6B6B" }
                Text {
                    Layout.fillWidth: true
                    text: root.card.errorText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: "Poppins"; font.pixelSize: 11
                    color: Qt.alpha("#FF6B6B", 0.85)
                }
            }
        }
        RowLayout {
            visible: root.card.canPublishNow || root.card.canCancel
            Layout.fillWidth: true
            spacing: 8
            ZqButton {
                objectName: "postPublishNow"
                Layout.fillWidth: true
                visible: root.card.canPublishNow
                label: "Publish now"; icon: "send_rounded"
                busy: root.card.busy
                action: function() { root.publishRequested() }
            }
            ZqGhostButton {
                objectName: "postReschedule"
                Layout.fillWidth: true
                visible: root.card.canReschedule
                label: "Reschedule"; icon: "schedule_rounded"
                action: root.card.busy ? null : function() { root.rescheduleRequested() }
            }
            ZqIconButton {
                accessibleName: "Cancel this post"
                objectName: "postCancel"
                visible: root.card.canCancel
                icon: "close_rounded"; danger: true
                action: root.card.busy ? null : function() { root.cancelRequested() }
            }
        }
    }
}
