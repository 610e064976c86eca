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
    // The app's type scale, not the control style's own face: a form's typed text matches its
    // labels. Set part by part so a screen's own size survives a theme switch.
    font.family: ZqDtText.face
    font.pixelSize: ZqDtText.body.size
    wrapMode: TextEdit.Wrap
    color: AppThemeService.textPrimary
    placeholderTextColor: AppThemeService.textHint
    selectionColor: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.4)
    selectedTextColor: AppThemeService.textPrimary
    selectByMouse: true
    // What the box is for, as its label or question says it; the example in the placeholder
    // is then its description. A box without one is named by its placeholder.
    property string label: ""
    Accessible.role: Accessible.EditableText
    Accessible.name: label !== "" ? label : placeholderText
    Accessible.description: label !== "" ? placeholderText : ""
    Accessible.multiLine: true
    // Tab leaves the box for the next control, as in a form; the box takes no tab characters.
    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

    // In a ScrollView of its own the view keeps every wheel turn, even with nothing left to
    // scroll that way, so the page around it would stop there. The view's own wheel is off and
    // each turn moves the box while it can go that way, else the nearest page that scrolls.
    readonly property Flickable box: parent && parent.parent instanceof Flickable ? parent.parent : null
    readonly property ScrollView boxView: box && box.parent instanceof ScrollView && box.parent.contentItem === box ? box.parent : null
    Binding {
        target: control.boxView
        when: control.boxView !== null
        property: "wheelEnabled"
        value: false
    }
    function _wheelStep(flick, dy) {
        const top = flick.originY
        const bottom = flick.originY + Math.max(0, flick.contentHeight - flick.height)
        const to = Math.max(top, Math.min(bottom, flick.contentY - dy))
        if (Math.abs(to - flick.contentY) < 0.5) return false
        flick.contentY = to
        return true
    }
    WheelHandler {
        parent: control.boxView
        enabled: control.boxView !== null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: (event) => {
            const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 60
            if (dy === 0 || control._wheelStep(control.box, dy)) return
            for (let page = control.boxView.parent; page; page = page.parent) {
                if (page instanceof Flickable && page.interactive && page.contentHeight > page.height + 1) {
                    control._wheelStep(page, dy)
                    return
                }
            }
        }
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
