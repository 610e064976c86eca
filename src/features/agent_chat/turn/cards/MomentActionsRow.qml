import QtQuick
import Quarnhold

// The choices under an agent message about a moment of the person's day; once one went
// through, the answer line stands in their place.
Item {
    id: row
    property string messageId: ""
    property string metadata: ""
    readonly property bool light: AppThemeService.isLightMode
    readonly property alias model: moment

    implicitWidth: 320
    implicitHeight: moment.answer !== "" ? answerLine.implicitHeight : buttons.implicitHeight

    MomentActions {
        id: moment
        messageId: row.messageId
        metadataText: row.metadata
    }

    Text {
        id: answerLine
        objectName: "moment_answer"
        visible: moment.answer !== ""
        width: parent.width
        text: moment.answer
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: row.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    }

    Flow {
        id: buttons
        visible: moment.answer === ""
        width: parent.width
        spacing: 8
        opacity: moment.busy ? 0.5 : 1

        Repeater {
            model: moment.buttons
            delegate: Rectangle {
                id: choice
                required property var modelData
                objectName: "moment_action_" + modelData.index
                width: label.implicitWidth + 32
                height: Math.max(36, label.implicitHeight + 16)
                radius: 18
                color: tap.pressed ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.08)
                                   : "transparent"
                border.width: 1
                border.color: row.light ? Qt.rgba(0, 0, 0, 0.07) : Qt.rgba(1, 1, 1, 0.09)
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: choice.modelData.label
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: row.light ? "#1A1A2E" : "white"
                }
                ZqPressArea {
                    anchors.fill: parent
                    name: choice.modelData.label
                    id: tap
                    enabled: !moment.busy
                    onClicked: moment.tap(choice.modelData.index)
                }
            }
        }
        Item {
            objectName: "moment_not_useful"
            width: notUseful.implicitWidth + 16
            height: Math.max(32, notUseful.implicitHeight + 12)
            Text {
                id: notUseful
                anchors.centerIn: parent
                text: "Not useful"
                font.pixelSize: 12
                color: row.light ? "#78787F" : "#9B9B9B"
            }
            ZqPressArea {
                anchors.fill: parent
                name: "Not useful"
                enabled: !moment.busy
                onClicked: moment.notUseful()
            }
        }
    }
}
