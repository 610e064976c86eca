import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The edit dialog of one of the person's own characters or scenes: picture, sections of
// texts and lists, who can play it, Save, Cancel and Delete.
Rectangle {
    id: view
    objectName: "storyEditDialog"
    required property StoryEditDialogState dialog
    readonly property string breadcrumb: dialog.heading

    implicitWidth: 560
    implicitHeight: Math.min(860, column.implicitHeight + 40)
    radius: 18
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    component PictureAction: Item {
        id: action
        property string label
        property string glyph
        signal tapped()
        implicitWidth: actionRow.implicitWidth + 16
        implicitHeight: 34
        opacity: enabled ? 1 : 0.5
        Row {
            id: actionRow
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon { name: action.glyph; size: 18; color: AppThemeService.textSecondary }
            Text { text: action.label; font.pixelSize: 13; color: AppThemeService.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: action.label; anchors.fill: parent; onClicked: action.tapped() }
    }

    // A tap outside a control takes the focus away from the fields: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: view.forceActiveFocus() }

    Flickable {
        id: scroller
        objectName: "storyEditScroll"
        anchors.fill: parent
        anchors.margins: 20
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZqScrollBar {}

        ColumnLayout {
            id: column
            // Room on the right for the scroll bar, which would otherwise lie over the buttons.
            width: scroller.width - 12
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "storyEditHeading"
                    Layout.fillWidth: true
                    text: view.dialog.heading
                    elide: Text.ElideRight
                    font.family: ZqDtText.title.family
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                MaterialIcon {
                    objectName: "storyEditClose"
                    name: "close"
                    size: 22
                    color: AppThemeService.textSecondary
                    ZqPressArea { name: "Cancel"; anchors.fill: parent; anchors.margins: -8; onClicked: view.dialog.cancel() }
                }
            }

            // The picture: round for a character, a rounded square for a scene.
            Rectangle {
                id: picture
                objectName: "storyEditPicture"
                Layout.alignment: Qt.AlignHCenter
                width: 120
                height: 120
                radius: view.dialog.isScenario ? 16 : 60
                color: AppThemeService.inputBackground
                border.color: AppThemeService.dividerColor
                clip: true
                readonly property string source: view.dialog.pickedPicture !== "" ? view.dialog.pickedPicture : view.dialog.pictureUrl
                Image {
                    id: image
                    anchors.fill: parent
                    source: picture.source
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                    layer.enabled: !view.dialog.isScenario
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    running: image.status === Image.Loading
                    visible: running
                }
                MaterialIcon {
                    objectName: "storyEditPictureMark"
                    anchors.centerIn: parent
                    visible: image.status !== Image.Ready && image.status !== Image.Loading
                    name: picture.source === "" ? (view.dialog.isScenario ? "add_a_photo" : "person_add")
                                                 : (view.dialog.isScenario ? "movie" : "person_rounded")
                    size: 40
                    color: AppThemeService.textHint
                }
                ZqPressArea { name: "Choose a picture"; anchors.fill: parent; onClicked: view.dialog.pickImage()
                    // Inside the area: what lies outside it is clipped.
                    ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                }
            }

            // The picture's two actions.
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                PictureAction {
                    objectName: "storyEditOwnPicture"
                    label: "Your own picture"
                    glyph: "upload"
                    onTapped: view.dialog.pickImage()
                }
                PictureAction {
                    objectName: "storyEditRedraw"
                    label: view.dialog.redrawing ? "Starting\u2026" : "Draw a new one"
                    glyph: "auto_awesome"
                    enabled: !view.dialog.redrawing
                    onTapped: view.dialog.drawNewPicture()
                }
            }

            Repeater {
                model: view.dialog.sections
                delegate: Rectangle {
                    id: section
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: sectionColumn.implicitHeight + 32
                    radius: 14
                    color: AppThemeService.cardColor
                    border.color: AppThemeService.dividerColor

                    ColumnLayout {
                        id: sectionColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12
                        Row {
                            spacing: 6
                            MaterialIcon { visible: section.modelData.icon; name: "description"; size: 18; color: section.modelData.accent }
                            Text {
                                text: section.modelData.title
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: section.modelData.accent
                            }
                        }
                        Repeater {
                            model: section.modelData.fields
                            delegate: ColumnLayout {
                                id: field
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 6
                                Text {
                                    visible: field.modelData.label !== ""
                                    textFormat: Text.StyledText
                                    text: field.modelData.label + (field.modelData.required ? "<font color=\"#E53935\"> *</font>" : "")
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: AppThemeService.textPrimary
                                }
                                Text {
                                    visible: field.modelData.note !== ""
                                    Layout.fillWidth: true
                                    text: field.modelData.note
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: AppThemeService.textHint
                                }
                                // A text: one line, or a box that scrolls past its lines.
                                AppTextField {
                                    objectName: "storyEditText_" + field.modelData.key
                                    visible: !field.modelData.list && field.modelData.lines === 1
                                    Layout.fillWidth: true
                                    placeholderText: field.modelData.hint
                                    text: visible ? view.dialog.text(field.modelData.key) : ""
                                    onTextEdited: view.dialog.setText(field.modelData.key, text)
                                }
                                ScrollView {
                                    visible: !field.modelData.list && field.modelData.lines > 1
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 24 + 20 * field.modelData.lines
                                    AppTextArea {
                                        objectName: "storyEditText_" + field.modelData.key
                                        placeholderText: field.modelData.hint
                                        text: parent.visible ? view.dialog.text(field.modelData.key) : ""
                                        onTextChanged: if (activeFocus) view.dialog.setText(field.modelData.key, text)
                                        onEditingFinished: view.dialog.setText(field.modelData.key, text)
                                    }
                                }
                                // A list: its chips, then the input that adds one.
                                Flow {
                                    visible: field.modelData.list && chips.count > 0
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Repeater {
                                        id: chips
                                        model: { view.dialog.revision; return field.modelData.list ? view.dialog.list(field.modelData.key) : [] }
                                        delegate: Rectangle {
                                            id: chip
                                            required property string modelData
                                            required property int index
                                            objectName: "storyEditChip_" + field.modelData.key
                                            width: Math.min(chipRow.implicitWidth + 20, sectionColumn.width)
                                            height: 30
                                            radius: 15
                                            color: "transparent"
                                            border.color: section.modelData.accent
                                            Rectangle { anchors.fill: parent; radius: parent.radius; color: section.modelData.accent; opacity: 0.12 }
                                            Row {
                                                id: chipRow
                                                anchors.centerIn: parent
                                                spacing: 4
                                                Text {
                                                    width: Math.min(implicitWidth, sectionColumn.width - 48)
                                                    text: chip.modelData
                                                    elide: Text.ElideRight
                                                    font.pixelSize: 13
                                                    color: AppThemeService.textPrimary
                                                }
                                                MaterialIcon {
                                                    objectName: "storyEditChipRemove"
                                                    name: "close"
                                                    size: 14
                                                    color: AppThemeService.textSecondary
                                                    ZqPressArea {
                                                        name: "Remove " + chip.modelData
                                                        anchors.fill: parent
                                                        anchors.margins: -6
                                                        onClicked: view.dialog.removeItem(field.modelData.key, chip.index)
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                                RowLayout {
                                    visible: field.modelData.list
                                    Layout.fillWidth: true
                                    spacing: 6
                                    AppTextField {
                                        id: input
                                        objectName: "storyEditInput_" + field.modelData.key
                                        Layout.fillWidth: true
                                        placeholderText: field.modelData.hint
                                        onAccepted: if (view.dialog.addItem(field.modelData.key, text)) clear()
                                    }
                                    MaterialIcon {
                                        objectName: "storyEditAdd_" + field.modelData.key
                                        name: "add"
                                        size: 24
                                        color: section.modelData.accent
                                        ZqPressArea {
                                            name: "Add to " + field.modelData.label
                                            anchors.fill: parent
                                            anchors.margins: -6
                                            onClicked: if (view.dialog.addItem(field.modelData.key, input.text)) input.clear()
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 64
                radius: 14
                color: AppThemeService.cardColor
                border.color: AppThemeService.dividerColor
                Column {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text { text: "Visibility"; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                    Text {
                        objectName: "storyEditVisibility"
                        text: view.dialog.visibilityText
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                }
                ZqSwitch {
                    accessibleName: "Public"
                    objectName: "storyEditPublic"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    checked: view.dialog.isPublic
                    onToggled: (on) => view.dialog.isPublic = on
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                AppPushButton {
                    objectName: "storyEditCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Cancel"
                    onClicked: view.dialog.cancel()
                }
                AppPushButton {
                    objectName: "storyEditSave"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: view.dialog.isSaving ? "" : "Save Changes"
                    highlighted: true
                    enabled: !view.dialog.isSaving
                    onClicked: view.dialog.save()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        running: view.dialog.isSaving
                        visible: running
                    }
                }
            }
            AppPushButton {
                objectName: "storyEditDelete"
                Layout.fillWidth: true
                text: view.dialog.deleteLabel
                destructive: true
                enabled: !view.dialog.isSaving
                onClicked: view.dialog.deleteItem()
            }
        }
    }
}
