import QtQuick
import Quarnhold

// Faces of the person's agents over an empty thread: the active one with a chevron, opened
// to all of them on a tap; a pick switches the chat's agent.
Item {
    id: strip
    objectName: "agentStrip"
    property alias model: stripModel
    signal pickedAgent(string agentId)

    implicitWidth: surface.width + 13
    implicitHeight: stripModel.shown ? 56 : 0
    visible: stripModel.shown

    AgentStripModel {
        id: stripModel
        onPicked: id => strip.pickedAgent(id)
    }

    // A tap outside the strip folds it: a catcher, not a control.
    Item {
        anchors.fill: parent
        Accessible.ignored: true
        TapHandler {
            enabled: stripModel.expanded
            target: null
            grabPermissions: PointerHandler.TakeOverForbidden
            onTapped: point => {
                const p = surface.mapFromItem(strip, point.position.x, point.position.y)
                if (!surface.contains(p)) stripModel.expanded = false
            }
        }
    }

    Rectangle {
        id: surface
        x: 13
        anchors.verticalCenter: parent.verticalCenter
        width: row.implicitWidth + (stripModel.expanded ? 13 : 11)
        height: row.implicitHeight + 7
        radius: height / 2
        color: stripModel.expanded ? AppThemeService.cardColor : "transparent"
        Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

        Row {
            id: row
            x: 5
            y: 4
            spacing: stripModel.expanded ? 6 : 2
            Repeater {
                model: stripModel.expanded ? stripModel.agents : [stripModel.active]
                delegate: Item {
                    id: item
                    required property var modelData
                    required property int index
                    objectName: "agentItem" + index
                    implicitWidth: face.implicitWidth
                    implicitHeight: face.implicitHeight
                    Column {
                        id: face
                        spacing: 1
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 26
                            height: 26
                            radius: 13
                            clip: true
                            color: "transparent"
                            Image {
                                id: pic
                                anchors.fill: parent
                                source: item.modelData.imageUrl
                                fillMode: Image.PreserveAspectCrop
                            }
                            AgentMascot {
                                anchors.fill: parent
                                size: 26
                                visible: item.modelData.imageUrl.length === 0 || pic.status === Image.Error
                            }
                        }
                        Text {
                            objectName: "agentName"
                            width: 44
                            horizontalAlignment: Text.AlignHCenter
                            text: item.modelData.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 10
                            font.weight: item.modelData.selected ? Font.DemiBold : Font.Normal
                            color: item.modelData.selected ? (TurnInks.light ? "#1A1A2E" : "white")
                                                           : (TurnInks.light ? "#6B6B6B" : TurnInks.faded("white", 0.7))
                        }
                    }
                    ZqPressArea {
                        anchors.fill: parent
                        name: item.modelData.name
                        onClicked: stripModel.expanded ? stripModel.pick(item.index) : (stripModel.expanded = true)
                    }
                }
            }
            MaterialIcon {
                visible: !stripModel.expanded
                y: 5
                name: "chevron_right_rounded"
                size: 16
                color: TurnInks.light ? "#6B6B6B" : TurnInks.faded("white", 0.7)
            }
        }
    }
}
