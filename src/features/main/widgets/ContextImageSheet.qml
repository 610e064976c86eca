import QtQuick
import Quarnhold

// Adds a context image (a picture, a name and a description) or edits the texts of one.
Rectangle {
    id: sheet
    objectName: "contextImageSheet"
    property bool editing: false
    property string name: ""
    property string description: ""
    property string url: ""
    implicitWidth: 520
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: AppThemeService.sheetBackground

    ContextImageSheetState { id: sheetState; editing: sheet.editing }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 12
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: AppThemeService.dividerColor
        }
        Text {
            text: sheet.editing ? "Edit Context Image" : "Add Context Image"
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            visible: !sheet.editing
            width: parent.width
            wrapMode: Text.Wrap
            text: "Add an image with name and description to help AI understand your avatar's context."
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        // The picture: chosen here when adding, a preview when editing.
        Rectangle {
            objectName: "contextImagePick"
            width: parent.width
            height: 160
            radius: 12
            clip: true
            color: AppThemeService.inputBackground
            border.width: sheetState.imagePath !== "" ? 2 : 1
            border.color: sheetState.imagePath !== "" ? AppThemeService.accentColor : AppThemeService.dividerColor
            Image {
                id: picture
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: sheet.editing ? sheet.url : (sheetState.imagePath !== "" ? "file://" + sheetState.imagePath : "")
            }
            ZqSpinner {
                objectName: "contextImagePreviewLoading"
                anchors.centerIn: parent
                width: 22; height: 22
                visible: sheet.editing && picture.status === Image.Loading
                color: AppThemeService.accentColor
            }
            Column {
                anchors.centerIn: parent
                visible: !sheet.editing && sheetState.imagePath === ""
                spacing: 6
                ZqSpinner { anchors.horizontalCenter: parent.horizontalCenter; width: 22; height: 22; visible: sheetState.picking; color: AppThemeService.accentColor }
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; visible: !sheetState.picking; name: "add_photo_alternate"; size: 32; color: AppThemeService.textSecondary }
                Text { text: "Tap to select image"; font.pixelSize: 13; color: AppThemeService.textSecondary }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !sheet.editing && !sheetState.picking
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: sheetState.pick()
            }
        }
        Text { text: "Name"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textSecondary }
        AppTextField {
            id: nameField
            objectName: "contextImageName"
            width: parent.width
            text: sheet.name
            placeholderText: "e.g., AI Agent Vivaz"
        }
        Text { text: "Description"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textSecondary }
        AppTextArea {
            id: descriptionField
            objectName: "contextImageDescription"
            width: parent.width
            height: 84
            text: sheet.description
            placeholderText: "Describe who/what this is and how it relates to your avatar..."
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppPushButton {
                objectName: "contextImageCancel"
                text: "Cancel"
                onClicked: Navigation.modals.closeTop()
            }
            AppPushButton {
                objectName: "contextImageSubmit"
                text: sheet.editing ? "Save Changes" : "Add Image"
                highlighted: true
                onClicked: sheetState.submit(nameField.text, descriptionField.text)
            }
        }
    }
}
