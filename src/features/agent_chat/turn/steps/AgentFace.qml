import QtQuick
import Quarnhold
import Qt5Compat.GraphicalEffects

// The active agent's picture (the chat's chosen agent, else the primary) in a square of
// `size`, or the built-in face while there is no picture, while it loads and when it fails;
// clipped to a circle when `circular`.
Item {
    id: face
    objectName: "agentFace"

    property real size: 24
    property bool circular: false
    property int fillMode: Image.PreserveAspectFit

    width: size
    height: size

    AgentMascot {
        id: fallback
        anchors.fill: parent
        size: face.size
        visible: picture.status !== Image.Ready
    }

    Image {
        id: picture
        anchors.fill: parent
        source: AgentRegistry.activeImageUrl
        fillMode: face.fillMode
        asynchronous: true
        visible: status === Image.Ready
        layer.enabled: face.circular && visible && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
        }
    }
}
