import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The round avatar picture, with the name's initial under it for as long as no picture shows.
Rectangle {
    id: face
    objectName: "avatarFace"

    required property var option
    property real size: 32
    property bool highlighted: false

    width: size
    height: size
    radius: size / 2
    color: AppThemeService.cardColor
    border.width: highlighted ? 1.5 : 1
    border.color: highlighted ? AppThemeService.accentColor : AppThemeService.dividerColor

    Text {
        objectName: "avatarFaceInitial"
        anchors.centerIn: parent
        text: AvatarFaceText.initial(face.option.name || "")
        color: AppThemeService.textSecondary
        font.family: ZqDtText.body.family
        font.weight: Font.ExtraBold
        font.pixelSize: Math.max(1, face.size * 0.42)
    }

    Image {
        id: picture
        objectName: "avatarFacePicture"
        anchors.fill: parent
        source: face.option.imageUrl || ""
        visible: source !== "" && status === Image.Ready
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        sourceSize: Qt.size(face.size * 2, face.size * 2)
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
        }
    }

    // The border stays above the picture.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.width: parent.border.width
        border.color: parent.border.color
    }
}
