import QtQuick
import Quarnhold

Item {
    width: 900
    height: 900
    ConnectionsScreen { anchors.fill: parent }
}
