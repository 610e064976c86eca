import QtQuick
import Quarnhold

// The head of a review sheet: icon tile, title, the subtitle when there is one, an optional
// trailing item, and the close button (which does nothing when there is nothing to close).
Item {
    id: header
    objectName: "sheetHeader"
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property Item trailing: null
    property var closeAction: null

    width: parent ? parent.width : 400
    implicitHeight: Math.max(44, titles.implicitHeight)
    height: implicitHeight

    Rectangle {
        id: tile
        width: 44
        height: 44
        radius: 12
        anchors.verticalCenter: parent.verticalCenter
        gradient: Gradient {
            GradientStop { position: 0; color: SheetKit.alpha(SheetKit.accent, 0.25) }
            GradientStop { position: 1; color: SheetKit.alpha(SheetKit.accent, 0.10) }
        }
        border.width: 1
        border.color: SheetKit.alpha(SheetKit.accent, 0.30)
        MaterialIcon {
            anchors.centerIn: parent
            name: header.icon
            size: 22
            color: SheetKit.accent
        }
    }
    Column {
        id: titles
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: trailingHolder.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "sheetHeaderTitle"
            width: parent.width
            text: header.title
            font.family: "Poppins"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            font.letterSpacing: -0.2
            color: SheetKit.text
            elide: Text.ElideRight
        }
        Text {
            objectName: "sheetHeaderSubtitle"
            width: parent.width
            visible: header.subtitle !== ""
            text: header.subtitle
            font.family: "Poppins"
            font.pixelSize: 12
            color: SheetKit.muted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Item {
        id: trailingHolder
        anchors.right: close.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: header.trailing ? header.trailing.implicitWidth : 0
        height: header.trailing ? header.trailing.implicitHeight : 0
        data: header.trailing ? [header.trailing] : []
    }
    Rectangle {
        id: close
        objectName: "sheetHeaderClose"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: SheetKit.divider }
            GradientStop { position: 1; color: SheetKit.card }
        }
        border.width: 1
        border.color: SheetKit.divider
        MaterialIcon {
            anchors.centerIn: parent
            name: "close"
            size: 16
            color: SheetKit.muted
        }
        ZqPressArea { anchors.fill: parent; name: "Close"; onClicked: if (header.closeAction) header.closeAction() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
