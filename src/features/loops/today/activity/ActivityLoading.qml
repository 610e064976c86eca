import QtQuick
import QtQuick.Layouts
import Quarnhold

// The page while the board loads: its groups as placeholders, side by side with the Done rail's
// place from 620 pixels on, else one under another.
Item {
    id: loading
    objectName: "activityLoading"

    required property var heads
    readonly property bool wide: width >= 620
    clip: true

    component Group: ColumnLayout {
        required property string head
        spacing: 0
        Text {
            Layout.preferredHeight: 40
            verticalAlignment: Text.AlignBottom
            bottomPadding: 8
            text: head
            color: ZqDtColors.textPrimary
            font: ZqDtText.bodyStrong.font
        }
        Repeater {
            model: 3
            ActivitySkeletonCard { Layout.fillWidth: true }
        }
    }

    RowLayout {
        visible: loading.wide
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: loading.heads
            Group {
                required property int index
                required property string modelData
                head: modelData
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: 18
                Layout.fillWidth: true
                Layout.preferredWidth: [125, 100, 110][index] || 100
            }
        }
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.leftMargin: 18
            Layout.topMargin: 40
            width: 44
            height: 300
            radius: 16
            color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.08)
        }
    }
    ColumnLayout {
        visible: !loading.wide
        width: parent.width
        spacing: 0
        Repeater {
            model: loading.heads
            Group {
                required property string modelData
                head: modelData
                Layout.fillWidth: true
            }
        }
    }
}
