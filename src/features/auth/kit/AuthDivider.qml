import QtQuick
import QtQuick.Layouts
import Quarnhold

// A line, a caption, a line.
RowLayout {
    id: root
    property string caption: ""
    property color color: AuthPalette.of(AppThemeService.isLightMode).mutedText
    spacing: 10
    Rectangle { Layout.fillWidth: true; height: 1; color: root.color; opacity: 0.5 }
    Text { objectName: "authDividerCaption"; text: root.caption; color: root.color; font.pixelSize: 13 }
    Rectangle { Layout.fillWidth: true; height: 1; color: root.color; opacity: 0.5 }
}
