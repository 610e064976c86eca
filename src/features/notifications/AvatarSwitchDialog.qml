import QtQuick
import QtQuick.Shapes
import Quarnhold

// "Switch Avatar": offered before an avatar conversation from a notification opens, when it
// belongs to another of the person's avatars.
Rectangle {
    id: root
    objectName: "avatarSwitchDialog"

    required property AvatarSwitchDialogModel dialog

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 48
    radius: 20
    color: AppThemeService.sheetBackground
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16

        Row {
            spacing: 10
            MaterialIcon {
                name: "swap_horiz"
                size: 24
                color: AppThemeService.accentColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "avatarSwitchTitle"
                text: root.dialog.title
                font.family: "Urbanist"
                font.pixelSize: 20
                font.bold: true
                color: AppThemeService.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Column {
            width: parent.width
            spacing: 10

            // The conversation avatar's picture in a ringed circle; a person sign when it fails.
            Item {
                objectName: "avatarSwitchPicture"
                visible: root.dialog.imageUrl !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: AppThemeService.cardColor
                }
                MaterialIcon {
                    objectName: "avatarSwitchPersonSign"
                    anchors.centerIn: parent
                    visible: picture.status !== Image.Ready
                    name: "person"
                    size: 40
                    color: AppThemeService.mutedIconColor
                }
                Image {
                    id: picture
                    objectName: "avatarSwitchImage"
                    anchors.fill: parent
                    source: root.dialog.imageUrl
                    visible: status === Image.Ready
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize: Qt.size(160, 160)
                }
                // The sheet's colour over the picture's corners keeps the circle on every
                // scene graph backend (a layer mask needs shaders the software one lacks).
                ClippedShape {
                    anchors.fill: parent
                    shown: picture.visible
                    ShapePath {
                        fillColor: root.color
                        strokeColor: "transparent"
                        fillRule: ShapePath.OddEvenFill
                        startX: 0
                        startY: 0
                        PathLine { x: 80; y: 0 }
                        PathLine { x: 80; y: 80 }
                        PathLine { x: 0; y: 80 }
                        PathLine { x: 0; y: 0 }
                        PathAngleArc { centerX: 40; centerY: 40; radiusX: 39; radiusY: 39; startAngle: 0; sweepAngle: 360; moveToStart: true }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: AppThemeService.accentColor
                }
            }

            Text {
                objectName: "avatarSwitchName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.dialog.avatarName
                font.family: "Urbanist"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Text {
                objectName: "avatarSwitchMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.dialog.message
                font.family: "Urbanist"
                font.pixelSize: 15
                color: AppThemeService.textSecondary
            }
            Text {
                objectName: "avatarSwitchQuestion"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.dialog.question
                font.family: "Urbanist"
                font.pixelSize: 15
                color: AppThemeService.textSecondary
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 8
            AppPushButton {
                objectName: "avatarSwitchCancel"
                text: "Cancel"
                flat: true
                enabled: !root.dialog.switching
                onClicked: root.dialog.cancel()
            }
            AppPushButton {
                id: switchButton
                objectName: "avatarSwitchConfirm"
                text: "Switch & Open"
                highlighted: true
                enabled: !root.dialog.switching
                onClicked: root.dialog.switchAndOpen()
                contentItem: Item {
                    implicitWidth: label.implicitWidth
                    implicitHeight: Math.max(label.implicitHeight, 18)
                    Text {
                        id: label
                        anchors.centerIn: parent
                        visible: !root.dialog.switching
                        text: switchButton.text
                        font: switchButton.font
                        color: switchButton.labelColor
                    }
                    ZqSpinner {
                        objectName: "avatarSwitchSpinner"
                        anchors.centerIn: parent
                        visible: root.dialog.switching
                        width: 18
                        height: 18
                        color: switchButton.labelColor
                    }
                }
            }
        }
    }
}
