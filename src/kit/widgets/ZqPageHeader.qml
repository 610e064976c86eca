import QtQuick
import Quarnhold

// A page's title block with an optional accessory and its actions, over a bottom border.
Item {
    id: root
    objectName: "zqPageHeader"
    property string title: ""
    property string subtitle: ""
    property Component accessory: null
    property list<Component> actions

    implicitHeight: row.implicitHeight + 36 + 1

    Row {
        id: row
        x: 32
        y: 20
        width: root.width - 64

        Column {
            id: titleBlock
            width: row.width - trailing.width
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "zqPageHeaderTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                width: parent.width
                text: root.title
                font: ZqDtText.display.font
                color: ZqDtText.display.color
                elide: Text.ElideRight
            }
            Text {
                objectName: "zqPageHeaderSubtitle"
                width: parent.width
                text: root.subtitle
                font: ZqDtText.label.font
                color: ZqDtText.label.color
                elide: Text.ElideRight
            }
        }
        Row {
            id: trailing
            objectName: "zqPageHeaderTrailing"
            anchors.verticalCenter: parent.verticalCenter
            Loader {
                objectName: "zqPageHeaderAccessory"
                active: root.accessory !== null
                sourceComponent: root.accessory
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                objectName: "zqPageHeaderAccessoryGap"
                visible: root.accessory !== null
                width: root.accessory !== null ? ZqSurfaceRules.accessoryGap(root.actions.length) : 0
                height: 1
            }
            Repeater {
                model: root.actions.length
                delegate: Row {
                    required property int index
                    anchors.verticalCenter: parent.verticalCenter
                    Loader { sourceComponent: root.actions[index]; anchors.verticalCenter: parent.verticalCenter }
                    Item { width: ZqSurfaceRules.actionGap(index, root.actions.length); height: 1 }
                }
            }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: root.width
        height: 1
        color: ZqDtColors.border
    }
}
