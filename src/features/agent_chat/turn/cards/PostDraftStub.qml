import QtQuick
import Quarnhold

// An earlier place of a draft the agent revised: one line pointing to the live card below.
Row {
    id: stub
    objectName: "post_draft_stub"
    required property var platforms
    readonly property color secondary: AppThemeService.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    spacing: 6
    PostDraftCardState { id: line; platforms: stub.platforms }
    MaterialIcon { name: "edit_note"; size: 14; color: stub.secondary; anchors.verticalCenter: parent.verticalCenter }
    Text {
        width: Math.max(0, stub.width - 20)
        text: line.stubLine
        font.family: "Poppins"
        font.pixelSize: 12
        color: stub.secondary
        elide: Text.ElideRight
    }
}
