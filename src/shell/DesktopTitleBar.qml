import QtQuick
import QtQuick.Layouts
import Quarnhold

// The strip across the top: room for the window buttons, the drag area with the breadcrumb,
// the search pill and the collapse button. The window has no system title bar: dragging
// here moves it and a double click maximises or restores it.
Rectangle {
    id: bar
    objectName: "desktopTitleBar"
    signal search()

    implicitHeight: 44
    color: ZqDtColors.railBg

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 10
        spacing: 8

        // Kept free for the window buttons of a system that draws them here.
        Item { Layout.preferredWidth: 78; Layout.fillHeight: true }

        Item {
            id: dragArea
            objectName: "titleBarDragArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Window chrome: the window manager's keys move and maximise the window.
            MouseArea {
                anchors.fill: parent
                Accessible.ignored: true
                onPressed: (mouse) => {
                    if (bar.Window.window) bar.Window.window.startSystemMove()
                }
                onDoubleClicked: DesktopWindowService.toggleMaximize()
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 4
                Text {
                    objectName: "breadcrumbProduct"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, (dragArea.width - 20) / (pageCrumb.visible ? 3 : 2))
                    text: "Quarnhold"
                    elide: Text.ElideRight
                    font: ZqDtText.caption.font
                    color: ZqDtText.caption.color
                }
                ZqGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    // No chevron before nothing: a page outside the destination table names itself.
                    visible: destinationCrumb.text !== "" || pageCrumb.visible
                    name: "chevron_right_rounded"
                    size: 16
                    color: ZqDtColors.textTertiary
                }
                Text {
                    id: destinationCrumb
                    objectName: "breadcrumbLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, (dragArea.width - 20) / (pageCrumb.visible ? 3 : 2))
                    text: ZqDestinationTable.revision >= 0
                          ? ZqDestinationTable.labelOf(DesktopShellController.pageParent >= 0 ? DesktopShellController.pageParent
                                                                                              : DesktopShellController.current)
                          : ""
                    elide: Text.ElideRight
                    font: pageCrumb.visible ? ZqDtText.caption.font : ZqDtText.bodyStrong.font
                    color: pageCrumb.visible ? ZqDtText.caption.color : ZqDtText.bodyStrong.color
                }
                // A page or dialog over the destination names what it shows.
                ZqGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pageCrumb.visible && destinationCrumb.text !== ""
                    name: "chevron_right_rounded"
                    size: 16
                    color: ZqDtColors.textTertiary
                }
                Text {
                    id: pageCrumb
                    objectName: "breadcrumbPage"
                    anchors.verticalCenter: parent.verticalCenter
                    // A page named as its section (the map over Places) is not named twice.
                    visible: text !== "" && text !== destinationCrumb.text
                    width: Math.min(implicitWidth, (dragArea.width - 40) / 3)
                    text: DesktopShellController.pageLabel
                    elide: Text.ElideRight
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtText.bodyStrong.color
                }
            }
        }

        ZqDevicePresenceBar {
            objectName: "titleBarPresence"
            Layout.alignment: Qt.AlignVCenter
        }

        // The search pill opens the command palette.
        ZqHoverable {
            id: pill
            objectName: "titleBarSearch"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: pillRow.implicitWidth + 20
            implicitHeight: 28
            radius: 8
            accessibleName: "Search"
            action: () => bar.search()
            Rectangle {
                width: pill.width
                height: pill.height
                radius: 8
                color: ZqDtColors.inputBg
                border.color: ZqDtColors.border
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 8
                    ZqGlyph { name: "search_rounded"; size: 14; color: ZqDtColors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Search"
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "titleBarSearchChord"
                        text: ZqShortcutLabel.of("Ctrl K")
                        font: ZqDtText.caption.font
                        color: ZqDtColors.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        // Folds the window to its resting surface in the corner of the screen.
        ZqIconButton {
            objectName: "titleBarCollapse"
            Layout.alignment: Qt.AlignVCenter
            icon: "south_east_rounded"
            tooltip: "Collapse to the corner"
            action: () => AgentDockController.collapseToCorner()
        }
    }
}
