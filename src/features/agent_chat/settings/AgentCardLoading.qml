import QtQuick
import QtQuick.Layouts
import Quarnhold

// The row a settings card shows while it loads.
Item {
    objectName: "card_loading"
    Layout.fillWidth: true
    implicitHeight: 36
    ZqLoading {
        anchors.centerIn: parent
        diameter: 20
    }
}
