import QtQuick
import Quarnhold

// The top of a page pushed from the settings: back and the title.
Item {
    id: header
    property string title: ""
    property string backName: ""
    signal back()
    width: parent ? parent.width : 0
    height: 56
    Row {
        x: 16
        height: parent.height
        spacing: 8
        ZqHoverable {
            accessibleName: "Back"
            objectName: header.backName
            width: 36
            height: 36
            radius: 18
            anchors.verticalCenter: parent.verticalCenter
            action: () => header.back()
            ZqGlyph { anchors.centerIn: parent; name: "arrow_back"; size: 22; color: AppThemeService.textPrimary }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
            text: header.title
            font.family: ZqDtText.title.family
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
    }
}
