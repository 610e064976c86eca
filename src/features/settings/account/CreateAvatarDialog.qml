import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quarnhold

// "Create New Avatar": picture (chosen or generated), display name checked while typing,
// description, "Cancel" and "Create Avatar".
Rectangle {
    id: dialog
    objectName: "createAvatarDialog"
    required property CreateAvatarDialogController controller
    Accessible.role: Accessible.Dialog
    Accessible.name: "Create New Avatar"
    readonly property color green: "#22C55E"
    readonly property color red: "#EF4444"

    implicitWidth: 420
    implicitHeight: Math.min(650, body.implicitHeight + 40)
    radius: 20
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    // A tap outside closes the dialog, except while creating or generating.
    function outsideTapped() { dialog.controller.cancel() }

    // Escape closes it the same way, also from inside a field (its frame hears it, after a
    // list or menu opened inside has taken its own).

    // A tap outside the fields takes the focus away from them: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: dialog.forceActiveFocus() }

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Create New Avatar"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    font.family: ZqDtText.title.family
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                ZqHoverable {
                    accessibleName: "Close"
                    objectName: "createAvatarClose"
                    width: 32
                    height: 32
                    radius: 16
                    clickable: !dialog.controller.busy
                    action: () => dialog.controller.closeIcon()
                    MaterialIcon { anchors.centerIn: parent; name: "close_rounded"; size: 20; color: AppThemeService.textSecondary }
                }
            }

            // The picture frame.
            Item {
                Layout.alignment: Qt.AlignHCenter
                width: 120
                height: 120
                Rectangle {
                    id: frame
                    objectName: "createAvatarFrame"
                    anchors.fill: parent
                    radius: 60
                    color: AppThemeService.cardColor
                    border.width: 2
                    border.color: Qt.rgba(0.55, 0.36, 0.96, 0.6)
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: !dialog.controller.hasPicture
                        name: "person_add_alt_1_rounded"
                        size: 48
                        color: AppThemeService.textSecondary
                    }
                    Image {
                        id: shown
                        objectName: "createAvatarPicture"
                        anchors.fill: parent
                        anchors.margins: 3
                        visible: dialog.controller.hasPicture && status === Image.Ready
                        source: dialog.controller.shownPicture
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize: Qt.size(240, 240)
                        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: OpacityMask { maskSource: Rectangle { width: shown.width; height: shown.height; radius: width / 2 } }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 60
                        visible: dialog.controller.generating
                        color: Qt.rgba(0, 0, 0, 0.55)
                        ZqSpinner { anchors.centerIn: parent; width: 28; height: 28; stroke: 3; color: "white" }
                    }
                    ZqPressArea {
                        name: "Choose a picture"
                        anchors.fill: parent
                        enabled: !dialog.controller.busy
                        onClicked: dialog.controller.pickImage()
                    }
                }
                ZqHoverable {
                    accessibleName: "Remove the picture"
                    objectName: "createAvatarRemovePicture"
                    visible: !dialog.controller.generating && dialog.controller.hasPicture
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: 28
                    height: 28
                    radius: 14
                    action: () => dialog.controller.removePicture()
                    Rectangle { anchors.fill: parent; radius: 14; color: dialog.red }
                    MaterialIcon { anchors.centerIn: parent; name: "close_rounded"; size: 16; color: "white" }
                }
                Rectangle {
                    visible: !dialog.controller.generating && !dialog.controller.hasGenerated
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: 30
                    height: 30
                    radius: 15
                    color: "#8B5CF6"
                    MaterialIcon { anchors.centerIn: parent; name: "photo_camera_rounded"; size: 16; color: "white" }
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Click to upload or use Generate below"
                font.family: ZqDtText.body.family
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }

            ZqHoverable {
                accessibleName: dialog.controller.generating ? "Generating..." : "Generate AI Image"
                objectName: "createAvatarGenerate"
                implicitWidth: 1
                Layout.fillWidth: true
                height: 44
                radius: 12
                clickable: !dialog.controller.busy
                action: () => dialog.controller.generate()
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.width: 1.5
                    border.color: dialog.controller.generating ? AppThemeService.dividerColor : "#8B5CF6"
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "auto_awesome_rounded"
                        size: 18
                        color: dialog.controller.generating ? AppThemeService.textHint : "#8B5CF6"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: dialog.controller.generating ? "Generating..." : "Generate AI Image"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: dialog.controller.generating ? AppThemeService.textHint : "#8B5CF6"
                    }
                }
            }

            AppTextField {
                id: nameField
                objectName: "createAvatarName"
                Layout.fillWidth: true
                enabled: !dialog.controller.creating
                placeholderText: "Display name (1-60 characters)"
                leftPadding: 40
                rightPadding: 40
                frameColor: dialog.controller.nameAvailable ? dialog.green
                          : dialog.controller.nameMessage !== "" ? dialog.red
                          : activeFocus ? AppThemeService.accentColor : AppThemeService.cardBorderColor
                Component.onCompleted: text = dialog.controller.name
                onTextEdited: dialog.controller.onNameChanged(text)
                MaterialIcon { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "person_rounded"; size: 18; color: AppThemeService.textSecondary }
                ZqSpinner {
                    visible: dialog.controller.checking
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    color: AppThemeService.accentColor
                }
                MaterialIcon {
                    objectName: "createAvatarNameOk"
                    visible: !dialog.controller.checking && dialog.controller.nameAvailable
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check_circle_rounded"
                    size: 18
                    color: dialog.green
                }
            }
            Row {
                visible: dialog.controller.nameMessage !== ""
                spacing: 6
                MaterialIcon {
                    name: dialog.controller.nameAvailable ? "check_circle_rounded" : "info_outline_rounded"
                    size: 16
                    color: dialog.controller.nameAvailable ? dialog.green : dialog.red
                }
                Text {
                    objectName: "createAvatarNameMessage"
                    text: dialog.controller.nameMessage
                    font.family: ZqDtText.body.family
                    font.pixelSize: 13
                    color: dialog.controller.nameAvailable ? dialog.green : dialog.red
                }
            }

            AppTextArea {
                objectName: "createAvatarDescription"
                Layout.fillWidth: true
                Layout.preferredHeight: 92
                enabled: !dialog.controller.creating
                placeholderText: "Tell us about your avatar (helps AI generation)..."
                text: dialog.controller.description
                onTextChanged: if (text !== dialog.controller.description) dialog.controller.description = text
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                AppPushButton {
                    objectName: "createAvatarCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Cancel"
                    enabled: !dialog.controller.busy
                    onClicked: dialog.controller.cancel()
                }
                ZqHoverable {
                    accessibleName: "Create Avatar"
                    objectName: "createAvatarCreate"
                    implicitWidth: 1
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    height: 44
                    radius: 12
                    clickable: dialog.controller.canCreate
                    action: () => dialog.controller.create()
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: dialog.controller.canCreate ? "#8B5CF6" : "#9CA3AF" }
                            GradientStop { position: 1; color: dialog.controller.canCreate ? "#6D28D9" : "#9CA3AF" }
                        }
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !dialog.controller.creating
                        text: "Create Avatar"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                    ZqSpinner { anchors.centerIn: parent; visible: dialog.controller.creating; width: 20; height: 20; color: "white" }
                }
            }
        }
    }
}
