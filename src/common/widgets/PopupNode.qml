import QtQuick
import QtQuick.Templates as T

// What a screen reader finds for a popup: its name (the popup's title) and the words it shows.
// A popup takes no Accessible properties of its own in this Qt, so they go on the item it is
// drawn in (whose role stays the popup's own: a Popup is a dialog, a Menu a menu).
QtObject {
    id: node
    required property T.Popup popup
    property string name
    property string description
    readonly property Item drawnIn: popup && popup.contentItem ? popup.contentItem.parent : null

    property list<QtObject> bindings: [
        Binding { target: node.drawnIn; when: node.drawnIn !== null; property: "Accessible.name"; value: node.name },
        Binding { target: node.drawnIn; when: node.drawnIn !== null; property: "Accessible.description"; value: node.description }
    ]
}
