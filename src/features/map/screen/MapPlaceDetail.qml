import QtQuick
import QtQuick.Controls
import Quarnhold

// The open place: its name and totals, the name box or rename link, what was written there
// and every visit.
Column {
    id: root
    objectName: "mapPlaceDetail"
    required property var controller
    readonly property var p: controller.place
    readonly property bool saving: controller.nameSaving
    spacing: 0

    function submitName(text) { root.controller.nameOpenPlace(text) }

    Item {
        width: parent.width
        height: title.implicitHeight
        Text {
            id: title
            objectName: "mapPlaceTitle"
            width: parent.width - 30
            text: root.p.title
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
            elide: Text.ElideRight
        }
        MaterialIcon {
            anchors.right: parent.right
            name: "close"
            size: 22
            color: AppThemeService.textSecondary
            ZqPressArea {
                name: "Close"
                anchors.fill: parent
                onClicked: root.controller.closePlace()
            }
        }
    }
    Text {
        objectName: "mapPlaceTotals"
        visible: root.p.totals !== ""
        topPadding: 4
        text: root.p.totals
        font.pixelSize: 12
        color: AppThemeService.textSecondary
    }
    Item { width: 1; height: 14 }

    Rectangle {
        objectName: "mapNameBox"
        visible: root.p.needsName
        width: parent.width
        height: nameCol.implicitHeight + 24
        radius: 12
        color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.08)
        border.color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.30)
        Column {
            id: nameCol
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 2
            Text { text: "What is this place?"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Text { text: "Name it once and it stays named."; font.pixelSize: 11; color: AppThemeService.textSecondary }
            Item { width: 1; height: 8 }
            Row {
                width: parent.width
                spacing: 8
                ZqTextField {
                    id: nameField
                    objectName: "mapNameField"
                    width: parent.width - save.width - 8
                    height: 38
                    icon: "edit"
                    hint: "Home, the gym, mum's…"
                    onSubmitted: root.submitName(text)
                }
                MapSaveButton {
                    id: save
                    objectName: "mapNameSave"
                    saving: root.saving
                    onTapped: root.submitName(nameField.text)
                }
            }
        }
    }

    Item {
        objectName: "mapRenameRow"
        visible: root.p.rename
        width: parent.width
        height: 24
        Row {
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            MaterialIcon { name: "edit"; size: 13; color: AppThemeService.textHint }
            Text { text: "Rename this place"; font.pixelSize: 12; color: AppThemeService.textHint }
        }
        ZqPressArea {
            name: "Rename this place"
            anchors.fill: parent
            onClicked: {
                renameField.text = root.p.label
                renameDialog.open()
                renameField.forceInputFocus()
            }
        }
    }

    Item {
        visible: root.controller.placeLoading
        width: parent.width
        height: 40
        ZqSpinner {
            anchors.centerIn: parent
            width: 20
            height: 20
            stroke: 2
            color: AppThemeService.accentColor
        }
    }

    Column {
        visible: !root.controller.placeLoading && root.p.loaded
        width: parent.width
        spacing: 0
        Column {
            visible: root.p.journals.length > 0
            width: parent.width
            topPadding: 16
            spacing: 4
            Text { text: "What you wrote here"; font.pixelSize: 14; font.bold: true; color: AppThemeService.textPrimary; bottomPadding: 4 }
            Repeater {
                model: root.p.journals
                delegate: Column {
                    required property var modelData
                    width: root.width
                    spacing: 4
                    Text { text: modelData.dayText; font.pixelSize: 10; color: AppThemeService.textHint }
                    MapJournalCard { width: parent.width; entry: modelData }
                }
            }
        }
        Column {
            visible: root.p.visits.length > 0
            width: parent.width
            topPadding: 10
            spacing: 6
            Text { text: "Every time you were here"; font.pixelSize: 14; font.bold: true; color: AppThemeService.textPrimary; bottomPadding: 2 }
            Repeater {
                model: root.p.visits
                delegate: Item {
                    required property var modelData
                    width: root.width
                    height: 18
                    Row {
                        spacing: 8
                        MaterialIcon { name: "schedule"; size: 13; color: AppThemeService.textHint }
                        Text { text: modelData.date; font.pixelSize: 12; color: AppThemeService.textSecondary }
                    }
                    Text {
                        anchors.right: parent.right
                        text: modelData.length
                        font.pixelSize: 11
                        color: AppThemeService.textHint
                    }
                }
            }
        }
        Text {
            visible: root.p.journals.length === 0 && root.p.visits.length === 0
            topPadding: 20
            bottomPadding: 20
            text: "Nothing written here yet."
            font.pixelSize: 12
            color: AppThemeService.textHint
        }
    }

    Popup {
        id: renameDialog
        PopupNode { popup: renameDialog; name: "Rename place" }
        focus: true
        parent: Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: 340
        modal: true
        padding: 20
        background: Rectangle { radius: 16; color: AppThemeService.sheetBackground; border.color: AppThemeService.cardBorderColor }
        contentItem: Column {
            spacing: 14
            Text { text: "Rename place"; font.pixelSize: 16; color: AppThemeService.textPrimary }
            ZqTextField {
                id: renameField
                width: parent.width
                icon: "edit"
                onSubmitted: saveRename.tapped()
            }
            Row {
                anchors.right: parent.right
                spacing: 18
                Text {
                    text: "Cancel"
                    font.pixelSize: 14
                    color: AppThemeService.textSecondary
                    ZqPressArea { name: "Cancel"; anchors.fill: parent; onClicked: renameDialog.close() }
                }
                Text {
                    id: saveRename
                    signal tapped()
                    text: "Save"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppThemeService.accentColor
                    onTapped: {
                        const text = renameField.text
                        renameDialog.close()
                        if (text.trim() !== "") root.controller.nameOpenPlace(text)
                    }
                    ZqPressArea { name: "Save"; anchors.fill: parent; onClicked: saveRename.tapped() }
                }
            }
        }
    }
}
