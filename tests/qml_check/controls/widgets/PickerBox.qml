import QtQuick
import QtQuick.Controls

ComboBox {
    popup: Popup {}
}
