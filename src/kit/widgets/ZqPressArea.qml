import QtQuick
import Quarnhold

// A click target that is a control too: Tab reaches it, Return and Space press it, and
// assistive technology reads its role, name and state. Screens put it where a bare MouseArea
// would be, over a picture, a chip or a link.
Item {
    id: root
    objectName: "zqPressArea"
    property string name: ""
    property int role: Accessible.Button
    property bool checkable: false
    property bool checked: false
    property real ringRadius: 8
    property alias cursorShape: area.cursorShape
    property alias hoverEnabled: area.hoverEnabled
    readonly property alias containsMouse: area.containsMouse
    readonly property alias pressed: area.pressed
    signal clicked()

    activeFocusOnTab: enabled && visible
    Accessible.role: role
    Accessible.name: name
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: root.clicked()
    Accessible.onToggleAction: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    MouseArea {
        id: area
        objectName: "zqPressAreaMouse"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    ZqFocusRing { targetRadius: root.ringRadius }
}
