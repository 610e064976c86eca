import QtQuick

Text {
    property string label
    text: label
}
