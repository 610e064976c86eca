import QtQuick
import Quarnhold

// The "Entries" header with its lock chip, and below it the person's entries as cards: a
// spinner while they load, a line when there are none. Pull down to reload; the next page
// loads when a scroll ends near the end.
Item {
    id: area
    objectName: "journalEntryList"

    // The tour host asks for the first card to highlight it.
    property Item firstCard: null
    function refreshFirst() { firstCard = list.count > 0 ? list.itemAtIndex(0) : null }
    readonly property alias entries: listState
    signal scrollStarted()
    // Content moved by dy because the person scrolled (positive: towards the end).
    signal userScrolled(real dy)
    // A tap on a normal card; the screen decides whether a tour step takes it instead.
    signal cardTapped(string entryId, bool tourStep)

    readonly property color ink: AppThemeService.textPrimary
    readonly property color muted: AppThemeService.textSecondary

    JournalEntryListState {
        id: listState
        light: AppThemeService.isLightMode
        onToast: (message, undoId, kind) => {
            if (undoId !== "")
                AppToasts.action("Undo", message, () => listState.undoHide(undoId), 5000)
            else
                AppToasts.show(kind === "" ? "info" : kind, message, 0)
        }
    }

    Item {
        id: header
        width: parent.width
        height: 44
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Entries"
            font.family: "Urbanist"
            font.pixelSize: 18
            font.weight: Font.Bold
            color: area.ink
        }
        Rectangle {
            objectName: "journalLockChip"
            visible: listState.lockEnabled
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            readonly property string label: listState.lockChipLabel
            width: chipRow.implicitWidth + 20
            height: 30
            radius: 15
            color: Qt.rgba(area.muted.r, area.muted.g, area.muted.b, chipArea.pressed ? 0.24 : 0.14)
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon { name: listState.lockChipIcon; size: 16; color: area.ink; anchors.verticalCenter: parent.verticalCenter }
                Text { text: listState.lockChipLabel; font.pixelSize: 13; font.weight: Font.DemiBold; color: area.ink; anchors.verticalCenter: parent.verticalCenter }
            }
            ZqPressArea { name: listState.lockChipLabel; id: chipArea; anchors.fill: parent; onClicked: listState.lockChipTapped() }
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        ZqSpinner {
            objectName: "journalListLoading"
            visible: listState.loading
            anchors.centerIn: parent
            width: 40
            height: 40
            stroke: 3
            color: AppThemeService.accentColor
        }

        Column {
            objectName: "journalListEmpty"
            visible: !listState.loading && listState.empty
            anchors.centerIn: parent
            spacing: 10
            MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "menu_book"; size: 44; color: area.muted }
            Text { text: "Start sharing your thoughts above"; font.pixelSize: 15; color: area.muted }
        }

        ListView {
            id: list
            objectName: "journalEntryListView"
            anchors.fill: parent
            visible: !listState.loading && !listState.empty
            clip: true
            model: listState.rows
            cacheBuffer: 400
            boundsBehavior: Flickable.DragOverBounds
            property real lastY: 0
            onCountChanged: Qt.callLater(area.refreshFirst)
            onContentHeightChanged: area.refreshFirst()

            delegate: JournalEntryCard {
                width: list.width
                locked: listState.locked
                onOpened: id => area.cardTapped(id, tourStep)
                onHideToggled: id => listState.toggleHidden(id)
                onRetried: id => listState.retry(id)
            }

            footer: Item {
                width: list.width
                height: listState.hasMore ? 76 : 96
                Column {
                    objectName: "journalListLoadingMore"
                    visible: listState.hasMore
                    anchors.centerIn: parent
                    spacing: 8
                    ZqSpinner { anchors.horizontalCenter: parent.horizontalCenter; width: 24; height: 24; color: AppThemeService.accentColor }
                    Text { text: "Loading more entries..."; font.pixelSize: 13; color: area.muted }
                }
            }

            header: Item {
                width: list.width
                height: listState.refreshing ? 40 : 0
                ZqSpinner { anchors.centerIn: parent; visible: listState.refreshing; width: 22; height: 22; color: AppThemeService.accentColor }
            }

            onMovementStarted: {
                lastY = contentY
                area.scrollStarted()
            }
            onContentYChanged: {
                if (dragging || flicking) area.userScrolled(contentY - lastY)
                lastY = contentY
            }
            onDragEnded: if (contentY < originY - 70) listState.refresh()
            onMovementEnded: listState.scrollEnded(Math.max(0, contentHeight + originY - contentY - height))
        }
    }
}
