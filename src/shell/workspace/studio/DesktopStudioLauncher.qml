import QtQuick
import QtQuick.Controls
import Quarnhold

// Explains that videos are edited in the web studio and opens it in the browser.
Rectangle {
    id: page
    objectName: "desktopStudioLauncher"
    color: ZqDtColors.contentBg
    implicitWidth: 900
    implicitHeight: 640

    DesktopStudioLauncherState { id: launcher }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        clip: true
        Column {
            id: column
            width: Math.min(680, page.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 16

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72; height: 72; radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.9) }
                    GradientStop { position: 1; color: Qt.tint(ZqDtColors.accent, Qt.rgba(0.56, 0.22, 1, 0.55)) }
                }
                MaterialIcon { anchors.centerIn: parent; name: "movie"; size: 34; color: ZqDtColors.onAccent }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Video Studio"
                font.family: ZqDtText.display.font.family
                font.pixelSize: 30
                font.weight: Font.Bold
                color: ZqDtText.display.color
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                objectName: "studioSummary"
                text: launcher.summary
                font: ZqDtText.body.font
                color: ZqDtText.body.color
            }
            AbstractButton {
                objectName: "studioOpenButton"
                visible: launcher.studioServed
                anchors.horizontalCenter: parent.horizontalCenter
                height: 46
                width: openRow.implicitWidth + 40
                enabled: !launcher.opening
                hoverEnabled: true
                Accessible.name: launcher.buttonText
                background: Rectangle { radius: 10; color: ZqDtColors.accentFill }
                // The row is centred inside an item of the button's size: a control sizes and
                // places its content item itself, so anchors on it would be ignored.
                contentItem: Item {
                    Row {
                        id: openRow
                        anchors.centerIn: parent
                        spacing: 8
                        BusyIndicator { visible: launcher.opening; running: visible; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                        MaterialIcon { visible: !launcher.opening; name: "open_in_new"; size: 18; color: ZqDtColors.onAccentFill; anchors.verticalCenter: parent.verticalCenter }
                        Text { objectName: "studioOpenLabel"; text: launcher.buttonText; color: ZqDtColors.onAccentFill; font.pixelSize: 14; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                onClicked: launcher.openStudio()
                HoverHandler { cursorShape: launcher.opening ? Qt.ArrowCursor : Qt.PointingHandCursor }
            }
            Text {
                objectName: "studioError"
                visible: launcher.error !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: launcher.error
                font: ZqDtText.label.font
                color: "#E5484D"
            }
            Text {
                visible: launcher.studioServed
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 16
                text: "IN THE STUDIO"
                font: ZqDtText.overline.font
                color: ZqDtText.overline.color
            }
            Flow {
                objectName: "studioFeatures"
                visible: launcher.studioServed
                width: parent.width
                spacing: 10
                Repeater {
                    model: [["timeline", "Multi-track timeline"], ["auto_fix_high", "Transitions & keyframes"],
                            ["palette", "Colour & green screen"], ["mic", "Narration & teleprompter"],
                            ["image", "AI images & music"], ["download", "Export & publish"]]
                    delegate: Rectangle {
                        required property var modelData
                        width: chip.implicitWidth + 24
                        height: 34
                        radius: 10
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.06)
                        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
                        Row {
                            id: chip
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon { name: modelData[0]; size: 16; color: ZqDtColors.accent }
                            Text { text: modelData[1]; font: ZqDtText.label.font; color: ZqDtText.label.color }
                        }
                    }
                }
            }
        }
    }
}
