import QtQuick
import QtQuick.Controls
import Quarnhold

// The desktop scroll behaviour's vertical scrollbar: a thin thumb in `textTertiary`, shown
// only while the content scrolls or the pointer holds it.
ScrollBar {
    id: bar
    objectName: "zqScrollBar"
    policy: ScrollBar.AsNeeded
    // Where hidden content is easy to miss (the rail), the thumb stays while there is more.
    property bool alwaysShown: false
    padding: 1
    implicitWidth: ZqScrollbarLook.thickness + leftPadding + rightPadding
    contentItem: Rectangle {
        objectName: "zqScrollBarThumb"
        implicitWidth: ZqScrollbarLook.thickness
        implicitHeight: ZqScrollbarLook.thickness
        radius: ZqScrollbarLook.radius
        color: ZqDtColors.textTertiary
        readonly property bool shown: ZqScrollbarLook.thumbAlwaysVisible || bar.alwaysShown || bar.active || bar.pressed
        opacity: shown && bar.size < 1 ? ZqScrollbarLook.thumbOpacity : 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }
    background: null
}
