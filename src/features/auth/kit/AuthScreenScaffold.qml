import QtQuick
import Quarnhold

// The frame of a sign-in screen: the backdrop under the content. A tap that no control takes
// clears the keyboard focus.
Item {
    id: root
    objectName: "authScreenScaffold"
    default property alias content: body.data
    // The glass on these screens frosts the backdrop.
    readonly property Item glassBackdrop: backdrop

    AuthBackdrop { id: backdrop; anchors.fill: parent }
    MouseArea {
        objectName: "authFocusCatcher"
        anchors.fill: parent
        // Not a control: it only takes the keyboard away from a field.
        Accessible.ignored: true
        onPressed: mouse => { root.forceActiveFocus(); mouse.accepted = false }
    }
    Item {
        id: body
        anchors.fill: parent
    }
}
