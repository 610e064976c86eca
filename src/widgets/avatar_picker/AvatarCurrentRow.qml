import QtQuick
import Quarnhold

// The switcher's one-line row: the current avatar's face and name, "+N" others and the
// up-and-down chevron.
Item {
    id: row
    objectName: "avatarCurrentRow"

    required property var option
    required property int othersCount
    signal tapped()

    implicitWidth: 300
    implicitHeight: Math.max(32, labels.implicitHeight) + 24

    Rectangle {
        id: ink
        anchors.fill: parent
        color: AppThemeService.dividerColor
        opacity: tap.pressed ? 1 : hover.hovered ? 0.5 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    AvatarFace {
        id: face
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        option: row.option
        size: 32
        highlighted: true
    }

    Column {
        id: labels
        anchors.left: face.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Text {
            text: "Current profile"
            color: AppThemeService.textSecondary
            font.family: ZqDtText.body.family
            font.pixelSize: 11
            font.weight: Font.Medium
            font.letterSpacing: 0.3
        }
        Text {
            objectName: "avatarCurrentName"
            width: parent.width
            text: row.option.name
            color: AppThemeService.textPrimary
            font.family: ZqDtText.body.family
            font.pixelSize: 15  // 14.5: whole pixels only
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "avatarOthersCount"
            anchors.verticalCenter: parent.verticalCenter
            text: "+" + row.othersCount
            color: AppThemeService.textSecondary
            font.family: ZqDtText.body.family
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "unfold_more_rounded"
            size: 18
            color: AppThemeService.textSecondary
        }
    }

    HoverHandler { id: hover }
    ZqPressArea {
        anchors.fill: parent
        name: "Current profile: " + row.option.name
        id: tap
        onClicked: row.tapped()
    }
}
