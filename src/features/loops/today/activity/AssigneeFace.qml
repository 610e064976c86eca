import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Quarnhold

// An assignee's round picture, or its glyph on an accent disc while there is no picture or it
// failed to load. Give `assignee` (a face of AssigneeFaces) or an `assigneeId`.
Item {
    id: face
    objectName: "assigneeFace"

    property var assignee: undefined
    property string assigneeId: ""
    property real size: 24

    readonly property var shown: face.assignee !== undefined && face.assignee !== null
                                 ? face.assignee : (AssigneeFaces.revision, AssigneeFaces.face(face.assigneeId))
    readonly property string photo: face.shown && face.shown.photo ? face.shown.photo : ""
    readonly property bool showsPicture: picture.status === Image.Ready
    readonly property color accent: AppThemeService.accentColor

    width: size
    height: size

    Rectangle {
        objectName: "assigneeFaceGlyph"
        anchors.fill: parent
        visible: !face.showsPicture
        radius: width / 2
        color: Qt.rgba(face.accent.r, face.accent.g, face.accent.b, 0.18)
        ZqGlyph {
            anchors.centerIn: parent
            // The rounded style of the fallback icon.
            name: (face.shown ? face.shown.icon : "person") + "_rounded"
            size: face.size * 0.62
            color: face.accent
        }
    }

    Image {
        id: picture
        objectName: "assigneeFacePicture"
        anchors.fill: parent
        source: face.photo
        visible: face.showsPicture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        readonly property int decoded: Math.round(face.size * Screen.devicePixelRatio)
        sourceSize: Qt.size(decoded, decoded)
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
        }
    }
}
