import QtQuick
import Quarnhold

// The video studio route: always the launcher; its arguments are not read.
Item {
    id: screen
    objectName: "videoStudioScreen"
    implicitWidth: 900
    implicitHeight: 640
    VideoStudioScreenState { id: studioState }
    DesktopStudioLauncher { anchors.fill: parent }
}
