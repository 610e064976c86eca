import QtQuick
import Quarnhold

// The accent "Save" of the name box and the activity picker; a ring while saving.
Rectangle {
    id: button
    property bool saving: false
    signal tapped()
    implicitWidth: label.implicitWidth + 32
    implicitHeight: 38
    radius: 9
    color: AppThemeService.accentColor
    Text {
        id: label
        anchors.centerIn: parent
        visible: !button.saving
        text: "Save"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: "white"
    }
    ZqSpinner {
        anchors.centerIn: parent
        visible: button.saving
        width: 14
        height: 14
        stroke: 2
        color: "white"
    }
    ZqPressArea {
        name: button.saving ? "Saving" : "Save"
        anchors.fill: parent
        onClicked: button.tapped()
    }
}
