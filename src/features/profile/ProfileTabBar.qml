import QtQuick
import Quarnhold

// "Posts", "Music" and "Videos" in a 48 px strip on the page background.
Rectangle {
    id: bar
    property int current: 0
    signal chosen(int index)

    height: 48
    color: ZqDtColors.contentBg

    Row {
        anchors.fill: parent
        Repeater {
            model: ["Posts", "Music", "Videos"]
            delegate: Item {
                required property string modelData
                required property int index
                objectName: "profileTab_" + modelData
                width: bar.width / 3
                height: bar.height
                Text {
                    anchors.centerIn: parent
                    text: modelData
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                    font.weight: index === bar.current ? Font.DemiBold : Font.Normal
                    color: index === bar.current ? ZqDtColors.textPrimary : ZqDtColors.textSecondary
                }
                Rectangle {
                    visible: index === bar.current
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width * 0.6
                    height: 3
                    radius: 1.5
                    color: ZqDtColors.accent
                }
                ZqPressArea { anchors.fill: parent; name: modelData; onClicked: bar.chosen(index) }
            }
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
}
