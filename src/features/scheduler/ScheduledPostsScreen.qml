import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Quarnhold

// The posting calendar: a month of posts and content plans, the day's cards under a status
// filter, and the card actions (publish now, reschedule, cancel).
Item {
    id: screen
    objectName: "scheduledPostsScreen"
    // Named in the title bar after the destination.
    readonly property string breadcrumb: "Scheduled Posts"
    property int destination: -1
    signal openDestination(string name)

    readonly property color violet: "#8B7CF6"
    readonly property color red: "#FF6B6B"

    ScheduledPostsController {
        id: controller
        objectName: "scheduledPostsController"
        dark: !AppThemeService.isLightMode
    }

    Rectangle { anchors.fill: parent; color: ZqDtColors.contentBg }

    // Top bar: title, analytics, refresh.
    Rectangle {
        id: topBar
        objectName: "scheduledPostsTopBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 52
        color: ZqDtColors.panelBg
        Text {
            anchors.centerIn: parent
            text: "Scheduled Posts"
            font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold
            color: ZqDtColors.textPrimary
        }
        Row {
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            spacing: 6
            ZqIconButton {
                objectName: "scheduledPostsAnalytics"
                icon: "bar_chart_rounded"; color: screen.violet; tooltip: "Analytics"
                action: function() { screen.openDestination("analytics") }
            }
            Item {
                width: 30; height: 30
                ZqSpinner { anchors.centerIn: parent; width: 16; height: 16; color: screen.violet; visible: controller.isLoading }
                ZqIconButton {
                    accessibleName: "Reload"
                    objectName: "scheduledPostsRefresh"
                    anchors.fill: parent
                    visible: !controller.isLoading
                    icon: "refresh_rounded"
                    action: function() { controller.reload() }
                }
            }
        }
        ZqDivider { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
    }

    Flickable {
        id: scroller
        objectName: "scheduledPostsList"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        onDragEnded: if (contentY < -60) controller.reload()

        Column {
            id: column
            x: Math.max(20, (scroller.width - width) / 2); y: 16
            width: Math.min(scroller.width - 40, 760)
            spacing: 14

            // Month calendar.
            Rectangle {
                objectName: "scheduledPostsCalendar"
                width: parent.width
                height: calendarColumn.implicitHeight + 24
                radius: 16
                color: AppThemeService.cardColor
                border.width: 1; border.color: ZqDtColors.border
                Column {
                    id: calendarColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    Item {
                        width: parent.width; height: 32
                        ZqIconButton {
                            accessibleName: "Previous month"
                            objectName: "calendarPrevious"
                            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                            icon: "chevron_left_rounded"
                            action: controller.canGoBack ? function() { controller.turnMonth(-1) } : null
                        }
                        Text {
                            objectName: "calendarTitle"
                            anchors.centerIn: parent
                            text: controller.monthTitle
                            font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
                            color: ZqDtColors.textPrimary
                        }
                        ZqIconButton {
                            accessibleName: "Next month"
                            objectName: "calendarNext"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            icon: "chevron_right_rounded"
                            action: controller.canGoForward ? function() { controller.turnMonth(1) } : null
                        }
                    }
                    Grid {
                        columns: 7
                        width: parent.width
                        Repeater {
                            model: controller.weekdayHeads
                            delegate: Text {
                                required property var modelData
                                width: calendarColumn.width / 7
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData.name
                                font.family: "Poppins"; font.pixelSize: 11
                                color: modelData.weekend ? ZqDtColors.textTertiary : ZqDtColors.textSecondary
                            }
                        }
                    }
                    Grid {
                        objectName: "calendarDays"
                        columns: 7
                        width: parent.width
                        // A horizontal drag or flick over the days turns the month, as the chevrons do.
                        DragHandler {
                            objectName: "calendarSwipe"
                            target: null
                            yAxis.enabled: false
                            onActiveChanged: {
                                if (active) return
                                const dx = translation.x
                                const vx = centroid.velocity.x
                                if ((dx < -60 || vx < -600) && controller.canGoForward) controller.turnMonth(1)
                                else if ((dx > 60 || vx > 600) && controller.canGoBack) controller.turnMonth(-1)
                            }
                        }
                        Repeater {
                            model: controller.calendarCells
                            delegate: Item {
                                id: cell
                                required property var modelData
                                width: calendarColumn.width / 7
                                height: 46
                                Rectangle {
                                    anchors.centerIn: parent
                                    anchors.verticalCenterOffset: -4
                                    width: 34; height: 34; radius: 17
                                    visible: !cell.modelData.blank && (cell.modelData.isSelected || cell.modelData.isToday)
                                    gradient: Gradient {
                                        GradientStop { position: 0; color: cell.modelData.isSelected ? "#8B7CF6" : Qt.alpha(AppThemeService.accentColor, 0.25) }
                                        GradientStop { position: 1; color: cell.modelData.isSelected ? "#9D8DF7" : Qt.alpha(AppThemeService.accentColor, 0.25) }
                                    }
                                }
                                Text {
                                    anchors.centerIn: parent
                                    anchors.verticalCenterOffset: -4
                                    visible: !cell.modelData.blank
                                    text: cell.modelData.blank ? "" : cell.modelData.day
                                    font.family: "Poppins"; font.pixelSize: 13
                                    font.weight: cell.modelData.isSelected ? Font.DemiBold : Font.Normal
                                    color: cell.modelData.isSelected ? "white"
                                         : (cell.modelData.isWeekend ? ZqDtColors.textTertiary : ZqDtColors.textPrimary)
                                }
                                Row {
                                    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 4 }
                                    spacing: 2
                                    Repeater {
                                        model: cell.modelData.blank ? [] : cell.modelData.dots
                                        delegate: Rectangle {
                                            required property string modelData
                                            width: 6; height: 6; radius: 3
                                            color: modelData
                                        }
                                    }
                                }
                                ZqPressArea {
                                    name: cell.modelData.blank ? "" : String(cell.modelData.day)
                                    anchors.fill: parent
                                    enabled: !cell.modelData.blank
                                    onClicked: controller.selectDay(cell.modelData.date)
                                }
                            }
                        }
                    }
                }
            }

            // Status filter.
            Flow {
                objectName: "scheduledPostsFilters"
                width: parent.width
                spacing: 8
                Repeater {
                    model: controller.filters
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        objectName: "filter_" + (modelData.key === "" ? "all" : modelData.key)
                        height: 30; radius: 15
                        width: chipRow.implicitWidth + 24
                        color: modelData.selected ? Qt.alpha(modelData.color, 0.18) : AppThemeService.cardColor
                        border.width: 1
                        border.color: modelData.selected ? Qt.alpha(modelData.color, 0.4) : ZqDtColors.border
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle { visible: chip.modelData.selected; width: 6; height: 6; radius: 3; color: chip.modelData.color; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: chip.modelData.label
                                font.family: "Poppins"; font.pixelSize: 12
                                font.weight: chip.modelData.selected ? Font.DemiBold : Font.Normal
                                color: chip.modelData.selected ? chip.modelData.color : ZqDtColors.textSecondary
                            }
                        }
                        ZqPressArea { name: chip.modelData.label; checkable: true; checked: chip.modelData.selected; anchors.fill: parent; onClicked: controller.setFilterStatus(chip.modelData.key) }
                    }
                }
            }

            Text {
                objectName: "scheduledPostsDay"
                text: controller.dayLabel
                font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }

            ZqSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24; height: 24
                color: screen.violet
                visible: controller.showSpinner
            }

            Column {
                objectName: "scheduledPostsEmpty"
                width: parent.width
                spacing: 8
                visible: !controller.showSpinner && controller.dayPostCards.length === 0 && controller.dayPlanCards.length === 0
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "event_rounded"; size: 32; color: ZqDtColors.textTertiary }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: controller.emptyText
                    font.family: "Poppins"; font.pixelSize: 13
                    color: ZqDtColors.textSecondary
                }
            }

            Repeater {
                model: controller.dayPlanCards
                delegate: ContentPlanCard {
                    required property var modelData
                    width: column.width
                    card: modelData
                    onOpened: planSheet.show(card.planId)
                }
            }
            Repeater {
                model: controller.dayPostCards
                delegate: ScheduledPostCard {
                    required property var modelData
                    width: column.width
                    card: modelData
                    onPublishRequested: confirm.ask("Publish this post now?", function() { controller.publishNowById(card.draftId) })
                    onCancelRequested: confirm.ask("Cancel this post?", function() { controller.cancelById(card.draftId) }, "Cancel the post", "Keep it")
                    onRescheduleRequested: reschedule.start(card.draftId)
                    onLinkOpened: (url) => controller.openLink(url)
                    onOpened: postSheet.show(controller.postDetail(card.draftId))
                }
            }
        }
    }

    PostDetailSheet {
        id: postSheet
        backdrop: scroller
        onPublishRequested: (id) => confirm.ask("Publish this post now?", function() { controller.publishNowById(id) })
        onCancelRequested: (id) => confirm.ask("Cancel this post?", function() { controller.cancelById(id) }, "Cancel the post", "Keep it")
        onRescheduleRequested: (id) => reschedule.start(id)
        onLinkOpened: (url) => controller.openLink(url)
        onCopyRequested: (text) => controller.copyText(text)
    }
    ContentPlanSheet {
        id: planSheet
        controller: controller
    }
    ScheduledConfirmDialog { id: confirm }
    PlanDayPicker {
        id: rescheduleDay
        objectName: "rescheduleDatePicker"
    }
    RescheduleDialog {
        id: reschedule
        controller: controller
        datePicker: rescheduleDay
    }
}
