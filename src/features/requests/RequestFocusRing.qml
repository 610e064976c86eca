import QtQuick
import Quarnhold

// Takes keyboard focus for its child, tells assistive technology its label, and draws a
// 2 px accent ring while focused.
FocusScope {
    id: root
    property string label: ""
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    activeFocusOnTab: true
    Accessible.name: label
    Accessible.focusable: true
    Accessible.focused: activeFocus

    Item {
        id: holder
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: RequestInks.accent
        visible: root.activeFocus
    }
}
