import QtQuick

// Named by its name, which is its label unless set apart.
ZqHoverable {
    property string label: ""
    property string name: label
    accessibleName: name
}
