import QtQuick
import QtQuick.Layouts
import Quarnhold

// The frame around the routed pages: title bar, rail, content with its layers, context rail.
// Chrome is drawn only while the workspace is the root page (a signed-in person); the sign-in
// and onboarding pages fill the window on their own.
Rectangle {
    id: shell
    objectName: "desktopShell"

    default property alias content: pane.data
    // Whether the frame draws its chrome; the root view binds it to the page stack.
    property bool framed: true

    readonly property bool hiddenChrome: DesktopShellController.immersive
    readonly property bool sideRails: framed && !hiddenChrome

    color: ZqDtColors.windowBg

    // The width flags follow every resize, a frame later.
    onWidthChanged: widthTick.restart()
    Timer {
        id: widthTick
        interval: 0
        onTriggered: DesktopShellController.onWindowWidth(shell.width)
    }
    Component.onCompleted: DesktopShellController.onWindowWidth(shell.width)

    DesktopShortcutMap {
        enabled: shell.framed
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DesktopTitleBar {
            Layout.fillWidth: true
            visible: shell.framed && !shell.hiddenChrome
            onSearch: ZqCommandPalette.show()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            DesktopNavRail {
                Layout.fillHeight: true
                visible: shell.sideRails
            }

            Rectangle {
                id: contentArea
                objectName: "shellContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: ZqDtColors.contentBg
                clip: true

                Item {
                    id: pane
                    objectName: "shellPane"
                    anchors.fill: parent
                }

                Loader {
                    objectName: "paletteLayer"
                    anchors.fill: parent
                    active: shell.framed && ZqCommandPalette.isOpen
                    sourceComponent: CommandPalettePanel {}
                }
            }

            ShellContextRail {
                Layout.fillHeight: true
                visible: shell.sideRails
            }
        }
    }
}
