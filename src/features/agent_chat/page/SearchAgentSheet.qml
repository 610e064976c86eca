import QtQuick
import Quarnhold

// The agent chat as a bottom sheet: the whole chat under a drag handle. Dragged down past a
// quarter of its height, or flung down, it closes; otherwise it springs back. Escape closes it.
Item {
    id: root
    objectName: "searchAgentSheet"

    property string initialQuery: ""
    property string initialUserMessage: ""
    property string initialAssistantMessage: ""
    property string initialConversationId: ""
    property string contextTitle: ""
    // A journal analysis to ask about (its travelling form), or "".
    property string analysisContext: ""
    property real dragged: 0
    // How often a drag asked the sheet to close.
    property int closeRequests: 0

    implicitHeight: parent && parent.parent ? parent.parent.height : 760
    height: implicitHeight

    // On a desktop Escape closes the sheet too (its frame, or the window's layer Escape when the
    // keyboard is still in the page below): it can cover the whole window, title bar and all, so
    // the handle would be the only way out. A menu opened inside it takes its Escape first.

    DesktopAgentChat {
        id: chat
        Component.onCompleted: {
            // The questions about an entry close the open thread; the entry's own thread is
            // seeded after that, so a question asked with them lands in it.
            if (root.analysisContext !== "") askAboutAnalysis(root.analysisContext, root.contextTitle)
            startWith(root.initialQuery, root.initialConversationId, root.initialUserMessage, root.initialAssistantMessage)
        }
    }

    Rectangle {
        id: sheet
        objectName: "sheet_body"
        y: root.dragged
        width: root.width
        height: root.height
        radius: 20
        color: AppThemeService.sheetBackground
        Behavior on y { enabled: !drag.pressed; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Item {
            id: handleArea
            objectName: "sheet_handle"
            width: parent.width
            height: 28
            z: 3
            Rectangle {
                anchors.centerIn: parent
                width: 40; height: 4; radius: 2
                color: AppThemeService.dividerColor
            }
            MouseArea {
                // The grab bar resizes the sheet with the mouse: not a control.
                Accessible.ignored: true
                id: drag
                anchors.fill: parent
                cursorShape: Qt.SizeVerCursor
                property real startY: 0
                property real lastY: 0
                property real lastAt: 0
                property real velocity: 0
                onPressed: (mouse) => {
                    startY = mapToItem(null, mouse.x, mouse.y).y
                    lastY = startY
                    lastAt = SearchAgentDrawer.nowMs()
                    velocity = 0
                }
                onPositionChanged: (mouse) => {
                    const y = mapToItem(null, mouse.x, mouse.y).y
                    const now = SearchAgentDrawer.nowMs()
                    if (now > lastAt) velocity = (y - lastY) * 1000 / (now - lastAt)
                    lastY = y
                    lastAt = now
                    root.dragged = Math.max(0, y - startY)
                }
                onReleased: {
                    const close = SearchAgentDrawer.closesOnRelease(root.dragged, root.height, velocity)
                    root.dragged = 0
                    if (close) {
                        root.closeRequests += 1
                        Navigation.modals.closeTop()
                    }
                }
            }
        }

        AgentChatPane {
            objectName: "sheet_chat"
            anchors.fill: parent
            anchors.topMargin: 12
            chat: chat
        }
    }
}
