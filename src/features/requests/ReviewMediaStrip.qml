import QtQuick
import Quarnhold

// Up to four small squares of a request's pictures and clips, and "+n" for the rest. It does
// not react to taps: the row's title opens the request.
Flow {
    id: root
    required property var items
    spacing: 6
    Accessible.name: "Pictures and clips"
    Accessible.role: Accessible.Grouping

    ReviewMediaGridState { id: measures }

    Repeater {
        model: root.items.slice(0, 4)
        delegate: Rectangle {
            required property var modelData
            required property int index
            objectName: "media_strip_" + index
            width: 48
            height: 48
            radius: 8
            clip: true
            color: RequestInks.fieldFill
            border.width: 1
            border.color: RequestInks.cardBorder
            Loader {
                anchors.fill: parent
                anchors.margins: 1
                sourceComponent: modelData.type === "video" ? clipSquare : pictureSquare
            }
            Component {
                id: clipSquare
                ReviewMediaClipTile { item: modelData; markSize: 16; radius: 7 }
            }
            Component {
                id: pictureSquare
                ReviewMediaPicture { objectName: "media_strip_picture_" + index; address: modelData.url; radius: 7 }
            }
        }
    }
    Rectangle {
        objectName: "media_strip_more"
        visible: root.items.length > 4
        width: 48
        height: 48
        radius: 8
        color: RequestInks.fieldFill
        border.width: 1
        border.color: RequestInks.cardBorder
        Text {
            anchors.centerIn: parent
            text: measures.moreLabel(root.items.length)
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: RequestInks.mutedInk
        }
    }
}
