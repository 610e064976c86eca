import QtQuick

// Named through its label.
ZqHoverable {
    property string label: ""
    accessibleName: label !== "" ? label : tooltip
}
