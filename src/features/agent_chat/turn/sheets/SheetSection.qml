import QtQuick
import Quarnhold

// A caption over a group of fields, with an optional explanation; more room above than below
// so it binds to what follows.
Column {
    id: section
    objectName: "sheetSection"
    property string icon: ""
    property string title: ""
    property string explanation: ""

    width: parent ? parent.width : 400
    topPadding: 14
    bottomPadding: 4
    spacing: 4

    Row {
        spacing: 6
        MaterialIcon {
            name: section.icon
            size: 15
            color: SheetKit.accent
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "sheetSectionTitle"
            text: section.title.toUpperCase()
            font.family: "Poppins"
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 0.9
            color: SheetKit.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        objectName: "sheetSectionExplanation"
        width: section.width
        visible: section.explanation !== ""
        text: section.explanation
        wrapMode: Text.WordWrap
        font.family: "Poppins"
        font.pixelSize: 12
        lineHeight: 1.4
        color: SheetKit.mutedSubtle
    }
}
