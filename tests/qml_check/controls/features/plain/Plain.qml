import QtQuick
import QtQuick.Controls

// Bare controls, the way a screen may write them; the names in text do not count.
Column {
    Button { text: "Button { in a string" }
    ListView {
        delegate: TextField { text: 'TextArea {' }
    }
    SpinBox
    {
        value: 3 /* ComboBox { */
    }
    MyButton { }
}
