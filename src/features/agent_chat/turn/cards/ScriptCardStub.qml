import QtQuick
import Quarnhold

// An earlier place of a script the agent revised: one line pointing to the live card below.
Row {
    id: stub
    objectName: "script_card_stub"
    required property string title
    readonly property color secondary: AppThemeService.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    spacing: 6
    ScriptCardState { id: line; title: stub.title }
    MaterialIcon { name: "videocam"; size: 14; color: stub.secondary; anchors.verticalCenter: parent.verticalCenter }
    Text {
        width: Math.max(0, stub.width - 20)
        text: line.headerTitle + " \u00B7 updated below"
        font.family: "Poppins"
        font.pixelSize: 12
        color: stub.secondary
        elide: Text.ElideRight
    }
}
