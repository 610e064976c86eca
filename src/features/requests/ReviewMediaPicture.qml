import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// A review picture drawn through the app's picture builder (a network picture by default);
// blank while loading or when it fails.
Loader {
    id: root
    required property string address
    // Crop to fill (tiles) or fit whole (an opened picture).
    property bool crop: true
    // Corners the picture is clipped to; the software renderer keeps square corners.
    property real radius: 0
    // The picture's own size once known, else 0 x 0.
    readonly property size naturalSize: item && item.sourceSize !== undefined && item.status === Image.Ready
                                        ? item.sourceSize : Qt.size(0, 0)

    layer.enabled: radius > 0 && GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: OpacityMask {
        maskSource: Rectangle { width: root.width; height: root.height; radius: root.radius }
    }
    sourceComponent: ReviewMediaView.image ? ReviewMediaView.image : networkPicture
    onLoaded: if (item.address !== undefined) item.address = root.address
    onAddressChanged: if (item && item.address !== undefined) item.address = root.address

    Component {
        id: networkPicture
        Image {
            property string address: root.address
            source: address
            fillMode: root.crop ? Image.PreserveAspectCrop : Image.PreserveAspectFit
            asynchronous: true
            visible: status === Image.Ready
        }
    }
}
