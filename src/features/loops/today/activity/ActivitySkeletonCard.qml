import QtQuick
import Quarnhold

// A card-shaped placeholder while the page loads: three bars where a tile's lines will be.
Item {
    objectName: "activitySkeletonCard"
    implicitWidth: 240
    implicitHeight: 84 + 8

    readonly property color bar: AppThemeService.isLightMode ? Qt.rgba(0x0B / 255, 0x12 / 255, 0x20 / 255, 0.07)
                                                             : Qt.rgba(1, 1, 1, 0.07)

    Rectangle {
        width: parent.width
        height: 84
        radius: 12
        color: AppThemeService.cardColor
        border.color: AppThemeService.cardBorderColor
        Rectangle { x: 13; y: 13; width: Math.min(190, parent.width - 26); height: 12; radius: 4; color: bar }
        Rectangle { x: 13; y: 13 + 12 + 9; width: Math.min(120, parent.width - 26); height: 10; radius: 4; color: bar }
        Rectangle { x: 13; y: parent.height - 11 - 9; width: Math.min(80, parent.width - 26); height: 9; radius: 4; color: bar }
    }
}
