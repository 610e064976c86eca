import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// One scene in the hub's carousel: the picture over 9 parts, the chips, title, creator,
// details and the like and interaction chips over 5.
Rectangle {
    id: card
    required property ScenarioCardWidgetState state
    // Off where a guided-tour highlight wraps the card.
    property bool tappable: true
    signal tapped()

    objectName: "scenarioCard_" + state.scenarioId
    radius: 20
    clip: true
    color: Qt.rgba(0.07, 0.07, 0.09, 0.85)
    border.color: Qt.rgba(0.6, 0.6, 0.6, 0.35)
    border.width: 1

    readonly property real pictureHeight: height * 9 / 14
    readonly property var chipColors: ({ scene: "#B388FF", tag: "#64B5F6", challenges: "#FFB74D" })
    readonly property var labelColors: ({ description: "#9E9E9E", goals: "#FFC107", characters: "#81C784" })

    ZqPressArea {
        name: card.state.title
        anchors.fill: parent
        enabled: card.tappable
        onClicked: card.tapped()
        // Inside the area: what lies outside it is clipped.
        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
    }

    Item {
        id: pictureArea
        width: parent.width
        height: card.pictureHeight
        clip: true

        // No picture or a failed one: the mark on a dark ground.
        Rectangle {
            anchors.fill: parent
            visible: picture.status !== Image.Ready
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#212121" }
                GradientStop { position: 1; color: picture.status === Image.Loading ? "#000000" : "#212121" }
            }
            Column {
                anchors.centerIn: parent
                spacing: 8
                StoryLogoFallback {
                    objectName: "scenarioCardLogo"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(96, pictureArea.width * 0.4)
                    height: Math.min(96, pictureArea.height * 0.5)
                    // Dimmed while the picture loads, whole once it is known to be missing.
                    opacity: picture.status === Image.Loading ? 0.6 : 1
                }
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 24; height: 24
                    visible: picture.status === Image.Loading
                    running: visible
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: picture.status === Image.Loading
                    text: "Loading..."
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 12
                }
            }
        }
        Image {
            id: picture
            anchors.fill: parent
            source: card.state.picture
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
    }

    Rectangle {
        y: card.pictureHeight
        width: parent.width
        height: parent.height - card.pictureHeight
        color: Qt.rgba(0, 0, 0, 0.7)

        Flickable {
            id: detail
            x: 14
            y: 12
            width: parent.width - 28
            height: parent.height - 12 - bottomRow.height - 14
            clip: true
            contentHeight: body.implicitHeight
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds

            // A Flickable keeps its presses from the card's own area below: tap through here.
            MouseArea {
                // Taps through the text to the card's own control.
                Accessible.ignored: true
                width: detail.width
                height: Math.max(body.implicitHeight, detail.height)
                enabled: card.tappable
                onClicked: card.tapped()
            }

            Column {
                id: body
                width: detail.width
                spacing: 6

                Flickable {
                    width: parent.width
                    height: 24
                    clip: true
                    contentWidth: chipRow.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    MouseArea {
                        // Taps through the chips to the card's own control.
                        Accessible.ignored: true
                        width: Math.max(chipRow.implicitWidth, parent.width)
                        height: parent.height
                        enabled: card.tappable
                        onClicked: card.tapped()
                    }
                    Row {
                        id: chipRow
                        spacing: 6
                        Repeater {
                            model: card.state.chips
                            Rectangle {
                                required property var modelData
                                readonly property color tone: card.chipColors[modelData.kind]
                                height: 22
                                width: chipText.implicitWidth + 16
                                radius: 11
                                color: Qt.rgba(tone.r, tone.g, tone.b, 0.2)
                                border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.5)
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: modelData.text
                                    color: parent.tone
                                    font.pixelSize: 10
                                    font.bold: true
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "scenarioCardTitle"
                    width: parent.width
                    text: card.state.title
                    color: "#FFFFFF"
                    font.pixelSize: 18
                    font.bold: true
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: card.state.creatorLine
                    color: "#9E9E9E"
                    font.pixelSize: 11
                    font.italic: true
                    elide: Text.ElideRight
                }
                Repeater {
                    model: card.state.details
                    Column {
                        required property var modelData
                        width: body.width
                        spacing: 2
                        Text {
                            text: modelData.label
                            color: card.labelColors[modelData.kind]
                            font.pixelSize: 10
                            font.bold: true
                        }
                        Text {
                            width: parent.width
                            text: modelData.text
                            color: Qt.rgba(1, 1, 1, 0.85)
                            font.pixelSize: 12
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }

        Row {
            id: bottomRow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 8

            Rectangle {
                objectName: "scenarioCardLike"
                height: 28
                width: likeRow.implicitWidth + 18
                radius: 14
                color: card.state.liked ? Qt.rgba(0.96, 0.26, 0.21, 0.35) : Qt.rgba(0.96, 0.26, 0.21, 0.12)
                Row {
                    id: likeRow
                    anchors.centerIn: parent
                    spacing: 4
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: card.state.liked ? "favorite" : "favorite_border"
                        size: 16
                        color: card.state.liked ? "#F44336" : "#EF9A9A"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(card.state.likes)
                        color: card.state.liked ? "#F44336" : "#EF9A9A"
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
                // Above the card's own tap: the heart never opens the scene.
                ZqPressArea {
                    name: "Like"
                    anchors.fill: parent
                    onClicked: card.state.toggleLike()
                }
            }
            Rectangle {
                height: 28
                width: talkRow.implicitWidth + 18
                radius: 14
                color: Qt.rgba(0.13, 0.59, 0.95, 0.15)
                Row {
                    id: talkRow
                    anchors.centerIn: parent
                    spacing: 4
                    MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "chat_bubble_outline"; size: 16; color: "#64B5F6" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(card.state.interactions)
                        color: "#64B5F6"
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
            }
        }
    }
}
