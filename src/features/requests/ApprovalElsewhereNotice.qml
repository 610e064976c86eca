import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// One line above the chat: who needs the person's OK elsewhere, and "View".
Rectangle {
    id: root
    required property string text
    signal view()

    objectName: "approval_notice"
    implicitWidth: 420
    implicitHeight: row.implicitHeight + 12
    radius: 12
    color: RequestInks.surfaceTop
    border.width: 1
    border.color: RequestInks.cardBorder

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 8
        MaterialIcon {
            name: "shield_outlined"
            size: 15
            color: RequestInks.mutedInk
        }
        Text {
            objectName: "approval_notice_text"
            Layout.fillWidth: true
            text: root.text
            font.pixelSize: 13
            color: RequestInks.strongInk
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppPushButton {
            id: viewButton
            objectName: "approval_notice_view"
            implicitWidth: Math.max(56, contentItem.implicitWidth + 16)
            implicitHeight: 32
            text: "View"
            onClicked: root.view()
            background: Rectangle {
                radius: 8
                color: viewButton.down || viewButton.hovered ? RequestInks.faded(RequestInks.accent, 0.08) : "transparent"
            }
            contentItem: Text {
                text: viewButton.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: RequestInks.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
