import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The sheet that makes a new character or scene from the person's own words: examples, the
// description, ideas from the journal, their own picture, who can play it, and Create.
Rectangle {
    id: view
    objectName: "storyCreateSheet"
    required property StoryCreateSheetState sheet

    implicitWidth: 560
    implicitHeight: Math.min(900, column.implicitHeight + 48)
    radius: 22
    color: AppThemeService.sheetBackground
    // Only the top corners are curved: a plain strip covers the lower ones.
    Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 22; color: parent.color }

    component Note: Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: AppThemeService.textSecondary
    }

    // A tappable rounded surface: chips, segments and the small round buttons.
    component Tap: Rectangle {
        id: tap
        signal clicked()
        property string label
        property alias hovered: tapArea.containsMouse
        // A segment is one of a choice: a screen reader says which is chosen.
        property alias role: tapArea.role
        property alias checkable: tapArea.checkable
        property alias checked: tapArea.checked
        opacity: enabled ? 1 : 0.45
        color: tapArea.containsMouse ? AppThemeService.cardColorElevated : "transparent"
        ZqPressArea {
            name: tap.label
            id: tapArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: tap.clicked()
        }
    }

    // A tap on free space takes the focus away: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: view.forceActiveFocus() }

    Flickable {
        id: scroller
        objectName: "storyCreateScroll"
        anchors.fill: parent
        anchors.margins: 24
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZqScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "storyCreateTitle"
                    Layout.fillWidth: true
                    text: view.sheet.title
                    font.family: ZqDtText.title.family
                    font.pixelSize: 22
                    font.weight: Font.Black
                    color: AppThemeService.textPrimary
                }
                Tap {
                    objectName: "storyCreateClose"
                    label: "Close"
                    width: 32; height: 32; radius: 16
                    onClicked: view.sheet.close()
                    MaterialIcon { anchors.centerIn: parent; name: "close"; size: 20; color: AppThemeService.textSecondary }
                }
            }
            Note { text: view.sheet.subtitle }

            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: view.sheet.examples
                    delegate: Tap {
                        required property string modelData
                        required property int index
                        objectName: "storyCreateExample" + index
                        label: modelData
                        width: chipText.implicitWidth + 24
                        height: 32
                        radius: 16
                        color: hovered ? AppThemeService.inputBackground : AppThemeService.cardColorElevated
                        border.color: AppThemeService.cardBorderColor
                        onClicked: view.sheet.useExample(index)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: modelData
                            font.pixelSize: 13
                            color: AppThemeService.textPrimary
                        }
                    }
                }
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(5 * 21 + 28, Math.min(10 * 21 + 28, field.implicitHeight))
                AppTextArea {
                    id: field
                    objectName: "storyCreateDescription"
                    placeholderText: view.sheet.hint
                    text: view.sheet.description
                    frameColor: "transparent"
                    background: Rectangle { radius: 16; color: AppThemeService.inputBackground }
                    onTextChanged: if (text !== view.sheet.description) view.sheet.description = text
                    Connections {
                        target: view.sheet
                        function onDescriptionReplaced() { field.cursorPosition = field.length }
                    }
                }
            }

            AppPushButton {
                objectName: "storyCreateJournal"
                flat: true
                text: "Ideas from my journal"
                leftPadding: 40
                MaterialIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "menu_book"; size: 20; color: AppThemeService.accentColor
                }
                enabled: !view.sheet.busy
                onClicked: view.sheet.generateFromJournal()
            }

            RowLayout {
                spacing: 8
                AppPushButton {
                    objectName: "storyCreatePicture"
                    text: view.sheet.pictureLabel
                    enabled: !view.sheet.busy && !view.sheet.checkingPicture
                    onClicked: view.sheet.pickPicture()
                    leftPadding: 42
                    MaterialIcon {
                        visible: view.sheet.pictureUrl === ""
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "upload"; size: 20; color: AppThemeService.textSecondary
                    }
                    Image {
                        visible: view.sheet.pictureUrl !== ""
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24; height: 24
                        source: view.sheet.pictureUrl
                        fillMode: Image.PreserveAspectCrop
                        layer.enabled: true
                    }
                }
                Tap {
                    objectName: "storyCreateRemovePicture"
                    label: "Remove your picture"
                    visible: view.sheet.pictureUrl !== ""
                    enabled: !view.sheet.busy
                    width: 28; height: 28; radius: 14
                    ToolTip.visible: hovered
                    ToolTip.text: "Remove your picture"
                    onClicked: view.sheet.removePicture()
                    MaterialIcon { anchors.centerIn: parent; name: "close"; size: 16; color: AppThemeService.textSecondary }
                }
            }
            Note { objectName: "storyCreatePictureNote"; text: view.sheet.pictureNote }

            Text {
                text: "Who can play it"
                font.pixelSize: 15
                font.bold: true
                color: AppThemeService.textPrimary
            }
            Row {
                spacing: 0
                Repeater {
                    model: [{ label: "Only me", icon: "lock", value: false }, { label: "Anyone", icon: "public", value: true }]
                    delegate: Tap {
                        required property var modelData
                        required property int index
                        readonly property bool selected: view.sheet.isPublic === modelData.value
                        objectName: modelData.value ? "storyCreateAnyone" : "storyCreateOnlyMe"
                        label: modelData.label
                        role: Accessible.RadioButton
                        checkable: true
                        checked: selected
                        width: 140; height: 40
                        radius: 12
                        color: selected ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.18)
                                        : AppThemeService.cardColorElevated
                        border.color: selected ? AppThemeService.accentColor : AppThemeService.cardBorderColor
                        onClicked: view.sheet.isPublic = modelData.value
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon { name: modelData.icon; size: 18; color: selected ? AppThemeService.accentColor : AppThemeService.textSecondary }
                            Text { text: modelData.label; font.pixelSize: 14; color: AppThemeService.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
            Note { objectName: "storyCreateVisibilityNote"; text: view.sheet.visibilityNote }

            AppPushButton {
                objectName: "storyCreateButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                highlighted: true
                text: view.sheet.createLabel
                enabled: !view.sheet.busy
                onClicked: view.sheet.create()
                leftPadding: view.sheet.busy ? 44 : 16
                BusyIndicator {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22; height: 22
                    running: view.sheet.busy
                    visible: running
                }
            }
            AppPushButton {
                objectName: "storyCreateAgent"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: "Or design it with your agent →"
                enabled: !view.sheet.busy
                onClicked: view.sheet.designWithAgent()
            }
        }
    }
}
