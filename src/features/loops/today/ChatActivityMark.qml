import QtQuick
import QtQuick.Controls.Basic as Basic
import Quarnhold

// Before a chat's title: a dot while the chat waits on the person or could not finish, a small
// spinner while it works; nothing, and no room, without activity.
Item {
    id: mark
    required property string chatId
    property real size: 8
    property real gap: 6

    readonly property string kind: revision >= 0 ? ChatActivityState.markOf(chatId) : ""
    readonly property string label: ChatActivityState.labelOf(kind)
    property int revision: 0
    Connections {
        target: ChatActivityState
        function onChanged() { mark.revision++ }
    }

    // Held while shown, so the marks follow the board.
    property bool holdsLight: false
    Component.onCompleted: {
        if (ActivityLight.ready()) {
            ActivityLight.retain()
            holdsLight = true
        }
    }
    Component.onDestruction: if (holdsLight) ActivityLight.release()

    objectName: "chatActivityMark_" + kind
    visible: kind !== ""
    implicitWidth: visible ? box.width + gap : 0
    implicitHeight: visible ? box.height : 0
    Accessible.name: label

    Item {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        width: mark.kind === "working" ? mark.size + 2 : mark.size
        height: width
        Rectangle {
            anchors.fill: parent
            visible: mark.kind === "waiting" || mark.kind === "problem"
            radius: width / 2
            color: mark.kind === "problem" ? (ZqDtColors.light ? "#C0392B" : "#F87171") : ZqDtColors.accent
        }
        Rectangle {
            anchors.fill: parent
            visible: mark.kind === "working"
            radius: width / 2
            color: "transparent"
            border.width: 1.6
            border.color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.22)
        }
        ZqSpinner {
            anchors.fill: parent
            visible: mark.kind === "working"
            stroke: 1.6
            color: ZqDtColors.accent
        }
        HoverHandler { id: hover }
        Basic.ToolTip.visible: hover.hovered && mark.label !== ""
        Basic.ToolTip.text: mark.label
    }
}
