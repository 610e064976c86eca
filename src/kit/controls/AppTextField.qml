import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The app's single-line input on the theme's input colour: primary text, hint-coloured
// placeholder, an accent ring while focused. `frameColor` lets a screen show a state (taken,
// available) on the ring.
TextField {
    id: control
    objectName: "appTextField"
    property color frameColor: activeFocus ? AppThemeService.accentColor : AppThemeService.cardBorderColor

    implicitHeight: Math.max(44, contentHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    // The same type scale as the text box and the drop-down, so a form's fields all match.
    font.family: ZqDtText.face
    font.pixelSize: ZqDtText.body.size
    color: AppThemeService.textPrimary
    placeholderTextColor: AppThemeService.textHint
    selectionColor: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.4)
    selectedTextColor: AppThemeService.textPrimary
    selectByMouse: true
    // A field without a label beside it is named by its placeholder.
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText

    background: Rectangle {
        objectName: control.objectName + "Frame"
        implicitWidth: 200
        radius: 12
        opacity: control.enabled ? 1 : 0.6
        color: AppThemeService.inputBackground
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.frameColor
        Behavior on border.color { ColorAnimation { duration: 110 } }
    }
}
