import QtQuick
import Quarnhold

// One avatar in the picker: face, name and description, and a spinner while switching to it
// or a check when it is the current one.
Item {
    id: row
    objectName: "avatarPickerRow_" + option.id

    required property var option
    required property bool selected
    required property bool busy
    signal tapped()

    implicitWidth: 360
    implicitHeight: Math.max(36, texts.implicitHeight) + 20

    Rectangle {
        anchors.fill: parent
        color: row.selected
               ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.1)
               : "transparent"
    }
    Rectangle {
        anchors.fill: parent
        color: AppThemeService.dividerColor
        opacity: tap.pressed ? 1 : hover.hovered ? 0.5 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    AvatarFace {
        id: face
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        option: row.option
        size: 36
        highlighted: row.selected
    }

    Column {
        id: texts
        anchors.left: face.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: row.option.name
            color: AppThemeService.textPrimary
            font.family: ZqDtText.body.family
            font.pixelSize: 15  // 14.5: whole pixels only
            font.weight: row.selected ? Font.Bold : Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            visible: row.option.description !== ""
            text: row.option.description
            color: AppThemeService.textSecondary
            font.family: ZqDtText.body.family
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: row.busy ? 16 : row.selected ? 20 : 0
        height: 20

        ZqSpinner {
            objectName: "avatarPickerBusy"
            visible: row.busy
            anchors.centerIn: parent
            width: 16
            height: 16
            stroke: 2
            color: AppThemeService.accentColor
        }
        MaterialIcon {
            objectName: "avatarPickerCheck"
            visible: !row.busy && row.selected
            anchors.centerIn: parent
            name: "check"
            size: 20
            color: AppThemeService.accentColor
        }
    }

    HoverHandler { id: hover }
    ZqPressArea {
        anchors.fill: parent
        name: row.option.name
        checkable: true
        checked: row.selected
        id: tap
        onClicked: row.tapped()
    }
}
