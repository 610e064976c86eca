import QtQuick
import QtQuick.Layouts
import Quarnhold

// The panel on the right, shown while the shell controller holds a component for it: beside
// the page on a window 1260 wide or more, else (the `floating` one) over the page's right edge.
Rectangle {
    id: rail
    objectName: floating ? "shellContextRailFloating" : "shellContextRail"
    property bool floating: false
    readonly property bool open: DesktopShellController.contextRailPlacement === (floating ? "floating" : "docked")

    implicitWidth: open ? 320 : 0
    property real shownWidth: implicitWidth
    Behavior on shownWidth { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    Layout.preferredWidth: shownWidth
    // Collapsed, nothing of it is drawn, so nothing of it is in the Tab chain either.
    readonly property bool shown: shownWidth > 1
    color: ZqDtColors.railBg
    clip: true

    Rectangle { width: 1; height: parent.height; color: ZqDtColors.border }

    Item {
        id: header
        visible: rail.shown
        x: 1
        width: 319
        height: 44
        Text {
            objectName: "shellContextRailTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            text: DesktopShellController.contextRailTitle.toUpperCase()
            font: ZqDtText.overline.font
            color: ZqDtText.overline.color
            elide: Text.ElideRight
        }
        ZqIconButton {
            id: close
            objectName: "shellContextRailClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            icon: "close_rounded"
            tooltip: "Hide panel"
            action: () => DesktopShellController.hideContextRail()
        }
    }
    ZqDivider { y: header.height; x: 1; width: 319 }
    Loader {
        // Made only while this rail shows it: the other one (docked or floating) may hold it.
        active: rail.open || rail.shown
        visible: rail.shown
        x: 1
        y: header.height + 1
        width: 319
        height: rail.height - y
        sourceComponent: DesktopShellController.contextRailChild
    }
}
