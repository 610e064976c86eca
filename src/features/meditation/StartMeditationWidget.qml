import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The way into meditation from the Explore dashboard: the whole card opens "/meditation".
Item {
    id: root
    objectName: "startMeditationCard"
    // Where the cover comes from; a cover that cannot load shows the blue gradient instead.
    property url cover: "qrc:/assets/images/MeditationExerciseCover.jpg"
    readonly property bool coverShown: coverImage.status === Image.Ready

    implicitWidth: 360
    implicitHeight: 180

    Item {
        id: card
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ShadowEffect {
            blur: 10
            spread: 0.1
            color: Qt.rgba(0x60 / 255, 0xA5 / 255, 0xFA / 255, 0.3)
        }

        Item {
            id: face
            anchors.fill: parent
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: face.width; height: face.height; radius: 16 }
            }

            Rectangle {
                objectName: "startMeditationFallback"
                anchors.fill: parent
                radius: 16
                visible: !root.coverShown
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#3B82F6" }
                    GradientStop { position: 1; color: "#60A5FA" }
                }
            }
            Image {
                id: coverImage
                anchors.fill: parent
                source: root.cover
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.05) }
                    GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.32) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.58) }
                }
            }
            Column {
                anchors.right: parent.right
                anchors.rightMargin: 26
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    anchors.right: parent.right
                    text: "Explore Inner Space"
                    color: "white"
                    font.pixelSize: 16
                    font.bold: true
                    style: Text.Raised
                    styleColor: Qt.rgba(0, 0, 0, 0.45)
                }
                Text {
                    anchors.right: parent.right
                    text: "Personalized Meditations"
                    color: "white"
                    font.pixelSize: 12
                    style: Text.Raised
                    styleColor: Qt.rgba(0, 0, 0, 0.25)
                }
                Item { width: 1; height: 6 }
                Rectangle {
                    objectName: "startMeditationBegin"
                    anchors.right: parent.right
                    width: beginRow.implicitWidth + 28
                    height: 34
                    radius: 20
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#60A5FA" }
                        GradientStop { position: 1; color: "#3B82F6" }
                    }
                    Row {
                        id: beginRow
                        anchors.centerIn: parent
                        spacing: 6
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "play_arrow"
                            size: 18
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Begin"
                            color: "white"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }

    // One tap target over everything: the title, the shade and the pill all open the page.
    ZqHoverable {
        accessibleName: "Start a meditation"
        objectName: "startMeditationTap"
        anchors.fill: card
        radius: 16
        action: () => Navigation.push("/meditation")
    }
}
