import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// One found avatar in full: the portrait (its profile on a tap), the name, the match, the
// description and "Start Chat".
Rectangle {
    id: view
    objectName: "avatarSheet"
    required property TurnAvatarSheet sheet
    readonly property color accent: AppThemeService.accentColor

    implicitWidth: 520
    implicitHeight: content.implicitHeight + 48
    color: AppThemeService.cardColor
    radius: 20

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 48
        clip: true
        Column {
            id: content
            y: 12
            x: 24
            width: view.width - 48
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: AppThemeService.cardBorderColor
            }
            Rectangle {
                objectName: "avatarSheetPortrait"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 200
                height: 200
                radius: 100
                clip: true
                color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.12)
                border.width: 3
                border.color: view.accent
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: view.sheet.imageUrl === "" || portrait.status === Image.Error
                    name: "person_rounded"
                    size: 96
                    color: AppThemeService.textSecondary
                }
                Image {
                    id: portrait
                    anchors.fill: parent
                    anchors.margins: 3
                    visible: view.sheet.imageUrl !== ""
                    source: view.sheet.imageUrl
                    sourceSize.width: 400
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                ZqPressArea { anchors.fill: parent; name: "Open the profile"; onClicked: view.sheet.openProfile()
                    // Inside the area: what lies outside it is clipped.
                    ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                }
            }
            Text {
                objectName: "avatarSheetName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.sheet.name
                font.pixelSize: 22
                font.bold: true
                color: AppThemeService.textPrimary
            }
            Rectangle {
                objectName: "avatarSheetScore"
                visible: view.sheet.hasScore
                anchors.horizontalCenter: parent.horizontalCenter
                width: scoreRow.implicitWidth + 24
                height: scoreRow.implicitHeight + 10
                radius: height / 2
                color: view.sheet.scoreColor !== "" ? view.sheet.scoreColor : Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.9)
                Row {
                    id: scoreRow
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon { name: "sync_rounded"; size: 16; color: "white" }
                    Text { text: view.sheet.scoreText; color: "white"; font.bold: true }
                }
            }
            Rectangle {
                visible: view.sheet.description !== ""
                width: parent.width
                height: about.implicitHeight + 24
                radius: 14
                color: Qt.rgba(view.accent.r, view.accent.g, view.accent.b, 0.06)
                Text {
                    id: about
                    x: 12
                    y: 12
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.sheet.description
                    color: AppThemeService.textPrimary
                }
            }
            AppPushButton {
                objectName: "avatarSheetStartChat"
                width: parent.width
                height: 50
                text: "Start Chat"
                highlighted: true
                onClicked: view.sheet.startChat()
            }
        }
    }
    MaterialIcon {
        objectName: "avatarSheetClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        name: "close_rounded"
        size: 22
        color: AppThemeService.textSecondary
        ZqPressArea { anchors.fill: parent; name: "Close"; onClicked: view.sheet.close() }
    }
}
