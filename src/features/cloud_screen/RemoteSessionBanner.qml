import QtQuick
import QtQuick.Layouts
import Quarnhold

// The strip across the top of the window while another of the person's devices watches and
// operates this computer. Takes no height while nothing is shared.
Item {
    id: banner
    objectName: "remoteSessionBanner"
    readonly property color amber: "#FFB020"

    RemoteSessionBannerState { id: shareState }

    visible: shareState.shown
    implicitHeight: shareState.shown && body.item ? body.item.rowHeight + 16 : 0

    // Made only while shown: the window's first frames need no text, and so no fonts.
    Loader {
        id: body
        anchors.fill: parent
        active: shareState.shown
        sourceComponent: Item {
            readonly property real rowHeight: row.implicitHeight
            Rectangle {
                anchors.fill: parent
                color: Qt.darker(banner.amber, 4.2)
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: banner.amber }
            }

            RowLayout {
                id: row
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 10
                spacing: 10

                Rectangle {
                    objectName: "remoteSessionPulse"
                    Layout.alignment: Qt.AlignVCenter
                    width: 9
                    height: 9
                    radius: 4.5
                    color: banner.amber
                    SequentialAnimation on opacity {
                        running: banner.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.35; to: 1.0; duration: 1100 }
                        NumberAnimation { from: 1.0; to: 0.35; duration: 1100 }
                    }
                }
                Text {
                    objectName: "remoteSessionText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    textFormat: Text.StyledText
                    color: "#FFFFFF"
                    font.family: ZqDtText.body.family
                    font.pixelSize: ZqDtText.body.size
                    readonly property string gap: "&nbsp;&nbsp;·&nbsp;&nbsp;"
                    text: "<b>" + shareState.headline + "</b><font color=\"#B3FFFFFF\">" + gap
                          + shareState.sourceName.replace(/&/g, "&amp;").replace(/</g, "&lt;") + gap + shareState.elapsed + "</font>"
                }
                // This computer's counterpart of the permission button: nothing to grant, so it says why.
                Rectangle {
                    objectName: "remoteSessionBlocked"
                    visible: shareState.controlBlocked
                    Layout.alignment: Qt.AlignVCenter
                    Layout.maximumWidth: 360
                    implicitWidth: blockedText.implicitWidth + 24
                    implicitHeight: Math.max(28, blockedText.implicitHeight + 8)
                    radius: 14
                    color: banner.amber
                    Text {
                        id: blockedText
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        verticalAlignment: Text.AlignVCenter
                        text: shareState.blockedNote
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "#1A1200"
                        font.family: ZqDtText.body.family
                        font.pixelSize: ZqDtText.caption.size
                        font.weight: Font.DemiBold
                    }
                }
                ZqHoverable {
                    accessibleName: "Stop sharing"
                    objectName: "remoteSessionStop"
                    Layout.alignment: Qt.AlignVCenter
                    radius: 14
                    implicitWidth: stopLabel.implicitWidth + 28
                    implicitHeight: 28
                    hoverColor: Qt.alpha(banner.amber, 0.15)
                    action: function () { shareState.stopSharing() }
                    Rectangle {
                        width: parent.width
                        height: 28
                        radius: 14
                        color: "transparent"
                        border.color: banner.amber
                        border.width: 1
                        Text {
                            id: stopLabel
                            anchors.centerIn: parent
                            text: "Stop sharing"
                            color: banner.amber
                            font.family: ZqDtText.body.family
                            font.pixelSize: ZqDtText.body.size
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }
}
