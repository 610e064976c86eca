import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The title row over a dashboard section: icon and title, an optional subtitle, then the
// create button and the "More" pill when their actions are given.
Item {
    id: header
    required property string title
    required property string icon
    property string subtitle: ""
    property var moreAction: null
    property var createAction: null
    property string createLabel: "Create"

    implicitHeight: Math.max(texts.implicitHeight, 30)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: controls.left
        anchors.rightMargin: header.createAction ? 12 : (header.moreAction ? 24 : 0)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            width: parent.width
            spacing: 8
            MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: header.icon; size: 20; color: AppThemeService.textPrimary }
            Text {
                objectName: "sectionTitle"
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                text: header.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 20
                font.bold: true
                color: AppThemeService.textPrimary
            }
        }
        Text {
            objectName: "sectionSubtitle"
            visible: header.subtitle !== ""
            width: parent.width
            text: header.subtitle
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
    }

    Row {
        id: controls
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16
        Rectangle {
            objectName: "sectionCreate"
            visible: header.createAction !== null
            width: 30
            height: 26
            radius: 8
            color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.16)
            Accessible.role: Accessible.Button
            Accessible.name: header.createLabel
            MaterialIcon { anchors.centerIn: parent; name: "add"; size: 18; color: AppThemeService.accentColor }
            MouseArea {
                id: createArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: header.createAction()
            }
            ToolTip.visible: createArea.containsMouse
            ToolTip.text: header.createLabel
        }
        Rectangle {
            objectName: "sectionMore"
            visible: header.moreAction !== null
            width: moreRow.implicitWidth + 20
            height: 28
            radius: 14
            color: Qt.rgba(AppThemeService.textSecondary.r, AppThemeService.textSecondary.g, AppThemeService.textSecondary.b, 0.14)
            Row {
                id: moreRow
                anchors.centerIn: parent
                spacing: 2
                Text { anchors.verticalCenter: parent.verticalCenter; text: "More"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "arrow_forward_ios"; size: 12; color: AppThemeService.textPrimary }
            }
            ZqPressArea { name: "More " + header.title; anchors.fill: parent; onClicked: header.moreAction() }
        }
    }
}
