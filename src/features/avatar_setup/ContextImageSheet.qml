import QtQuick
import QtQuick.Shapes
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

    ContextImageSheetState { id: sheetState; objectName: "contextImageSheetState"; editing: sheet.editing }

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
        Item {
            id: pick
            objectName: "contextImagePick"
            readonly property real radius: 12
            width: parent.width
            height: 160
            Rectangle {
                anchors.fill: parent
                radius: pick.radius
                color: AppThemeService.inputBackground
            }
            Image {
                id: picture
                objectName: "contextImagePicture"
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: sheet.editing ? sheet.url : sheetState.imageUrl
            }
            // clip only cuts a box, on every renderer; the sheet's colour covers what lies
            // outside the rounded corners instead.
            ClippedShape {
                objectName: "contextImageCorners"
                anchors.fill: parent
                shown: picture.status === Image.Ready
                antialiasing: true
                ShapePath {
                    id: caps
                    readonly property real r: pick.radius
                    readonly property real w: pick.width
                    readonly property real h: pick.height
                    fillColor: sheet.color
                    strokeColor: "transparent"
                    startX: 0; startY: 0
                    PathLine { x: caps.r; y: 0 }
                    PathArc { x: 0; y: caps.r; radiusX: caps.r; radiusY: caps.r; direction: PathArc.Counterclockwise }
                    PathLine { x: 0; y: 0 }
                    PathMove { x: caps.w; y: 0 }
                    PathLine { x: caps.w; y: caps.r }
                    PathArc { x: caps.w - caps.r; y: 0; radiusX: caps.r; radiusY: caps.r; direction: PathArc.Counterclockwise }
                    PathLine { x: caps.w; y: 0 }
                    PathMove { x: caps.w; y: caps.h }
                    PathLine { x: caps.w - caps.r; y: caps.h }
                    PathArc { x: caps.w; y: caps.h - caps.r; radiusX: caps.r; radiusY: caps.r; direction: PathArc.Counterclockwise }
                    PathLine { x: caps.w; y: caps.h }
                    PathMove { x: 0; y: caps.h }
                    PathLine { x: 0; y: caps.h - caps.r }
                    PathArc { x: caps.r; y: caps.h; radiusX: caps.r; radiusY: caps.r; direction: PathArc.Counterclockwise }
                    PathLine { x: 0; y: caps.h }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: pick.radius
                color: "transparent"
                border.width: sheetState.imagePath !== "" ? 2 : 1
                border.color: sheetState.imagePath !== "" ? AppThemeService.accentColor : AppThemeService.dividerColor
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
            ZqPressArea {
                name: "Select an image"
                anchors.fill: parent
                enabled: !sheet.editing && !sheetState.picking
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
