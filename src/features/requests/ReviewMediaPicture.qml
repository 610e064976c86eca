import QtQuick
import Quarnhold

// A review picture drawn through the app's picture builder (a network picture by default);
// blank while loading or when it fails.
Loader {
    id: root
    required property string address
    // Crop to fill (tiles) or fit whole (an opened picture).
    property bool crop: true
    // The picture's own size once known, else 0 x 0.
    readonly property size naturalSize: item && item.sourceSize !== undefined && item.status === Image.Ready
                                        ? item.sourceSize : Qt.size(0, 0)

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
