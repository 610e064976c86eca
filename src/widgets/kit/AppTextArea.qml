import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The app's multi-line input, the same look as AppTextField; wraps at words.
TextArea {
    id: control
    objectName: "appTextArea"
    property color frameColor: activeFocus ? AppThemeService.accentColor : AppThemeService.cardBorderColor

    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: 15
    wrapMode: TextEdit.Wrap
    color: AppThemeService.textPrimary
    placeholderTextColor: AppThemeService.textHint
    selectionColor: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.4)
    selectedTextColor: AppThemeService.textPrimary
    selectByMouse: true

    // In a ScrollView of its own the view keeps every wheel turn, even with nothing to scroll,
    // so the page around it would stop there: the view takes the wheel only while lines overflow.
    readonly property Flickable box: parent && parent.parent instanceof Flickable ? parent.parent : null
    readonly property ScrollView boxView: box && box.parent instanceof ScrollView && box.parent.contentItem === box ? box.parent : null
    Binding {
        target: control.boxView
        when: control.boxView !== null
        property: "wheelEnabled"
        value: control.box.contentHeight > control.box.height + 1
    }

    background: Rectangle {
        objectName: control.objectName + "Frame"
        implicitWidth: 200
        implicitHeight: 44
        radius: 12
        opacity: control.enabled ? 1 : 0.6
        color: AppThemeService.inputBackground
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.frameColor
        Behavior on border.color { ColorAnimation { duration: 110 } }
    }
}
