import QtQuick
import Quarnhold

// A media card: a visual of the given aspect ratio, a title and an optional subtitle; lifts
// by 2 px under the pointer and shows an action badge over the visual.
ZqHoverBuilder {
    id: root
    objectName: "zqMediaCard"
    property string title: ""
    property string subtitle: ""
    property string imageUrl: ""
    property Component artwork: null
    property string icon: "play_arrow_rounded"
    property var action: null
    property bool circular: false
    property real aspectRatio: 1
    property Component badge: null

    cursor: Qt.PointingHandCursor
    implicitWidth: 176
    implicitHeight: 240

    Rectangle {
        id: card
        objectName: "zqMediaCardBox"
        width: root.width
        height: root.height
        y: root.hovered ? -2 : 0
        radius: 10
        color: root.hovered ? ZqDtColors.panelBg : "transparent"
        border.width: 1
        border.color: root.hovered ? ZqDtColors.border : "transparent"
        Behavior on y { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
        Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.OutCubic } }

        Column {
            id: column
            x: 8
            y: 8
            width: card.width - 16
            height: card.height - 16

            Item {
                id: visualArea
                width: parent.width
                height: parent.height - 10 - titleRow.height - (root.subtitle !== "" ? 2 + subtitleText.height : 0)
                Item {
                    id: visual
                    objectName: "zqMediaCardVisual"
                    readonly property real side: Math.min(visualArea.width / root.aspectRatio, visualArea.height)
                    width: side * root.aspectRatio
                    height: side
                    anchors.centerIn: parent
                    readonly property real radius: root.circular ? 999 : 8

                    Loader {
                        anchors.fill: parent
                        active: root.artwork !== null
                        sourceComponent: root.artwork
                    }
                    Rectangle {
                        objectName: "zqMediaCardLoading"
                        anchors.fill: parent
                        visible: root.artwork === null && image.status === Image.Loading
                        radius: Math.min(visual.radius, width / 2)
                        color: ZqDtColors.inputBg
                    }
                    Image {
                        id: image
                        anchors.fill: parent
                        visible: root.artwork === null && root.imageUrl !== "" && status === Image.Ready
                        source: root.artwork === null ? root.imageUrl : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: true
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 110 } }
                    }
                    Rectangle {
                        objectName: "zqMediaCardFallback"
                        anchors.fill: parent
                        visible: root.artwork === null && (root.imageUrl === "" || image.status === Image.Error)
                        radius: Math.min(visual.radius, width / 2)
                        color: ZqDtColors.inputBg
                        border.width: 1
                        border.color: ZqDtColors.border
                        ZqGlyph { anchors.centerIn: parent; name: "image_outlined"; size: 20; color: ZqDtColors.textTertiary }
                    }
                    Rectangle {
                        objectName: "zqMediaCardOverlay"
                        anchors.fill: parent
                        radius: Math.min(visual.radius, width / 2)
                        color: Qt.rgba(0, 0, 0, 0.35)
                        opacity: root.hovered ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 110 } }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 38
                            height: 38
                            radius: 19
                            color: ZqDtColors.accent
                            ZqGlyph { anchors.centerIn: parent; name: root.icon; size: 20; color: ZqDtColors.onAccent }
                        }
                    }
                }
            }
            Item { width: 1; height: 10 }
            Row {
                id: titleRow
                anchors.horizontalCenter: root.circular ? parent.horizontalCenter : undefined
                spacing: 4
                Text {
                    objectName: "zqMediaCardTitle"
                    width: Math.min(implicitWidth, column.width - (badgeLoader.item ? badgeLoader.width + 4 : 0))
                    text: root.title
                    font.family: ZqDtText.body.family
                    font.pixelSize: ZqDtText.body.size
                    font.weight: Font.DemiBold
                    color: ZqDtText.body.color
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Loader {
                    id: badgeLoader
                    active: root.badge !== null
                    sourceComponent: root.badge
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Item { width: 1; height: 2; visible: root.subtitle !== "" }
            Text {
                id: subtitleText
                objectName: "zqMediaCardSubtitle"
                visible: root.subtitle !== ""
                width: parent.width
                text: root.subtitle
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.4
                horizontalAlignment: root.circular ? Text.AlignHCenter : Text.AlignLeft
                maximumLineCount: root.circular ? 1 : 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
        ZqPressArea {
            name: root.title
            anchors.fill: parent
            onClicked: if (root.action) root.action()
        }
    }
}
