import QtQuick
import Quarnhold

// "Watch live" for a run on another computer whose screen may be streamed; nothing otherwise.
Item {
    id: root
    objectName: "watch_live"
    required property string selector
    property bool labelled: false
    property real size: 36

    WatchLiveButtonState { id: state; selector: root.selector }

    visible: state.shown
    implicitWidth: !state.shown ? 0 : labelled ? Math.max(size, labelRow.implicitWidth + 16) : size
    implicitHeight: state.shown ? size : 0

    ZqHoverable {
        objectName: "watch_live_button"
        width: root.width
        height: root.height
        radius: 8
        tooltip: "Watch live"
        action: () => state.press()
    }
    Row {
        id: labelRow
        anchors.centerIn: parent
        spacing: 6
        ZqGlyph {
            name: "screen_share_rounded"
            size: root.labelled ? 15 : 17
            color: AppThemeService.accentInk
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: root.labelled
            text: "Watch live"
            color: AppThemeService.accentInk
            font.family: ZqDtText.body.family
            font.pixelSize: 12
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
