import QtQuick
import Quarnhold

Item {
    width: 900
    height: 700
    LifeModelScreen { anchors.fill: parent }
}
