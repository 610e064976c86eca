import QtQuick
import QtQuick.Controls
import Quarnhold

// The interactive surface of the kit: hover, press and selected tints over 110 ms, the hand
// pointer while clickable. `action` (a function) runs on a click while clickable, and on
// Return or Space or a screen reader's press: a clickable surface is a control, named by
// `accessibleName` (or its tooltip); the controls check refuses one made without a name. A
// toggle or a choice sets `checkable` and says whether it is `checked`.
Item {
    id: root
    objectName: "zqHoverable"

    default property alias content: holder.data
    property var action: null
    property real radius: 8
    property var hoverColor: undefined
    property bool selected: false
    property bool clickable: true
    property string tooltip: ""
    property real horizontalPadding: 0
    property real verticalPadding: 0
    property string accessibleName: tooltip
    property int accessibleRole: Accessible.Button
    property bool checkable: false
    property bool checked: false
    readonly property bool actionable: clickable && action !== null
    // A named surface that takes no action now is told as disabled.
    readonly property bool accessibleDisabled: !actionable

    function activate() { if (root.actionable) root.action() }

    property bool hovered: false
    property bool pressed: false
    readonly property color tint: ZqSurfaceRules.hoverTint(selected, clickable, pressed, hovered, hoverColor,
                                                           ZqDtColors.selected, ZqDtColors.pressed, ZqDtColors.hover)

    activeFocusOnTab: actionable && visible
    Accessible.role: accessibleRole
    Accessible.name: accessibleName
    Accessible.selected: selected
    Accessible.checkable: checkable
    Accessible.checked: checkable && checked
    Accessible.focusable: actionable
    Accessible.focused: activeFocus
    // Hidden, it is out of the tree: a reader's list of controls holds none Tab never reaches
    // (a row this computer does not offer, a button for a state not reached).
    Accessible.ignored: !visible || (!actionable && accessibleName === "")
    Accessible.onPressAction: root.activate()
    Accessible.onToggleAction: root.activate()
    Keys.onReturnPressed: root.activate()
    Keys.onEnterPressed: root.activate()
    Keys.onSpacePressed: root.activate()

    implicitWidth: holder.childrenRect.width + 2 * horizontalPadding
    implicitHeight: holder.childrenRect.height + 2 * verticalPadding

    Rectangle {
        objectName: "zqHoverableBox"
        anchors.fill: parent
        radius: root.radius
        color: root.tint
        Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.OutCubic } }
    }
    // Under the content, so a button inside the surface takes its own clicks; the rest of the
    // surface falls through to this area.
    MouseArea {
        objectName: "zqHoverableArea"
        anchors.fill: parent
        cursorShape: root.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: root.pressed = true
        // Dragged out while pressed: the press and the hover end at once.
        onExited: { root.pressed = false; root.hovered = false }
        onReleased: root.pressed = false
        onCanceled: root.pressed = false
        onClicked: root.activate()
    }
    Item {
        id: holder
        x: root.horizontalPadding
        y: root.verticalPadding
        width: root.width - 2 * root.horizontalPadding
        height: root.height - 2 * root.verticalPadding
    }
    ZqFocusRing { targetRadius: root.radius }
    // Passive, so the surface stays hovered while the pointer rests on a button inside it.
    HoverHandler {
        onHoveredChanged: {
            root.hovered = hovered
            if (!hovered) root.pressed = false
        }
    }
    // Only in a window: a surface hovered as its page leaves would open the tip in none.
    ToolTip.visible: tooltip !== "" && hovered && root.Window.window !== null
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
