import QtQuick
import QtQuick.Controls
import Quarnhold

// The app's own file (or folder) picker in the desktop colours, drawn in the window's popup
// layer so that it opens over sheets too. It closes its modal with the chosen URL, or with
// nothing when the person cancels. What each button does is FilePickerFolder's.
Item {
    id: picker
    objectName: "filePickerDialog"
    required property string title
    required property var nameFilters
    required property url folder
    // Asks where to save instead of which file to open.
    property bool saving: false
    property url suggestedFile
    // Asks for a folder instead of a file.
    property bool folders: false
    // Lists dot-files from the start (a project's ".mcp.json" is one).
    property bool showHidden: false

    width: 0
    height: 0
    // Its keyboard is in its own popup, over the frame the navigator shows it in.
    readonly property bool takesKeyboardItself: true

    property bool answered: false
    function finish(path) {
        if (answered)
            return
        answered = true
        sheet.close()
        Navigation.modals.closeTop(path === "" ? null : folderState.urlOf(path))
    }
    function take(answer) {
        if (!answer || answer.action === undefined)
            return
        if (answer.action === "accept") {
            finish(answer.path)
        } else if (answer.action === "confirm") {
            confirmRow.path = answer.path
            confirmRow.question = answer.question
        } else if (answer.action === "refuse") {
            problem.text = answer.reason
        } else if (answer.action === "enter") {
            if (answer.field !== undefined)
                pathField.text = answer.field
            list.currentIndex = -1
        }
    }

    FilePickerFolder {
        id: folderState
        mode: picker.folders ? "folder" : picker.saving ? "save" : "open"
        nameFilters: picker.nameFilters
        showHidden: picker.showHidden
        onFolderChanged: { problem.text = ""; confirmRow.path = "" }
    }

    Popup {
        id: sheet
        PopupNode { popup: sheet; name: picker.title }
        objectName: "filePickerSheet"
        focus: true
        parent: Overlay.overlay
        modal: true
        dim: true
        width: Math.min(parent ? parent.width - 48 : 640, 640)
        height: Math.min(parent ? parent.height - 48 : 520, 520)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        padding: 18
        closePolicy: Popup.CloseOnEscape
        onClosed: picker.finish("")
        // The keyboard comes in with it: left on the page, Tab went on behind the scrim and
        // Escape reached nothing here.
        onOpened: (picker.saving ? pathField : list).forceActiveFocus(Qt.PopupFocusReason)
        background: Rectangle {
            color: ZqDtColors.elevatedBg
            radius: 14
            border.width: 1
            border.color: ZqDtColors.border
        }

        contentItem: Item {
            Text {
                id: heading
                objectName: "filePickerTitle"
                width: parent.width
                text: picker.title !== "" ? picker.title : folderState.acceptLabel
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.family: ZqDtText.title.family
                font.pixelSize: ZqDtText.title.size
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
                elide: Text.ElideRight
            }

            Row {
                id: place
                anchors.top: heading.bottom
                anchors.topMargin: 12
                width: parent.width
                spacing: 6
                ZqIconButton {
                    objectName: "filePickerUp"
                    icon: "arrow_upward"
                    tooltip: "Up one folder"
                    action: folderState.canGoUp ? () => folderState.up() : null
                    anchors.verticalCenter: parent.verticalCenter
                }
                ZqIconButton {
                    objectName: "filePickerHome"
                    icon: "home"
                    tooltip: "Home folder"
                    action: () => folderState.openHome()
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "filePickerFolder"
                    width: parent.width - 80
                    anchors.verticalCenter: parent.verticalCenter
                    text: folderState.folder
                    font: ZqDtText.label.font
                    color: ZqDtColors.textSecondary
                    elide: Text.ElideMiddle
                }
            }

            Rectangle {
                id: listFrame
                anchors.top: place.bottom
                anchors.topMargin: 10
                anchors.bottom: footer.top
                anchors.bottomMargin: 10
                width: parent.width
                radius: 8
                color: ZqDtColors.inputBg
                border.width: 1
                border.color: ZqDtColors.border

                ListView {
                    id: list
                    objectName: "filePickerList"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.List
                    Accessible.name: heading.text
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    model: folderState.entries
                    ScrollBar.vertical: ZqScrollBar {}
                    delegate: Rectangle {
                        id: row
                        required property int index
                        required property string name
                        required property bool isDir
                        required property bool hidden
                        required property string detail
                        objectName: "filePickerEntry_" + name
                        width: ListView.view.width - 10
                        height: 30
                        radius: 6
                        color: ListView.isCurrentItem ? ZqDtColors.selected : rowHover.hovered ? ZqDtColors.hover : "transparent"
                        // A row of the list, which takes the arrows and Return itself.
                        Accessible.role: Accessible.ListItem
                        Accessible.name: row.name
                        Accessible.selected: ListView.isCurrentItem
                        HoverHandler { id: rowHover }
                        TapHandler {
                            onTapped: {
                                list.currentIndex = row.index
                                problem.text = ""
                                pathField.text = folderState.fieldTextFor(row.index, pathField.text)
                            }
                            onDoubleTapped: picker.take(folderState.activate(row.index))
                        }
                        ZqGlyph {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            name: row.isDir ? "folder" : "description"
                            size: 17
                            color: row.isDir ? ZqDtColors.accent : ZqDtColors.textSecondary
                            opacity: row.hidden ? 0.6 : 1
                        }
                        Text {
                            x: 34
                            width: parent.width - 34 - sizeText.width - 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.name
                            font: ZqDtText.body.font
                            color: ZqDtColors.textPrimary
                            opacity: row.hidden ? 0.7 : 1
                            elide: Text.ElideRight
                        }
                        Text {
                            id: sizeText
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.detail
                            font: ZqDtText.caption.font
                            color: ZqDtColors.textTertiary
                        }
                    }
                    Keys.onReturnPressed: picker.take(folderState.activate(currentIndex))
                    // On the list itself, not its scrolling content, and inside its clip.
                    ZqFocusRing { parent: list; target: list; x: 0; y: 0; width: list.width; height: list.height; targetRadius: 4 }
                }
                Text {
                    objectName: "filePickerEmpty"
                    anchors.centerIn: parent
                    visible: list.count === 0
                    text: folderState.showHidden ? "Nothing here." : "Nothing here. Hidden files are not shown."
                    font: ZqDtText.body.font
                    color: ZqDtColors.textTertiary
                }
            }

            Column {
                id: footer
                anchors.bottom: parent.bottom
                width: parent.width
                spacing: 8

                ZqTextField {
                    id: pathField
                    objectName: "filePickerPath"
                    width: parent.width
                    icon: picker.saving ? "edit" : "drive_file_move"
                    hint: picker.saving ? "File name" : picker.folders ? "Type a folder's path" : "Type a file's path"
                    onSubmitted: acceptButton.action()
                    onEdited: { problem.text = ""; confirmRow.path = "" }
                }
                Text {
                    id: problem
                    objectName: "filePickerProblem"
                    visible: text !== ""
                    width: parent.width
                    text: ""
                    wrapMode: Text.Wrap
                    font: ZqDtText.label.font
                    color: "#E5484D"
                }
                Row {
                    id: confirmRow
                    objectName: "filePickerConfirm"
                    property string path: ""
                    property string question: ""
                    visible: path !== ""
                    spacing: 10
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: confirmRow.question
                        font: ZqDtText.body.font
                        color: ZqDtColors.textPrimary
                    }
                    ZqButton {
                        objectName: "filePickerReplace"
                        label: "Replace"
                        action: () => picker.finish(confirmRow.path)
                    }
                }
                Item {
                    width: parent.width
                    height: 32
                    Row {
                        spacing: 8
                        anchors.verticalCenter: parent.verticalCenter
                        ZqSwitch {
                            accessibleName: "Show hidden files"
                            objectName: "filePickerShowHidden"
                            checked: folderState.showHidden
                            anchors.verticalCenter: parent.verticalCenter
                            onToggled: (on) => folderState.showHidden = on
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Show hidden files"
                            font: ZqDtText.label.font
                            color: ZqDtColors.textSecondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            leftPadding: 12
                            text: folderState.filterText
                            font: ZqDtText.caption.font
                            color: ZqDtColors.textTertiary
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        ZqGhostButton {
                            objectName: "filePickerCancel"
                            label: "Cancel"
                            action: () => picker.finish("")
                        }
                        ZqButton {
                            id: acceptButton
                            objectName: "filePickerAccept"
                            label: folderState.acceptLabel
                            action: () => picker.take(folderState.accept(pathField.text, list.currentIndex))
                        }
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        folderState.openUrl(picker.folder)
        if (picker.saving)
            pathField.text = folderState.fileNameOf(picker.suggestedFile)
        sheet.open()
    }
}
