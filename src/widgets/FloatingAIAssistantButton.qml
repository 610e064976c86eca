import QtQuick
import Quarnhold

// The agent's face floating over a page: the host puts it as the last child of an item that
// fills the page. Tap opens the agent (or runs tapAction when given); unless `locked`, a drag
// moves it (one position for every page, saved) and a long press puts it back in its corner.
// It fades out while a covering view, such as the top menu drawer, is open.
Item {
    id: root
    objectName: "floatingAIAssistantButton"

    property real buttonOpacity: 1
    property var tapAction: null
    property bool locked: false
    property string showcaseKey: ""
    property string showcaseDescription: ""
    signal showcaseTapped()

    property real topInset: 0
    property real bottomInset: 0

    anchors.fill: parent

    FloatingAIAssistantButtonController {
        id: controller
        host: root
        topInset: root.topInset
        bottomInset: root.bottomInset
        opacity: root.buttonOpacity
        locked: root.locked
    }

    readonly property bool showcased: showcaseKey !== "" && showcaseDescription.trim() !== ""

    // The guided tour dims the rest of the page and explains the button beside it.
    Rectangle {
        objectName: "floatingAIAssistantTourDim"
        anchors.fill: parent
        visible: root.showcased && controller.shown
        color: Qt.rgba(0, 0, 0, 0.75)
    }

    Rectangle {
        objectName: "floatingAIAssistantTourText"
        visible: root.showcased && controller.shown
        width: Math.min(260, root.width - 32)
        height: tourText.implicitHeight + 20
        x: Math.max(16, Math.min(root.width - width - 16, face.x + face.width - width))
        y: face.y - 8 - 12 - height >= 0 ? face.y - 8 - 12 - height : face.y + face.height + 8 + 12
        radius: 10
        color: AppThemeService.cardColorElevated
        Text {
            id: tourText
            objectName: "floatingAIAssistantTourLabel"
            x: 12
            y: 10
            width: parent.width - 24
            text: root.showcaseDescription.trim()
            wrapMode: Text.Wrap
            color: AppThemeService.textPrimary
            font.family: ZqDtText.body.family
            font.pixelSize: 14
        }
    }

    Item {
        id: face
        objectName: "floatingAIAssistantFace"
        visible: controller.shown
        x: controller.facePosition.x
        y: controller.facePosition.y
        width: controller.side
        height: controller.side
        opacity: controller.faceOpacity
        enabled: opacity !== 0
        // The keyboard's way to the agent, and a screen reader's: the same as a tap.
        function press() {
            if (root.showcased) { root.showcaseTapped(); return }
            if (root.tapAction) { root.tapAction(); return }
            if (root.Window.activeFocusItem) root.Window.activeFocusItem.focus = false
            controller.openAgent()
        }
        activeFocusOnTab: visible && enabled
        Accessible.role: Accessible.Button
        Accessible.name: "Open the agent"
        Accessible.focusable: true
        Accessible.onPressAction: face.press()
        Keys.onReturnPressed: face.press()
        Keys.onSpacePressed: face.press()
        ZqFocusRing { targetRadius: face.width / 2 }

        Behavior on opacity { NumberAnimation { duration: 200 } }

        AgentFace {
            anchors.fill: parent
            size: controller.side
            circular: false
        }

        // The guided-tour highlight: a ring 8 outside the button.
        Rectangle {
            objectName: root.showcaseKey
            visible: root.showcased
            anchors.centerIn: parent
            width: parent.width + 16
            height: parent.height + 16
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: AppThemeService.accentColor
        }

        DragHandler {
            id: drag
            enabled: !root.locked
            target: null
            property point last: Qt.point(0, 0)
            onActiveChanged: {
                if (active) last = centroid.scenePosition
                else controller.dragEnded()
            }
            onCentroidChanged: {
                if (!active) return
                const p = centroid.scenePosition
                controller.dragBy(p.x - last.x, p.y - last.y)
                last = p
            }
        }

        TapHandler {
            onTapped: face.press()
            onLongPressed: if (!root.locked) controller.resetPosition()
        }
    }
}
