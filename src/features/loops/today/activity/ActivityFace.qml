import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic as Basic
import Qt5Compat.GraphicalEffects
import Quarnhold

// Who a card belongs to: an avatar's picture or letter, an agent kind's glyph, or the person;
// a small badge tells which agent works on an avatar's card. `face` comes from the page state.
Item {
    id: face
    objectName: "activityFace"

    required property var face
    property real size: 38
    property color ringColor: ZqDtColors.panelBg

    readonly property string kind: face.face ? face.face["case"] : "me"
    readonly property string image: face.face ? face.face.image : ""
    readonly property string glyph: face.face ? face.face.glyph : ""
    readonly property color accent: AppThemeService.accentColor
    readonly property color placeholder: ZqDtColors.light ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.07) : Qt.rgba(1, 1, 1, 0.08)
    readonly property bool pictureShown: picture.status === Image.Ready

    width: size
    height: size

    HoverHandler { id: hover }
    Basic.ToolTip.visible: hover.hovered && face.face && face.face.name !== ""
    Basic.ToolTip.text: face.face ? face.face.name : ""

    // An agent kind: its glyph on the accent.
    Rectangle {
        objectName: "activityFaceKind"
        anchors.fill: parent
        visible: face.kind === "kind"
        radius: width / 2
        color: Qt.rgba(face.accent.r, face.accent.g, face.accent.b, 0.16)
        ZqGlyph { anchors.centerIn: parent; name: (face.face ? face.face.icon : "chat_bubble_outline") + "_rounded"; size: face.size / 2; color: face.accent }
    }

    // A letter, also while an avatar's picture loads or when it fails.
    Rectangle {
        objectName: "activityFaceLetter"
        anchors.fill: parent
        visible: face.kind === "letter" || (face.kind === "avatar" && !face.pictureShown)
        radius: width / 2
        color: face.placeholder
        Text {
            anchors.centerIn: parent
            text: face.face ? face.face.letter : "?"
            color: ZqDtColors.textSecondary
            font.family: ZqDtText.body.font.family
            font.pointSize: face.size * 0.42
            font.weight: Font.Bold
            lineHeight: 1.0
        }
    }

    // The person, or an avatar without a picture.
    Rectangle {
        objectName: "activityFacePerson"
        anchors.fill: parent
        visible: face.kind === "me" && !face.pictureShown
        radius: width / 2
        color: face.placeholder
        ZqGlyph { anchors.centerIn: parent; name: "person_rounded"; size: face.size / 2; color: ZqDtColors.textSecondary }
    }

    Image {
        id: picture
        objectName: "activityFacePicture"
        anchors.fill: parent
        source: face.kind === "avatar" || face.kind === "me" ? face.image : ""
        visible: face.pictureShown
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

    // Which agent works on it, over the bottom right edge.
    Rectangle {
        objectName: "activityFaceBadge"
        visible: face.glyph !== "" && face.kind !== "kind"
        width: 18
        height: 18
        radius: 9
        x: face.width + 3 - width
        y: face.height + 3 - height
        color: face.ringColor
        ZqGlyph { anchors.centerIn: parent; name: face.glyph + "_rounded"; size: 11; color: face.accent }
    }
}
