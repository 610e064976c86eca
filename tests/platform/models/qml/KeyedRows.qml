import QtQuick

// A view over a keyed list model: one delegate per row, named by its key, reading roles by name.
Column {
    required property var rows

    Repeater {
        objectName: "rowRepeater"
        model: parent.rows
        delegate: Text {
            required property string itemId
            required property string label
            required property int progress
            objectName: "row_" + itemId
            text: label + " " + progress
        }
    }
}
