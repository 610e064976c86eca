import QtQuick
import Quarnhold

// Above a list of chats: how many wait on the person; a tap narrows every filtered list of
// chats to those. Nothing while none waits, and the filter goes off then.
Item {
    id: chip
    property real insetLeft: 12
    property real insetRight: 12
    property real insetTop: 0
    property real insetBottom: 8

    property int revision: 0
    readonly property int count: revision >= 0 ? ChatActivityState.waitingChats : 0
    readonly property bool on: ChatsWaitingFilter.on
    Connections {
        target: ChatActivityState
        function onChanged() { chip.revision++ }
    }

    property bool holdsLight: false
    Component.onCompleted: {
        if (ActivityLight.ready()) {
            ActivityLight.retain()
            holdsLight = true
        }
    }
    Component.onDestruction: if (holdsLight) ActivityLight.release()

    // No list stays narrowed to nothing.
    onCountChanged: if (count === 0 && ChatsWaitingFilter.on) Qt.callLater(() => { if (chip.count === 0) ChatsWaitingFilter.on = false })

    objectName: "chatsWaitingChip"
    visible: count > 0
    implicitHeight: visible ? pill.height + insetTop + insetBottom : 0
    implicitWidth: pill.width + insetLeft + insetRight

    Rectangle {
        id: pill
        x: chip.insetLeft
        y: chip.insetTop
        width: row.implicitWidth + 28
        height: 36
        radius: 20
        color: chip.on ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.14) : "transparent"
        border.color: chip.on ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.4) : ZqDtColors.border
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Rectangle { width: 8; height: 8; radius: 4; color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "chatsWaitingChipText"
                text: ChatActivityState.chipText(chip.count)
                color: chip.on ? ZqDtColors.accent : ZqDtColors.textSecondary
                font.family: ZqDtText.body.font.family
                font.pixelSize: 13
                font.weight: chip.on ? Font.DemiBold : Font.Medium
            }
        }
        ZqPressArea {
            anchors.fill: parent
            name: ChatActivityState.chipText(chip.count)
            role: Accessible.CheckBox
            checkable: true
            checked: chip.on
            ringRadius: pill.radius
            onClicked: ChatsWaitingFilter.toggle()
        }
    }
}
