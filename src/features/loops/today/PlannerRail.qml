import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The Schedule panel's day: the entries without a time, then one row per hour. A card's tile
// ticks it done, opens it, and can be carried to an hour or to the board beside the rail.
Item {
    id: rail
    objectName: "plannerRail"
    required property TodayScreenState pageState
    signal openCard(string cardId)
    signal openVisit()

    readonly property bool wide: width >= 560
    readonly property int rowHeight: wide ? 58 : 46

    PlannerRailState {
        id: railState
        objectName: "plannerRailState"
        pageState: rail.pageState
        onOpenCard: (cardId) => rail.openCard(cardId)
        onOpenVisit: rail.openVisit()
    }

    function kindColor(kind) {
        return kind === "scheduledPost" ? "#34D399" : kind === "plannedContent" ? "#FB7185"
             : kind === "visit" ? "#F59E0B" : "#60A5FA"
    }
    function kindIcon(kind) {
        return kind === "scheduledPost" ? "send_rounded" : kind === "plannedContent" ? "lightbulb_outline"
             : kind === "visit" ? "place_outlined" : "check_circle_outline_rounded"
    }

    // ---- carrying a card off the calendar ----
    function beginDrag(cardId, title, scenePos) {
        ghost.cardId = cardId
        ghost.title = title
        moveDrag(scenePos)
        ghost.Drag.active = true
    }
    function moveDrag(scenePos) {
        const at = ghost.parent.mapFromItem(null, scenePos.x, scenePos.y)
        ghost.x = at.x - 80
        ghost.y = at.y - 14
    }
    function endDrag() {
        if (ghost.Drag.active) ghost.Drag.drop()
        ghost.Drag.active = false
    }

    component EntryTile: Rectangle {
        id: tile
        required property var entry
        // The Week view's form: the time (or "All day") and the tick over the title.
        property bool compact: false
        readonly property color kind: rail.kindColor(entry.kind)
        objectName: "plannerEntry_" + entry.id
        implicitHeight: compact ? compactColumn.implicitHeight + 10 : Math.max(38, tileRow.implicitHeight + 12)
        radius: 8
        color: Qt.tint(ZqDtColors.panelBg, Qt.rgba(kind.r, kind.g, kind.b, AppThemeService.isLightMode ? 0.11 : 0.13))
        opacity: carry.active ? 0.3 : entry.done ? 0.62 : 1
        Rectangle {
            width: 3
            height: parent.height
            radius: 1.5
            color: tile.entry.late ? (AppThemeService.isLightMode ? "#C0392B" : "#F87171") : tile.kind
        }
        // Every kind opens its own place; an entry without its object opens nothing.
        ZqPressArea {
            name: tile.entry.title
            anchors.fill: parent
            onClicked: railState.open(tile.entry.id)
        }
        // Running and asking cards stay where they are: carrying one off would schedule it again.
        DragHandler {
            id: carry
            target: null
            enabled: tile.entry.draggable === true
            onActiveChanged: active ? rail.beginDrag(tile.entry.cardId, tile.entry.title, centroid.scenePosition) : rail.endDrag()
            onCentroidChanged: if (active) rail.moveDrag(centroid.scenePosition)
        }
        ColumnLayout {
            id: compactColumn
            visible: tile.compact
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 4
            spacing: 1
            RowLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "plannerCompactTime_" + tile.entry.id
                    Layout.fillWidth: true
                    text: tile.entry.time !== "" ? tile.entry.time : "All day"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: ZqDtColors.textSecondary
                    font: ZqDtText.caption.font
                }
                ZqIconButton {
                    accessibleName: "Mark done: " + tile.entry.title
                    checkable: true
                    checked: tile.entry.done
                    objectName: "plannerCompactTick_" + tile.entry.id
                    visible: tile.entry.tick !== ""
                    size: 22
                    iconSize: 15
                    icon: tile.entry.done || tile.entry.tick === "mark" ? "check_circle_rounded" : "radio_button_unchecked"
                    color: tile.entry.done || tile.entry.tick === "mark" ? (AppThemeService.isLightMode ? "#157347" : "#4ADE80")
                                                                        : (AppThemeService.isLightMode ? "#78787F" : "#9B9B9B")
                    action: tile.entry.tick === "button" ? () => railState.toggleDone(tile.entry.id) : null
                }
            }
            Text {
                Layout.fillWidth: true
                text: tile.entry.title
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: ZqDtText.body.font.family
                font.pixelSize: 12
                font.strikeout: tile.entry.done
                color: ZqDtColors.textPrimary
            }
        }
        RowLayout {
            id: tileRow
            visible: !tile.compact
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 10
            spacing: 6
            ZqIconButton {
                accessibleName: "Mark done: " + tile.entry.title
                checkable: true
                checked: tile.entry.done
                objectName: "plannerTick_" + tile.entry.id
                visible: tile.entry.tick !== ""
                size: 28
                iconSize: 17
                icon: tile.entry.done || tile.entry.tick === "mark" ? "check_circle_rounded" : "radio_button_unchecked"
                color: tile.entry.done || tile.entry.tick === "mark" ? (AppThemeService.isLightMode ? "#157347" : "#4ADE80")
                                                                    : (AppThemeService.isLightMode ? "#78787F" : "#9B9B9B")
                action: tile.entry.tick === "button" ? () => railState.toggleDone(tile.entry.id) : null
            }
            ZqGlyph {
                visible: tile.entry.tick === ""
                Layout.leftMargin: 4
                name: rail.kindIcon(tile.entry.kind)
                size: 13
                color: tile.kind
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: tile.entry.title
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.family: ZqDtText.body.font.family
                    font.pixelSize: 13
                    font.strikeout: tile.entry.done
                    color: ZqDtColors.textPrimary
                }
                Text {
                    visible: tile.entry.range !== ""
                    text: tile.entry.range
                    color: ZqDtColors.textSecondary
                    font: ZqDtText.caption.font
                }
            }
            Text {
                visible: tile.entry.time !== "" && tile.entry.range === ""
                text: tile.entry.time
                color: ZqDtColors.textSecondary
                font: ZqDtText.caption.font
            }
        }
    }

    // Wide, the switch sits in the header between the title and the buttons; narrow, it takes
    // its own row and its segments share it.
    component ViewSwitch: RowLayout {
        id: viewSwitch
        property bool fill: false
        spacing: 4
        Repeater {
            model: [{ value: "day", label: "Day" }, { value: "week", label: "Week" }, { value: "month", label: "Month" }]
            Rectangle {
                required property var modelData
                readonly property bool on: railState.view === modelData.value
                // Only the switch in use is named, so a lookup finds that one.
                objectName: viewSwitch.visible ? "plannerView_" + modelData.value : ""
                Layout.fillWidth: viewSwitch.fill
                Layout.preferredWidth: viewSwitch.fill ? 1 : viewLabel.implicitWidth + 24
                Layout.preferredHeight: 28
                radius: 14
                color: on ? ZqDtColors.elevatedBg : ZqDtColors.hover
                border.color: on ? ZqDtColors.border : "transparent"
                Text {
                    id: viewLabel
                    anchors.centerIn: parent
                    text: modelData.label
                    color: ZqDtColors.textPrimary
                    font.pixelSize: 13
                    font.weight: parent.on ? Font.DemiBold : Font.Medium
                }
                ZqPressArea { name: modelData.label; checkable: true; checked: parent.on; anchors.fill: parent; onClicked: railState.setView(modelData.value) }
            }
        }
    }
    // A week day's head: its weekday and its date; a tap opens the day.
    component DayHead: Item {
        id: dayHead
        required property var day
        required property int index
        objectName: "plannerWeekHead_" + index
        implicitWidth: head.implicitWidth
        implicitHeight: head.implicitHeight
        Column {
            id: head
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            opacity: dayHead.day.past ? 0.55 : 1
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: dayHead.day.weekday
                color: dayHead.day.today ? ZqDtColors.accent : ZqDtColors.textSecondary
                font: ZqDtText.overline.font
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 30; height: 30; radius: 15
                color: dayHead.day.today ? ZqDtColors.accent : "transparent"
                Text {
                    anchors.centerIn: parent
                    text: dayHead.day.day
                    color: dayHead.day.today ? "white" : ZqDtColors.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
        }
        ZqPressArea {
            name: dayHead.day.weekday + " " + dayHead.day.day
            anchors.fill: parent
            onClicked: railState.pickDay(dayHead.day.date, true)
        }
    }
    component NavButton: ZqIconButton {
        iconSize: 17
        radius: size / 2
        ToolTip.delay: 400
    }

    ColumnLayout {
        objectName: "plannerColumn"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: rail.wide ? Math.min(rail.width, 1120) : rail.width
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Layout.bottomMargin: rail.wide ? 10 : 8
            implicitHeight: Math.max(headerTitle.implicitHeight, navButtons.implicitHeight)
            Text {
                id: headerTitle
                objectName: "plannerTitle"
                anchors.left: parent.left
                anchors.right: rail.wide ? wideSwitch.left : navButtons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: railState.title
                color: ZqDtColors.textPrimary
                font.family: ZqDtText.title.font.family
                font.pixelSize: rail.wide ? 19 : 16
                font.weight: Font.Bold
            }
            ViewSwitch {
                id: wideSwitch
                visible: rail.wide
                anchors.centerIn: parent
            }
            Row {
                id: navButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                NavButton { objectName: "plannerPrevious"; icon: "chevron_left_rounded"; tooltip: "Previous"; action: () => railState.step(-1) }
                NavButton {
                    objectName: "plannerToday"
                    visible: !railState.isToday
                    icon: "today_rounded"
                    tooltip: "Back to today"
                    action: () => railState.goToday()
                }
                NavButton { objectName: "plannerNext"; icon: "chevron_right_rounded"; tooltip: "Next"; action: () => railState.step(1) }
            }
        }
        // Day, Week or Month: the focused day stays.
        ViewSwitch {
            visible: !rail.wide
            fill: true
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: ZqDtColors.border }

        // Week: at 820 and wider seven columns, each day's list scrolling by itself under its
        // head; narrower, seven rows in one scrolling list.
        Item {
            id: weekView
            objectName: "plannerWeek"
            readonly property bool columns: rail.width >= 820
            visible: railState.view === "week"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            RowLayout {
                anchors.fill: parent
                visible: weekView.columns
                spacing: 0
                Repeater {
                    model: railState.view === "week" && weekView.columns ? railState.weekDays : []
                    Rectangle {
                        id: weekColumn
                        required property var modelData
                        required property int index
                        objectName: "plannerWeekDay_" + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 1
                        color: modelData.today ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.04) : "transparent"
                        Rectangle { visible: weekColumn.index > 0; width: 1; height: parent.height; color: ZqDtColors.border }
                        DayHead {
                            id: columnHead
                            day: weekColumn.modelData
                            index: weekColumn.index
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 8
                        }
                        Flickable {
                            objectName: "plannerWeekList_" + weekColumn.index
                            anchors.top: columnHead.bottom
                            anchors.topMargin: 6
                            anchors.bottom: parent.bottom
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 6
                            anchors.rightMargin: 6
                            clip: true
                            contentHeight: columnEntries.implicitHeight + 8
                            boundsBehavior: Flickable.StopAtBounds
                            ColumnLayout {
                                id: columnEntries
                                width: parent.width
                                spacing: 4
                                Text {
                                    visible: weekColumn.modelData.entries.length === 0
                                    Layout.alignment: Qt.AlignHCenter
                                    text: "Free"
                                    color: ZqDtColors.textTertiary
                                    font: ZqDtText.caption.font
                                }
                                Repeater {
                                    model: weekColumn.modelData.entries
                                    EntryTile {
                                        required property var modelData
                                        entry: modelData
                                        compact: true
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Flickable {
                objectName: "plannerWeekRows"
                anchors.fill: parent
                visible: !weekView.columns
                clip: true
                contentHeight: weekRows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: weekRows
                    width: parent.width
                    Repeater {
                        model: railState.view === "week" && !weekView.columns ? railState.weekDays : []
                        Rectangle {
                            id: weekRow
                            required property var modelData
                            required property int index
                            objectName: "plannerWeekDay_" + index
                            width: weekRows.width
                            height: Math.max(64, rowLine.implicitHeight + 12)
                            color: "transparent"
                            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
                            RowLayout {
                                id: rowLine
                                x: 6
                                y: 6
                                width: parent.width - 12
                                spacing: 8
                                DayHead {
                                    day: weekRow.modelData
                                    index: weekRow.index
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: rail.wide ? 64 : 52
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 4
                                    Repeater {
                                        model: weekRow.modelData.entries
                                        EntryTile {
                                            required property var modelData
                                            entry: modelData
                                            compact: true
                                            Layout.fillWidth: true
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // Month: the grid of the focused month, then the focused day's entries.
        ColumnLayout {
            objectName: "plannerMonth"
            visible: railState.view === "month"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            clip: true
            spacing: 6
            GridLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                columns: 7
                columnSpacing: 4
                rowSpacing: 4
                Repeater {
                    model: rail.wide ? ["MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"] : ["M", "T", "W", "T", "F", "S", "S"]
                    Text {
                        required property string modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        horizontalAlignment: rail.wide ? Text.AlignLeft : Text.AlignHCenter
                        text: modelData
                        color: ZqDtColors.textTertiary
                        font: ZqDtText.overline.font
                    }
                }
                Repeater {
                    model: railState.view === "month" ? railState.monthCells : []
                    Rectangle {
                        id: cell
                        required property var modelData
                        readonly property bool empty: modelData.day === 0
                        objectName: empty ? "" : "plannerMonthDay_" + modelData.day
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: rail.wide ? 78 : 42
                        radius: 8
                        color: empty ? "transparent"
                             : modelData.focused ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, AppThemeService.isLightMode ? 0.12 : 0.18)
                             : (AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.025) : Qt.rgba(1, 1, 1, 0.035))
                        border.width: empty ? 0 : modelData.focused ? 1.4 : 1
                        border.color: empty ? "transparent"
                                    : modelData.focused ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.75)
                                    : AppThemeService.cardBorderColor
                        Rectangle {
                            visible: !cell.empty
                            x: rail.wide ? 6 : (parent.width - width) / 2
                            y: 5
                            width: 24; height: 24; radius: 12
                            color: !cell.empty && cell.modelData.today ? ZqDtColors.accent : "transparent"
                            Text {
                                anchors.centerIn: parent
                                text: cell.empty ? "" : cell.modelData.day
                                color: !cell.empty && cell.modelData.today ? "white" : ZqDtColors.textPrimary
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                        }
                        Row {
                            visible: !cell.empty
                            x: rail.wide ? 8 : (parent.width - width) / 2
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 6
                            spacing: 3
                            Repeater {
                                model: cell.empty ? [] : cell.modelData.kinds
                                Rectangle {
                                    required property string modelData
                                    width: rail.wide ? 6 : 4; height: width; radius: width / 2
                                    color: rail.kindColor(modelData)
                                }
                            }
                        }
                        ZqPressArea {
                            name: cell.empty ? "" : String(cell.modelData.date)
                            anchors.fill: parent
                            enabled: !cell.empty
                            onClicked: railState.pickDay(cell.modelData.date, false)
                        }
                    }
                }
            }
            Text {
                Layout.topMargin: 6
                objectName: "plannerMonthDayLabel"
                // Read again when the focused day moves: a call alone is bound to nothing.
                text: (railState.focusedDay, railState.dayHeading(rail.wide))
                color: ZqDtColors.textPrimary
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "plannerMonthEmpty"
                visible: railState.dayEmpty !== ""
                text: railState.dayEmpty
                color: ZqDtColors.textTertiary
                font: ZqDtText.caption.font
            }
            // The day's list scrolls on its own; the grid above stays put.
            Flickable {
                objectName: "plannerMonthList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentHeight: monthList.implicitHeight + 8
                boundsBehavior: Flickable.StopAtBounds
                ColumnLayout {
                    id: monthList
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: railState.view === "month" ? railState.dayEntries : []
                        EntryTile {
                            required property var modelData
                            entry: modelData
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }

        Flickable {
            id: dayList
            objectName: "plannerDay"
            visible: railState.view === "day"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: dayColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Component.onCompleted: Qt.callLater(() => {
                contentY = Math.max(0, Math.min(contentHeight - height, (railState.scrollHour() - 7) * rail.rowHeight))
            })

            ColumnLayout {
                id: dayColumn
                width: dayList.width
                spacing: 0

                Text {
                    visible: railState.allDay.length > 0
                    Layout.leftMargin: 12
                    Layout.topMargin: 10
                    text: "ALL DAY"
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.overline.font
                }
                Repeater {
                    model: railState.allDay
                    delegate: EntryTile {
                        required property var modelData
                        entry: modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        Layout.topMargin: 6
                    }
                }

                Repeater {
                    model: railState.hours
                    delegate: Rectangle {
                        id: hourRow
                        required property var modelData
                        objectName: "plannerHour_" + modelData.hour
                        Layout.fillWidth: true
                        Layout.topMargin: index === 0 ? 8 : 0
                        required property int index
                        implicitHeight: Math.max(rail.rowHeight, hourTiles.implicitHeight + 12)
                        color: hourDrop.containsDrag ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.1) : "transparent"
                        Rectangle {
                            width: parent.width
                            height: hourRow.modelData.current ? 1.4 : 0.6
                            color: hourRow.modelData.current ? ZqDtColors.accent : ZqDtColors.border
                        }
                        // The narrow gutter is only 46 wide: a bold "12 pm" at the wide size
                        // runs into the tiles, so the label shrinks to fit rather than overlap.
                        Text {
                            objectName: "plannerHourLabel_" + hourRow.modelData.hour
                            x: rail.wide ? 10 : 5
                            y: 8
                            width: hourTiles.x - x - 4
                            text: hourRow.modelData.label
                            color: hourRow.modelData.current ? ZqDtColors.accent : ZqDtColors.textTertiary
                            font.family: ZqDtText.caption.font.family
                            font.pixelSize: rail.wide ? 12 : 11
                            font.weight: hourRow.modelData.current ? Font.Bold : Font.Normal
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 8
                        }
                        ColumnLayout {
                            id: hourTiles
                            objectName: "plannerHourTiles_" + hourRow.modelData.hour
                            x: rail.wide ? 68 : 46
                            y: 6
                            width: parent.width - x - 10
                            spacing: 6
                            Repeater {
                                model: hourRow.modelData.entries
                                delegate: EntryTile {
                                    required property var modelData
                                    entry: modelData
                                    Layout.fillWidth: true
                                }
                            }
                        }
                        DropArea {
                            id: hourDrop
                            anchors.fill: parent
                            keys: ["card"]
                            onEntered: (drag) => { drag.accepted = railState.acceptsOnHour(drag.source.cardId) }
                            onDropped: (drop) => { railState.dropOnHour(hourRow.modelData.hour, drop.source.cardId); drop.accept() }
                        }
                    }
                }
            }
        }
    }

    // The card being carried, above everything of the page.
    Rectangle {
        id: ghost
        objectName: "plannerDragGhost"
        parent: rail.Window.window ? rail.Window.window.contentItem : rail
        property string cardId: ""
        property string title: ""
        visible: Drag.active
        z: 1000
        width: 200
        height: 38
        radius: 8
        opacity: 0.9
        color: ZqDtColors.elevatedBg
        border.color: "#60A5FA"
        Drag.keys: ["card"]
        Drag.hotSpot.x: 80
        Drag.hotSpot.y: 14
        Text {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: ghost.title
            color: ZqDtColors.textPrimary
            font: ZqDtText.body.font
        }
    }
}
