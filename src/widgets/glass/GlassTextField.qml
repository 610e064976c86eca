import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The creation screens' glass input: the sheet colour framing the input colour, a borderless
// field with the hint in the hint colour. `minLines`/`maxLines` bound its height (maxLines 0:
// it grows without limit); a single line takes Return as done.
Rectangle {
    id: root
    objectName: "glassTextField"
    property alias text: area.text
    property string hint: ""
    property int minLines: 1
    property int maxLines: 0
    property bool autofocus: false
    property int verticalAlignment: TextEdit.AlignTop
    property real inset: 14
    readonly property real lineHeight: area.font.pixelSize * 1.35
    signal accepted()

    implicitHeight: Math.max(minLines * lineHeight, Math.min(area.contentHeight, maxLines > 0 ? maxLines * lineHeight : 1e9))
                    + 2 * inset + 8
    radius: 16
    color: AppThemeService.sheetBackground
    border.width: 1
    border.color: Qt.alpha(AppThemeService.cardBorderColor, 0.3)

    Rectangle {
        anchors { fill: parent; margins: 4 }
        radius: 12
        color: AppThemeService.inputBackground
        Flickable {
            id: flick
            anchors { fill: parent; margins: root.inset }
            contentHeight: area.contentHeight
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            TextArea.flickable: TextArea {
                id: area
                objectName: "glassTextFieldInput"
                padding: 0
                background: null
                wrapMode: root.maxLines === 1 ? TextEdit.NoWrap : TextEdit.Wrap
                verticalAlignment: root.verticalAlignment
                placeholderText: root.hint
                placeholderTextColor: AppThemeService.textHint
                color: AppThemeService.textPrimary
                selectByMouse: true
                font.pixelSize: 14
                focus: root.autofocus
                Keys.onReturnPressed: (event) => {
                    if (root.maxLines === 1) { root.accepted(); event.accepted = true }
                    else event.accepted = false
                }
            }
        }
    }
}
