import QtQuick
import Quarnhold

// An icon over its count, for the reel's action column.
Item {
    id: button
    property string icon: ""
    property color iconColor: "white"
    property string label: ""
    // What it does, for the keyboard and screen readers (the label is only its count).
    property string name: ""
    property bool checkable: false
    property bool checked: false
    signal tapped()
    width: 50
    height: glyph.height + (label !== "" ? caption.height + 4 : 0)
    MaterialIcon { id: glyph; anchors.horizontalCenter: parent.horizontalCenter; name: button.icon; size: 32; color: button.iconColor }
    Text {
        id: caption
        anchors.top: glyph.bottom; anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        visible: button.label !== ""
        text: button.label
        color: "white"
        font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold
    }
    // The name stays as the count moves (a renamed control is not spoken); the count is its description.
    ZqPressArea {
        name: button.name
        Accessible.description: button.label
        checkable: button.checkable
        checked: button.checked
        anchors.fill: parent
        onClicked: button.tapped()
    }
}
