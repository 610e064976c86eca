import QtQuick
import Quarnhold

// The kit's loading spinner: centred, indeterminate, stroke 2, in `textTertiary`.
Item {
    id: root
    objectName: "zqLoading"
    property real diameter: 16
    implicitWidth: diameter
    implicitHeight: diameter
    ZqSpinner {
        objectName: "zqLoadingSpinner"
        anchors.centerIn: parent
        width: root.diameter
        height: root.diameter
        stroke: 2
        color: ZqDtColors.textTertiary
    }
}
