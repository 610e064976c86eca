import QtQuick
import Quarnhold

// A small "Follow" pill for an avatar the signed-in person does not follow yet; nothing while
// the status is unknown, once followed, or when signed out.
Item {
    id: root
    objectName: "feedFollowButton"

    property string avatarId: ""
    readonly property bool shown: follow.shown

    visible: shown
    implicitWidth: shown ? label.implicitWidth + 24 : 0
    implicitHeight: shown ? 28 : 0
    width: implicitWidth
    height: implicitHeight

    FeedFollowButtonState {
        id: follow
        avatarId: root.avatarId
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: ZqDtColors.light ? "#0F1419" : "#FFFFFF"
        opacity: tap.pressed ? 0.8 : 1
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: "Follow"
        font: ZqDtText.bodyStrong.font
        color: ZqDtColors.light ? "#FFFFFF" : "#0F1419"
    }
    ZqPressArea {
        anchors.fill: parent
        name: "Follow"
        id: tap
        onClicked: follow.toggle()
    }
}
