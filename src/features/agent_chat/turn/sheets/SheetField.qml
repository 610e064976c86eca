import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// A filled multi-line field of a review sheet. It grows between its least and most lines and
// scrolls beyond; with one line at most, Return does not break the line. Edits show in
// `text`; the owner reacts to its change.
Item {
    id: field
    objectName: "sheetField"
    property alias text: area.text
    property int minLines: 1
    property int maxLines: 2
    property bool italic: false
    property bool strong: false
    property color textColor: SheetKit.text
    property int textSize: 13
    property string label: ""
    property string hint: ""
    readonly property bool singleLine: maxLines <= 1
    readonly property bool focused: area.activeFocus
    readonly property real lineHeight: fontInfo.height * 1.5

    width: parent ? parent.width : 400
    implicitHeight: scroller.height + (label !== "" ? 18 : 0)
    height: implicitHeight

    FontMetrics { id: fontInfo; font: area.font }

    Text {
        id: caption
        visible: field.label !== ""
        text: field.label
        font.family: "Poppins"
        font.pixelSize: 11
        font.weight: field.focused ? Font.DemiBold : Font.Normal
        color: field.focused ? SheetKit.accent : SheetKit.muted
    }
    Rectangle {
        anchors.fill: scroller
        radius: 12
        color: SheetKit.fieldFill
        border.width: field.focused ? 1.4 : 1
        border.color: field.focused ? SheetKit.alpha(SheetKit.accent, 0.75) : SheetKit.divider
    }
    ScrollView {
        id: scroller
        y: field.label !== "" ? 18 : 0
        width: field.width
        height: Math.max(field.minLines, Math.min(field.maxLines, area.lineCount)) * field.lineHeight + 22
        clip: true
        AppTextArea {
            id: area
            objectName: "sheetFieldArea"
            wrapMode: field.singleLine ? TextEdit.NoWrap : TextEdit.Wrap
            placeholderText: field.hint
            placeholderTextColor: SheetKit.mutedSubtle
            font.family: "Poppins"
            font.pixelSize: field.textSize
            font.italic: field.italic
            font.weight: field.strong ? Font.DemiBold : Font.Normal
            color: field.textColor
            selectionColor: SheetKit.alpha(SheetKit.accent, 0.35)
            cursorDelegate: Rectangle { width: 1.5; color: SheetKit.accent; visible: area.cursorVisible }
            leftPadding: 12
            rightPadding: 12
            topPadding: 11
            bottomPadding: 11
            background: null
            Keys.onReturnPressed: (event) => { event.accepted = field.singleLine }
            Keys.onEnterPressed: (event) => { event.accepted = field.singleLine }
        }
    }
}
