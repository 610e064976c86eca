import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The person's stored scene lists, newest first, a page at a time: a tap hands a list back to
// the caller (which opens it in the studio); every list but the current one can be deleted.
Popup {
    id: sheet
    PopupNode { popup: sheet; name: "Scene List History" }
    objectName: "sceneListHistorySheet"
    focus: true
    property string currentListId: ""
    signal selected(string sceneListId)

    function show(avatarId, avatarName) {
        history.currentListId = sheet.currentListId
        history.begin(avatarId || "", avatarName || "")
        heightShare = 0.6
        open()
    }
    property SceneListHistoryController history: SceneListHistoryController { objectName: "sceneListHistoryController" }
    onClosed: history.dismissed()

    // Opens at 60% and can be dragged between 30% and 90% of the window.
    property real heightShare: 0.6
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 720) : 0
    height: (parent ? parent.height : 0) * heightShare
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: (parent ? parent.height : 0) - height
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
    background: Item {
        clip: true
        Rectangle {
            width: parent.width; height: parent.height + 20
            radius: 20
            color: AppThemeService.sheetBackground
            border.width: 1; border.color: AppThemeService.dividerColor
        }
    }

    readonly property color subtle: AppThemeService.textSecondary

    contentItem: ColumnLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 18
            Rectangle { anchors.centerIn: parent; width: 40; height: 4; radius: 2; color: AppThemeService.dividerColor }
            MouseArea {
                // The grab bar drags the sheet with the mouse: not a control.
                Accessible.ignored: true
                anchors.fill: parent
                cursorShape: Qt.SizeVerCursor
                property real startY: 0
                onPressed: (mouse) => startY = mapToItem(null, 0, mouse.y).y
                onPositionChanged: (mouse) => {
                    const window = sheet.parent ? sheet.parent.height : 1
                    const now = mapToItem(null, 0, mouse.y).y
                    sheet.heightShare = Math.max(0.3, Math.min(0.9, sheet.heightShare - (now - startY) / window))
                    startY = now
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20; Layout.rightMargin: 12
            Text {
                Layout.fillWidth: true
                text: "Scene List History"
                font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            ZqIconButton {
                objectName: "sceneHistoryRefresh"
                icon: "refresh_rounded"; tooltip: "Refresh"
                action: function() { sheet.history.refresh() }
            }
        }
        Row {
            visible: sheet.history.forAvatarId !== ""
            Layout.leftMargin: 20
            spacing: 6
            ZqGlyph { name: "person_rounded"; size: 14; color: sheet.subtle; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Showing for: " + sheet.history.forAvatarName; font.family: "Poppins"; font.pixelSize: 12; color: sheet.subtle }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ZqSpinner {
                anchors.centerIn: parent
                width: 26; height: 26; color: AppThemeService.accentColor
                visible: sheet.history.content === "loading"
            }
            Column {
                objectName: "sceneHistoryError"
                anchors.centerIn: parent
                spacing: 10
                visible: sheet.history.content === "error"
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Error loading scene lists"; font.family: "Poppins"; font.pixelSize: 14; color: "#FF6B6B" }
                ZqButton { anchors.horizontalCenter: parent.horizontalCenter; label: "Retry"; action: function() { sheet.history.refresh() } }
            }
            Column {
                objectName: "sceneHistoryEmpty"
                anchors.centerIn: parent
                spacing: 8
                visible: sheet.history.content === "empty"
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "video_collection_rounded"; size: 40; color: sheet.subtle }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No scene lists found"; font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: sheet.history.emptyLine; font.family: "Poppins"; font.pixelSize: 12; color: sheet.subtle }
            }
            ListView {
                id: list
                objectName: "sceneHistoryList"
                anchors.fill: parent
                visible: sheet.history.content === "list"
                clip: true
                boundsBehavior: Flickable.DragAndOvershootBounds
                model: sheet.history.rows
                onContentYChanged: sheet.history.onScrolled(contentY - originY, Math.max(0, contentHeight - height))
                onMovementEnded: sheet.history.onScrolled(contentY - originY, Math.max(0, contentHeight - height))
                footer: Item {
                    width: list.width
                    height: sheet.history.hasMore ? 48 : 12
                    ZqSpinner { anchors.centerIn: parent; width: 18; height: 18; color: AppThemeService.accentColor; visible: sheet.history.hasMore }
                }
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: "sceneHistoryRow_" + modelData.id
                    width: list.width
                    height: 64
                    color: rowArea.containsMouse ? Qt.alpha(AppThemeService.accentColor, 0.06) : "transparent"
                    readonly property color ink: modelData.isCurrent ? AppThemeService.accentColor : AppThemeService.textPrimary
                    ZqPressArea {
                        name: row.modelData.title
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: { const id = row.modelData.id; sheet.close(); sheet.selected(id) }
                    }
                    RowLayout {
                        anchors { fill: parent; leftMargin: 20; rightMargin: 12 }
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 44; Layout.preferredHeight: 44
                            radius: 8; clip: true
                            color: row.modelData.thumbnail !== "" ? "#1E1E2A" : "transparent"
                            Image {
                                id: thumb
                                anchors.fill: parent
                                visible: row.modelData.thumbnail !== "" && status === Image.Ready
                                source: row.modelData.thumbnail
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                            ZqGlyph {
                                anchors.centerIn: parent
                                visible: !thumb.visible
                                name: "video_collection_rounded"; size: 24
                                color: row.modelData.isCurrent ? AppThemeService.accentColor : (row.modelData.thumbnail !== "" ? "white" : sheet.subtle)
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                width: parent.width
                                text: row.modelData.title
                                elide: Text.ElideRight
                                font.family: "Poppins"; font.pixelSize: 14
                                font.weight: row.modelData.isCurrent ? Font.Bold : Font.Medium
                                color: row.ink
                            }
                            Text {
                                width: parent.width
                                text: row.modelData.subtitle
                                elide: Text.ElideRight
                                font.family: "Poppins"; font.pixelSize: 12
                                color: sheet.subtle
                            }
                        }
                        ZqGlyph { visible: row.modelData.isCurrent; name: "check_rounded"; size: 20; color: AppThemeService.accentColor }
                        ZqIconButton {
                            objectName: "sceneHistoryDelete"
                            visible: !row.modelData.isCurrent
                            icon: "delete_outline_rounded"; danger: true; tooltip: "Delete scene list"
                            action: function() { confirm.ask(row.modelData.id, row.modelData.title) }
                        }
                    }
                }
            }
        }
    }

    // "Delete Scene List?": Cancel or Delete; any other close counts as Cancel.
    Popup {
        id: confirm
        objectName: "sceneHistoryConfirm"
        PopupNode { popup: confirm; name: confirm.title }
        focus: true
        property string listId: ""
        property string title: ""
        function ask(id, name) { listId = id; title = name; open() }
        parent: Overlay.overlay
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: Math.round(((parent ? parent.height : 0) - height) / 2)
        width: 360
        modal: true
        dim: true
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle { radius: 16; color: AppThemeService.sheetBackground; border.width: 1; border.color: AppThemeService.dividerColor }
        contentItem: Column {
            spacing: 12
            Row {
                spacing: 8
                ZqGlyph { name: "warning_amber_rounded"; size: 22; color: "#F59E0B"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Delete Scene List?"; font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold; color: AppThemeService.textPrimary; anchors.verticalCenter: parent.verticalCenter }
            }
            Text {
                width: 320
                text: "Are you sure you want to delete \"" + confirm.title + "\"?"
                wrapMode: Text.WordWrap
                font.family: "Poppins"; font.pixelSize: 13; color: AppThemeService.textPrimary
            }
            Text {
                width: 320
                text: "This will permanently remove all scenes, images, and videos in this list."
                wrapMode: Text.WordWrap
                font.family: "Poppins"; font.pixelSize: 11; color: "#FF6B6B"
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                ZqGhostButton { objectName: "sceneHistoryConfirmCancel"; label: "Cancel"; action: function() { confirm.close() } }
                Rectangle {
                    objectName: "sceneHistoryConfirmDelete"
                    width: deleteText.implicitWidth + 32; height: 32; radius: 8
                    color: "#FF6B6B"
                    Text { id: deleteText; anchors.centerIn: parent; text: "Delete"; font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold; color: "white" }
                    ZqPressArea {
                        name: "Delete"
                        anchors.fill: parent
                        onClicked: { const id = confirm.listId; confirm.close(); sheet.history.deleteList(id) }
                    }
                }
            }
        }
    }
}
