import QtQuick
import QtQuick.Controls
import Quarnhold

// The product module comes later, so its TextArea wins; an inline component wins too.
Column {
    component Button: Rectangle { }
    TextArea { }
    Button { }
    ComboBox { }
}
