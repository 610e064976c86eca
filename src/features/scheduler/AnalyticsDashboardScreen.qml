import QtQuick
import QtQuick.Layouts
import Quarnhold

// Posting analytics of one avatar and period: the summary card with the refresh, the
// engagement strip, the platforms, the top posts and the best times. The calendar button
// opens the posting calendar.
Item {
    id: screen
    objectName: "analyticsDashboardScreen"
    property int destination: -1
    signal openDestination(string name)

    readonly property color accent: "#8B7CF6"

    AnalyticsDashboardController {
        id: controller
        objectName: "analyticsDashboardController"
        dark: !AppThemeService.isLightMode
    }

    Rectangle { anchors.fill: parent; color: ZqDtColors.contentBg }

    component Glass: Rectangle {
        default property alias content: inner.data
        property real margin: 16
        width: parent ? parent.width : 0
        implicitHeight: inner.childrenRect.height + 2 * margin
        radius: 16
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.dividerColor
        Item {
            id: inner
            x: parent.margin; y: parent.margin
            width: parent.width - 2 * parent.margin
            height: childrenRect.height
        }
    }
    component SectionTitle: Text {
        font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
        color: ZqDtColors.textSecondary
    }
    component ChoiceChip: Rectangle {
        id: chip
        property string label: ""
        property bool selected: false
        property var action: null
        // An avatar chip leads with the avatar's round picture, when it has one.
        property string imageUrl: ""
        property int idleWeight: Font.Normal
        height: 30; radius: 15
        width: chipRow.implicitWidth + 28
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: chip.selected ? "#8B7CF6" : AppThemeService.cardColor }
            GradientStop { position: 1; color: chip.selected ? "#9D8DF7" : AppThemeService.cardColor }
        }
        border.width: 1
        border.color: selected ? Qt.alpha("#8B7CF6", 0.4) : AppThemeService.dividerColor
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            AvatarCircle {
                objectName: "choiceChipPicture"
                visible: chip.imageUrl !== ""
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                source: chip.imageUrl
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                font.family: "Poppins"; font.pixelSize: 12
                font.weight: chip.selected ? Font.DemiBold : chip.idleWeight
                color: chip.selected ? "white" : ZqDtColors.textTertiary
            }
        }
        ZqPressArea { name: chip.label; checkable: true; checked: chip.selected; anchors.fill: parent; onClicked: if (chip.action) chip.action() }
    }

    Rectangle {
        id: topBar
        objectName: "analyticsTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 52
        color: AppThemeService.cardColor
        z: 2
        Text {
            anchors.centerIn: parent
            text: "Analytics"
            font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold
            color: ZqDtColors.textPrimary
        }
        Row {
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            spacing: 6
            ZqIconButton {
                objectName: "analyticsCalendar"
                icon: "calendar_month_rounded"; color: screen.accent; tooltip: "Scheduled Posts"
                action: function() { screen.openDestination("scheduler") }
            }
            Item {
                width: 30; height: 30
                ZqSpinner { anchors.centerIn: parent; width: 16; height: 16; color: Qt.alpha(screen.accent, 0.5); visible: controller.isLoading }
                ZqIconButton {
                    accessibleName: "Reload"
                    objectName: "analyticsReload"
                    anchors.fill: parent
                    visible: !controller.isLoading
                    icon: "refresh_rounded"
                    action: function() { controller.reload() }
                }
            }
        }
        ZqDivider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
    }

    ZqSpinner {
        anchors.centerIn: parent
        width: 28; height: 28
        color: Qt.alpha(screen.accent, 0.4)
        visible: controller.isLoading && !controller.hasAnalytics
    }

    Column {
        objectName: "analyticsEmpty"
        anchors.centerIn: parent
        spacing: 8
        visible: !controller.isLoading && !controller.hasAnalytics
        ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "analytics_rounded"; size: 48; color: AppThemeService.dividerColor }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No analytics data yet"; font.family: "Poppins"; font.pixelSize: 14; color: ZqDtColors.textTertiary }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Schedule some posts to see insights here"; font.family: "Poppins"; font.pixelSize: 12; color: Qt.alpha(ZqDtColors.textTertiary, 0.6) }
    }

    Flickable {
        id: scroller
        objectName: "analyticsList"
        visible: controller.hasAnalytics
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentHeight: column.implicitHeight + 40
        clip: true
        onDragEnded: if (contentY < -60) controller.reload()

        Column {
            id: column
            x: Math.max(20, (scroller.width - width) / 2); y: 16
            width: Math.min(scroller.width - 40, 760)
            spacing: 14

            Flow {
                objectName: "analyticsAvatars"
                width: parent.width
                spacing: 8
                visible: controller.avatarChips.length > 0
                Repeater {
                    model: controller.avatarChips
                    delegate: ChoiceChip {
                        required property var modelData
                        objectName: "analyticsAvatar_" + modelData.id
                        label: modelData.name
                        imageUrl: modelData.imageUrl
                        idleWeight: Font.Medium
                        selected: modelData.selected
                        action: function() { controller.selectAvatar(modelData.id) }
                    }
                }
            }
            Row {
                objectName: "analyticsPeriods"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Repeater {
                    model: controller.periodChips
                    delegate: ChoiceChip {
                        required property var modelData
                        objectName: "period_" + modelData.days
                        label: modelData.label
                        selected: modelData.selected
                        action: function() { controller.setPeriod(modelData.days) }
                    }
                }
            }

            Glass {
                objectName: "analyticsHero"
                Column {
                    width: parent.width
                    spacing: 14
                    RowLayout {
                        width: parent.width
                        Column {
                            Layout.fillWidth: true
                            spacing: 4
                            Text { text: "Engagement Score"; font.family: "Poppins"; font.pixelSize: 12; color: ZqDtColors.textTertiary }
                            Text { objectName: "heroScore"; text: controller.hero.score || "0"; font.family: "Poppins"; font.pixelSize: 34; font.weight: Font.Bold; color: ZqDtColors.textPrimary }
                            Rectangle {
                                visible: controller.hero.showRate === true
                                height: 22; radius: 11; width: rateText.implicitWidth + 16
                                color: Qt.alpha(controller.hero.rateColor || "#808080", 0.15)
                                Text { id: rateText; anchors.centerIn: parent; text: controller.hero.rateText || ""; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.DemiBold; color: controller.hero.rateColor || "#808080" }
                            }
                        }
                        Item {
                            Layout.preferredWidth: 84; Layout.preferredHeight: 84
                            Canvas {
                                id: ring
                                anchors.fill: parent
                                property real fraction: controller.hero.success || 0
                                property color tint: controller.hero.successColor || "#FF6B6B"
                                onFractionChanged: requestPaint()
                                onTintChanged: requestPaint()
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    ctx.lineWidth = 7
                                    ctx.strokeStyle = AppThemeService.dividerColor
                                    ctx.beginPath(); ctx.arc(width / 2, height / 2, width / 2 - 5, 0, 2 * Math.PI); ctx.stroke()
                                    ctx.strokeStyle = tint
                                    ctx.beginPath(); ctx.arc(width / 2, height / 2, width / 2 - 5, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fraction); ctx.stroke()
                                }
                            }
                            Column {
                                anchors.centerIn: parent
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: controller.hero.successText || ""; font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold; color: ZqDtColors.textPrimary }
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "success"; font.family: "Poppins"; font.pixelSize: 10; color: ZqDtColors.textTertiary }
                            }
                        }
                    }
                    RowLayout {
                        width: parent.width
                        Repeater {
                            model: [
                                { icon: "article_rounded", value: controller.hero.posted || "0", label: "published" },
                                { icon: "speed_rounded", value: controller.hero.perWeek || "0.0", label: "/week" },
                                { icon: "sync_rounded", value: controller.hero.lastSync || "", label: "last sync" }
                            ]
                            delegate: Row {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 6
                                ZqGlyph { name: modelData.icon; size: 18; color: Qt.alpha(screen.accent, 0.6); anchors.verticalCenter: parent.verticalCenter }
                                Column {
                                    Text { text: modelData.value; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: ZqDtColors.textPrimary }
                                    Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 10; color: ZqDtColors.textTertiary }
                                }
                            }
                        }
                    }
                    ZqButton {
                        objectName: "analyticsRefresh"
                        width: parent.width
                        icon: "cloud_download_rounded"
                        label: controller.hero.refreshLabel || ""
                        busy: controller.isSyncing
                        action: function() { controller.refreshPlatforms() }
                    }
                    Row {
                        spacing: 6
                        ZqGlyph { name: "info_outline_rounded"; size: 14; color: ZqDtColors.textTertiary }
                        Text { text: "Pulls each connected platform's latest posts in 1 call."; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textTertiary }
                    }
                }
            }

            Row {
                objectName: "analyticsEngagement"
                visible: controller.engagementTiles.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: controller.engagementTiles
                    delegate: Rectangle {
                        required property var modelData
                        width: (column.width - 32) / 5
                        height: 82
                        radius: 12
                        color: Qt.alpha(modelData.color, 0.08)
                        border.width: 1; border.color: Qt.alpha(modelData.color, 0.15)
                        Column {
                            anchors.centerIn: parent
                            spacing: 3
                            ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: modelData.icon; size: 18; color: modelData.color }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.value; font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.Bold; color: ZqDtColors.textPrimary }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.label; font.family: "Poppins"; font.pixelSize: 10; color: ZqDtColors.textTertiary }
                        }
                    }
                }
            }

            SectionTitle { visible: controller.platformHeading !== ""; text: controller.platformHeading }
            Repeater {
                model: controller.platformRows
                delegate: Glass {
                    id: card
                    required property var modelData
                    Column {
                        width: parent.width
                        spacing: 8
                        RowLayout {
                            width: parent.width
                            spacing: 10
                            PlatformLogo { platform: modelData.platform; size: 22 }
                            Column {
                                Layout.fillWidth: true
                                Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: ZqDtColors.textPrimary }
                                Text { visible: modelData.handleLine !== ""; text: modelData.handleLine; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textTertiary }
                            }
                            Rectangle {
                                height: 22; radius: 11; width: pillText.implicitWidth + 16
                                color: Qt.alpha(modelData.statusColor, 0.15)
                                Text { id: pillText; anchors.centerIn: parent; text: modelData.status; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.DemiBold; color: modelData.statusColor }
                            }
                        }
                        Text { visible: modelData.error !== ""; text: modelData.error; font.family: "Poppins"; font.pixelSize: 11; color: "#F59E0B" }
                        RowLayout {
                            objectName: "platformMetrics"
                            visible: modelData.showMetrics
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: modelData.metrics
                                delegate: Column {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    spacing: 2
                                    Row {
                                        spacing: 4
                                        ZqGlyph { name: modelData.icon; size: 12; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 10; color: ZqDtColors.textSecondary }
                                    }
                                    Text { text: modelData.value; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.Bold; color: ZqDtColors.textPrimary }
                                }
                            }
                        }
                        Rectangle { visible: modelData.topPosts.length > 0; width: parent.width; height: 1; color: AppThemeService.dividerColor }
                        Text { visible: modelData.topPosts.length > 0; text: "Top posts"; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.DemiBold; color: ZqDtColors.textSecondary }
                        Repeater {
                            model: modelData.topPosts
                            delegate: RowLayout {
                                id: topRow
                                required property var modelData
                                width: card.width - 2 * card.margin
                                spacing: 6
                                ZqGlyph { name: "auto_awesome_rounded"; size: 12; color: Qt.alpha(card.modelData.color, 0.7) }
                                Text { Layout.fillWidth: true; text: topRow.modelData.title; elide: Text.ElideRight; maximumLineCount: 1; font.family: "Poppins"; font.pixelSize: 12; color: ZqDtColors.textPrimary }
                                Text { text: topRow.modelData.value; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textSecondary }
                            }
                        }
                    }
                }
            }

            Glass {
                objectName: "analyticsLeaderboard"
                visible: controller.leaderboardRows.length > 0
                Column {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: controller.leaderboardRows
                        delegate: Column {
                            id: board
                            required property var modelData
                            width: parent.width
                            spacing: 8
                            Rectangle { visible: board.modelData.rank > 0; width: parent.width; height: 1; color: Qt.alpha(AppThemeService.dividerColor, 0.3) }
                            RowLayout {
                                width: parent.width
                                spacing: 10
                                Rectangle {
                                    width: 30; height: 30; radius: 15
                                    color: Qt.alpha(board.modelData.color, 0.12)
                                    ZqGlyph { visible: board.modelData.badge !== ""; anchors.centerIn: parent; name: board.modelData.badge; size: 16; color: board.modelData.color }
                                    Text { visible: board.modelData.badge === ""; anchors.centerIn: parent; text: board.modelData.rankText; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.Bold; color: board.modelData.color }
                                }
                                PlatformLogo { platform: board.modelData.platform; size: 20 }
                                Text { Layout.fillWidth: true; text: board.modelData.label; elide: Text.ElideRight; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: ZqDtColors.textPrimary }
                                Rectangle {
                                    height: 20; radius: 10; width: postsPill.implicitWidth + 14
                                    color: Qt.alpha(board.modelData.color, 0.10)
                                    Text { id: postsPill; anchors.centerIn: parent; text: board.modelData.postsText; font.family: "Poppins"; font.pixelSize: 10; color: board.modelData.color }
                                }
                                Text { text: board.modelData.rateText; font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold; color: board.modelData.rateColor }
                            }
                            Rectangle {
                                width: parent.width; height: 6; radius: 3
                                color: AppThemeService.cardColor
                                Rectangle { width: parent.width * board.modelData.fill; height: parent.height; radius: 3; color: board.modelData.color }
                            }
                            RowLayout {
                                width: parent.width
                                spacing: 12
                                Repeater {
                                    model: [["visibility_outlined", board.modelData.views], ["favorite_border_rounded", board.modelData.likes],
                                            ["chat_bubble_outline_rounded", board.modelData.comments], ["share_outlined", board.modelData.shares]]
                                    delegate: Row {
                                        required property var modelData
                                        spacing: 3
                                        ZqGlyph { name: modelData[0]; size: 12; color: ZqDtColors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: modelData[1]; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textSecondary }
                                    }
                                }
                                Item { Layout.fillWidth: true }
                                Text { text: board.modelData.score; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.Bold; color: screen.accent }
                            }
                        }
                    }
                }
            }

            SectionTitle { visible: controller.topPosts.length > 0; text: "Top Performing Posts" }
            Glass {
                objectName: "analyticsTopPosts"
                visible: controller.topPosts.length > 0
                margin: 12
                Column {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: controller.topPosts
                        delegate: Column {
                            id: topRow
                            required property var modelData
                            required property int index
                            width: parent.width
                            spacing: 10
                            Rectangle { visible: topRow.index > 0; width: parent.width; height: 1; color: AppThemeService.dividerColor }
                            RowLayout {
                                width: parent.width
                                spacing: 10
                                Rectangle {
                                    Layout.preferredWidth: 34
                                    Layout.preferredHeight: 26
                                    radius: 8
                                    gradient: Gradient {
                                        GradientStop { position: 0; color: topRow.index === 0 ? Qt.rgba(1, 0.84, 0, 0.30) : ZqDtColors.inputBg }
                                        GradientStop { position: 1; color: topRow.index === 0 ? Qt.rgba(1, 0.84, 0, 0.10) : ZqDtColors.inputBg }
                                    }
                                    Text {
                                        anchors.centerIn: parent
                                        text: "#" + topRow.modelData.rank
                                        font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.Bold
                                        color: topRow.index === 0 ? "#FFD700" : ZqDtColors.textTertiary
                                    }
                                }
                                Column {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text { width: parent.width; text: topRow.modelData.title; elide: Text.ElideRight; maximumLineCount: 1; font.family: "Poppins"; font.pixelSize: 13; color: ZqDtColors.textPrimary }
                                    Row {
                                        spacing: 4
                                        Repeater {
                                            model: topRow.modelData.platforms
                                            delegate: PlatformLogo { required property var modelData; platform: modelData.platform; size: 12 }
                                        }
                                        Text {
                                            visible: topRow.modelData.date !== ""
                                            leftPadding: topRow.modelData.platforms.length > 0 ? 4 : 0
                                            text: topRow.modelData.date
                                            font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textTertiary
                                        }
                                    }
                                }
                                Column {
                                    spacing: 3
                                    Text { anchors.right: parent.right; text: topRow.modelData.score; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.Bold; color: screen.accent }
                                    Row {
                                        anchors.right: parent.right
                                        spacing: 8
                                        Repeater {
                                            model: [{ icon: "visibility_outlined", value: topRow.modelData.views },
                                                    { icon: "favorite_border_rounded", value: topRow.modelData.likes },
                                                    { icon: "chat_bubble_outline_rounded", value: topRow.modelData.comments }]
                                            delegate: Row {
                                                required property var modelData
                                                spacing: 3
                                                ZqGlyph { name: modelData.icon; size: 11; color: ZqDtColors.textTertiary }
                                                Text { text: modelData.value; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textSecondary }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            SectionTitle { visible: controller.contentMix.length > 0; text: "Content Mix" }
            Glass {
                objectName: "analyticsContentMix"
                visible: controller.contentMix.length > 0
                Column {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: controller.contentMix
                        delegate: RowLayout {
                            required property var modelData
                            width: parent.width
                            spacing: 10
                            ZqGlyph { name: modelData.icon; size: 18; color: modelData.color }
                            Text { Layout.preferredWidth: 90; text: modelData.label; font.family: "Poppins"; font.pixelSize: 12; color: ZqDtColors.textPrimary }
                            Rectangle {
                                Layout.fillWidth: true
                                height: 6; radius: 3
                                color: AppThemeService.dividerColor
                                Rectangle { width: parent.width * modelData.fill; height: parent.height; radius: 3; color: modelData.color }
                            }
                            Column {
                                Text { text: modelData.views; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textPrimary }
                                Text { text: modelData.posts; font.family: "Poppins"; font.pixelSize: 10; color: ZqDtColors.textTertiary }
                            }
                        }
                    }
                }
            }

            SectionTitle { visible: controller.insights.bestDay !== undefined || controller.insights.peakHour !== undefined || controller.insights.heatmap !== undefined || controller.insights.slots !== undefined; text: "Smart Insights" }
            Glass {
                objectName: "analyticsInsights"
                visible: controller.insights.bestDay !== undefined || controller.insights.peakHour !== undefined || controller.insights.heatmap !== undefined || controller.insights.slots !== undefined
                Column {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: [{ show: controller.insights.bestDay !== undefined, icon: "calendar_today", tone: "#34D399",
                                  label: "Best day to post", value: controller.insights.bestDay || "" },
                                { show: controller.insights.peakHour !== undefined, icon: "schedule", tone: "#F59E0B",
                                  label: "Peak engagement hour", value: controller.insights.peakHour || "" }]
                        delegate: Row {
                            required property var modelData
                            visible: modelData.show
                            spacing: 10
                            Rectangle {
                                width: 32; height: 32; radius: 8
                                color: Qt.alpha(modelData.tone, 0.12)
                                ZqGlyph { anchors.centerIn: parent; name: modelData.icon; size: 18; color: modelData.tone }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                Text { text: modelData.label; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textTertiary }
                                Text { text: modelData.value; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: ZqDtColors.textPrimary }
                            }
                        }
                    }
                    Row {
                        objectName: "analyticsHeatmap"
                        visible: controller.insights.heatmap !== undefined
                        spacing: 8
                        Repeater {
                            model: controller.insights.heatmap || []
                            delegate: Column {
                                required property var modelData
                                spacing: 4
                                Rectangle {
                                    width: 36; height: 36; radius: 8
                                    color: modelData.count > 0 ? Qt.tint(Qt.alpha(screen.accent, 0.15), Qt.alpha(screen.accent, 0.55 * modelData.shade)) : AppThemeService.cardColor
                                    border.width: 1
                                    border.color: modelData.count > 0 ? Qt.alpha(screen.accent, 0.3) : Qt.alpha(AppThemeService.dividerColor, 0.3)
                                    Text { anchors.centerIn: parent; text: modelData.text; font.family: "Poppins"; font.pixelSize: 12; color: modelData.count > 0 ? "white" : Qt.alpha(ZqDtColors.textTertiary, 0.4) }
                                }
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.letter; font.family: "Poppins"; font.pixelSize: 10; color: modelData.count > 0 ? ZqDtColors.textSecondary : Qt.alpha(ZqDtColors.textTertiary, 0.5) }
                            }
                        }
                    }
                    Text {
                        visible: (controller.insights.slots || []).length > 0
                        text: "Recommended Posting Slots"
                        font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.DemiBold
                        color: ZqDtColors.textTertiary
                    }
                    Repeater {
                        model: controller.insights.slots || []
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "analyticsSlot_" + index
                            required property int index
                            width: parent.width
                            height: slotText.implicitHeight + 20
                            radius: 10
                            border.width: 1
                            border.color: Qt.alpha(screen.accent, 0.15)
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: Qt.alpha(screen.accent, 0.08) }
                                GradientStop { position: 1; color: Qt.alpha(screen.accent, 0.03) }
                            }
                            Column {
                                id: slotText
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 48
                                Row {
                                    spacing: 6
                                    Text { text: modelData.when; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.Medium; color: ZqDtColors.textPrimary }
                                    Text { text: modelData.zone; font.family: "Poppins"; font.pixelSize: 10; color: ZqDtColors.textTertiary }
                                }
                                Text { width: parent.width; wrapMode: Text.Wrap; text: modelData.reason; font.family: "Poppins"; font.pixelSize: 11; color: ZqDtColors.textTertiary }
                            }
                            ZqGlyph { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; name: "auto_awesome"; size: 16; color: "#9D8DF7" }
                        }
                    }
                }
            }
        }
    }
}
