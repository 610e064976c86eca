import QtQuick
import QtQuick.Layouts
import Quarnhold

// The header of the dock: the product's name as a drag strip (a double click grows the window
// back), the compact presence pill, the pin, and the ways back to the full window and down to
// the corner.
Rectangle {
    id: header
    objectName: "zqDockHeader"
    implicitHeight: 34
    color: ZqDtColors.railBg

    readonly property bool onTop: DesktopWindowService.floatingOnTop

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 6

        Item {
            objectName: "dockHeaderTitleArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8
                Item {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        id: logo
                        objectName: "dockHeaderLogo"
                        anchors.fill: parent
                        source: "qrc:/assets/images/logo.svg"
                        sourceSize: Qt.size(36, 36)
                        smooth: true
                    }
                    // Where the picture cannot be loaded the sparkle stands in for it.
                    ZqGlyph {
                        objectName: "dockHeaderSparkle"
                        visible: logo.status !== Image.Ready
                        anchors.centerIn: parent
                        name: "auto_awesome"
                        size: 14
                        color: AppThemeService.isLightMode ? "#5A6472" : "#9BA6B4"
                    }
                }
                Text {
                    objectName: "dockHeaderTitle"
                    width: parent.width - 26
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quarnhold"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtText.bodyStrong.color
                }
            }
            MouseArea {
                // Moves the window: not a control.
                Accessible.ignored: true
                objectName: "dockHeaderDrag"
                anchors.fill: parent
                onPressed: {
                    if (header.Window.window) header.Window.window.startSystemMove()
                }
                onDoubleClicked: AgentDockController.expandToWindow()
            }
        }
        ZqDevicePresenceBar {
            objectName: "dockHeaderPresence"
            compact: true
        }
        ZqIconButton {
            objectName: "dockHeaderPin"
            size: 26
            iconSize: 14
            icon: header.onTop ? "push_pin" : "push_pin_outlined"
            active: header.onTop
            tooltip: header.onTop ? "Unpin (let other windows cover this)" : "Keep on top"
            accessibleName: "Keep on top"
            checkable: true
            checked: header.onTop
            action: () => DesktopWindowService.setFloatingOnTop(!header.onTop)
        }
        ZqIconButton {
            objectName: "dockHeaderExpand"
            size: 26
            iconSize: 14
            icon: "open_in_full_rounded"
            tooltip: "Expand to the full window"
            action: () => AgentDockController.expandToWindow()
        }
        ZqIconButton {
            objectName: "dockHeaderCollapse"
            size: 26
            iconSize: 15
            icon: "close_rounded"
            tooltip: "Collapse"
            action: () => AgentDockController.collapseToCorner()
        }
    }
}
