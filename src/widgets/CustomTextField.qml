import QtQuick
import QtQuick.Controls
import Quarnhold

// The multi-line text box: 200 high on the card colour, Urbanist 16, text centred vertically.
Rectangle {
    id: root
    objectName: "customTextField"
    property string hint: ""
    property alias text: area.text

    implicitWidth: 320
    height: 200
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.dividerColor
    radius: 16

    ScrollView {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        anchors.bottomMargin: 10

        TextArea {
            id: area
            objectName: "customTextArea"
            background: null
            wrapMode: TextEdit.Wrap
            verticalAlignment: TextEdit.AlignVCenter
            placeholderText: root.hint
            placeholderTextColor: AppThemeService.isLightMode ? "#78787f" : "#9b9b9b"
            color: AppThemeService.isLightMode ? "#1a1a2e" : "#ffffff"
            font.family: "Urbanist"
            font.pixelSize: 16
            font.weight: Font.Normal
            selectByMouse: true
            leftPadding: 0
            rightPadding: 0
            // Named by its hint; Tab leaves the box for the next control, as in a form.
            Accessible.role: Accessible.EditableText
            Accessible.name: root.hint
            Accessible.multiLine: true
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        }
    }
}
