import QtQuick
import Quarnhold

// One inline-formatted text of an answer: spans written into a read-only, selectable
// TextEdit as character formats (no markup is parsed). Taps on links go through ChatLinks.
TextEdit {
    id: root

    required property var spans
    property color baseColor: "white"
    property real fontSize: 15
    property int fontWeight: Font.Normal
    property bool wrap: true
    readonly property alias runCount: writer.runCount

    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: wrap ? TextEdit.Wrap : TextEdit.NoWrap
    color: baseColor
    font.pixelSize: fontSize
    font.weight: fontWeight
    selectionColor: Qt.rgba(0.55, 0.48, 0.97, 0.35)

    onLinkActivated: (link) => ChatLinks.open(link)

    InlineSpanDocument {
        id: writer
        target: root.textDocument
        spans: root.spans
        color: root.baseColor
    }

    HoverHandler {
        cursorShape: root.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
