import QtQuick
import Quarnhold

// The common text: one line by default, centred, letter spacing 1, coloured by brightness
// unless given a colour or a complete style. Exact section titles get the purple underline.
Item {
    id: root
    objectName: "subText"

    property string text: ""
    property var color: undefined
    property real size: 16
    property int weight: Font.Normal
    property string family: ""
    property real lineHeight: 0
    property int maxLines: 1
    property int alignment: Text.AlignHCenter
    property bool underline: false
    // A complete style (ThemeTextStyle) replaces colour, size, weight and family.
    property var textStyle: undefined

    readonly property bool hasUnderline: SubTextRules.hasUnderline(text)
    readonly property bool spread: SubTextRules.spreadsChildren(text)
    readonly property color shownColor: textStyle !== undefined ? textStyle.color
        : (color !== undefined ? color : SubTextRules.defaultColor(AppThemeService.isLightMode))

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + (hasUnderline ? line.height + 2 : 0)

    Text {
        id: label
        objectName: "subTextLabel"
        width: root.width > 0 ? root.width : implicitWidth
        y: root.spread ? 0 : (root.height - root.implicitHeight) / 2
        text: root.text
        color: root.shownColor
        font.family: root.textStyle !== undefined ? root.textStyle.family
                     : (root.family !== "" ? root.family : ZqDtText.body.family)
        font.pixelSize: root.textStyle !== undefined ? root.textStyle.size : root.size
        font.weight: root.textStyle !== undefined ? root.textStyle.weight : root.weight
        font.letterSpacing: root.textStyle !== undefined ? root.textStyle.letterSpacing : 1.0
        font.underline: root.underline
        lineHeightMode: Text.ProportionalHeight
        lineHeight: root.lineHeight > 0 ? root.lineHeight : 1.0
        horizontalAlignment: root.alignment
        maximumLineCount: root.maxLines
        wrapMode: root.maxLines > 1 ? Text.Wrap : Text.NoWrap
        elide: Text.ElideRight
    }

    // Stands in for the line_purple artwork under the section titles.
    Rectangle {
        id: line
        objectName: "subTextUnderline"
        visible: root.hasUnderline
        width: Math.min(label.implicitWidth, label.width)
        height: 3
        radius: 1.5
        x: (label.width - width) / 2
        y: root.spread ? root.height - height : label.y + label.height + 2
        color: AppColors.selectionColor
    }
}
