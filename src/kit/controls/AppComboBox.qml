import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The app's drop-down: the input look when closed, a card-coloured list when open.
ComboBox {
    id: control
    objectName: "appComboBox"

    implicitHeight: 44
    leftPadding: 14
    rightPadding: 40
    // The app's type scale, not the control style's own face: a form's typed text matches its
    // labels. Set part by part so a screen's own size survives a theme switch.
    font.family: ZqDtText.face
    font.pixelSize: ZqDtText.body.size
    // What is chosen here, as the screen's label says it ("Assigned to"); the choice itself is
    // the value read out after it, so a screen reader says both.
    property string label: ""
    // Shown while nothing is chosen (currentIndex -1); it is not an option of the list.
    property string placeholder: ""
    displayText: currentIndex < 0 ? placeholder : currentText
    Accessible.role: Accessible.ComboBox
    Accessible.name: label !== "" ? label : displayText
    Accessible.description: displayText

    // The open list holds the keyboard, on the highlighted option, so that a screen reader hears
    // each option as the arrows reach it; its keys still work the drop-down. A list opened from
    // the keyboard ignores the pointer resting under it, which would take the highlight.
    property bool keysInUse: false
    property bool keyHeld: false
    Keys.onPressed: (event) => {
        keyHeld = true
        keysInUse = true
        // The arrows on the closed box open the list rather than change the choice unheard.
        const opens = event.key === Qt.Key_Up || event.key === Qt.Key_Down
        if (opens && !popup.visible) {
            popup.open()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Keys.onReleased: (event) => { keyHeld = false; event.accepted = false }
    onPressedChanged: if (pressed && !keyHeld) keysInUse = false

    background: Rectangle {
        objectName: control.objectName + "Frame"
        implicitWidth: 200
        radius: 12
        opacity: control.enabled ? 1 : 0.6
        color: AppThemeService.inputBackground
        border.width: control.activeFocus || control.popup.visible ? 1.5 : 1
        border.color: control.activeFocus || control.popup.visible ? AppThemeService.accentColor
                                                                    : AppThemeService.cardBorderColor
    }
    contentItem: Text {
        text: control.displayText
        font: control.font
        // The hint is muted: it is not a choice.
        color: control.currentIndex < 0 ? AppThemeService.textSecondary : AppThemeService.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: MaterialIcon {
        x: control.width - width - 12
        y: (control.height - height) / 2
        name: "expand_more"
        size: 22
        color: AppThemeService.mutedIconColor
        rotation: control.popup.visible ? 180 : 0
    }
    // Rows read the model's context names, so string lists and role models both work.
    delegate: ItemDelegate {
        id: row
        width: ListView.view ? ListView.view.width : control.width
        highlighted: control.highlightedIndex === index
        hoverEnabled: !control.keysInUse
        // Escape on the option the keyboard is on closes the list alone, not a sheet under it too.
        Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape }
        // The option's text is its name too, read as the arrows move through the list.
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole]
                                                                : model[control.textRole])
                               : modelData
        Accessible.name: text
        contentItem: Text {
            text: row.text
            font: control.font
            color: AppThemeService.textPrimary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: row.highlighted ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.16) : "transparent"
            radius: 8
        }
    }
    popup: Popup {
        id: list
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6
        // No name of its own: a reader passes through it to the list it holds, which is named
        // after the drop-down (a popup that holds a list alone is no dialog, QuickAccessibility).
        PopupNode { popup: list }
        // Nothing chosen yet: the keyboard starts on the first option. It moves in once the
        // list is on the screen: a reader that hears of it sooner cannot place it yet.
        onOpened: {
            if (control.currentIndex < 0 && control.highlightedIndex < 0 && control.count > 0) control.incrementCurrentIndex()
            Qt.callLater(() => { if (list.visible) rows.forceActiveFocus(Qt.PopupFocusReason) })
        }
        // Qt leaves the keyboard on the window when the list closes: it goes back to the box,
        // unless the press that closed it put it elsewhere.
        onClosed: {
            const focused = control.Window.activeFocusItem
            if (!control.activeFocus && (!focused || focused === control.Window.contentItem)) control.forceActiveFocus(Qt.ShortcutFocusReason)
        }
        contentItem: ListView {
            id: rows
            objectName: control.objectName + "List"
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: control.Accessible.name
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            keyNavigationEnabled: false
            Keys.forwardTo: [control]
            // The app's own thin thumb; the arrows move through the list for a screen reader.
            ScrollBar.vertical: ZqScrollBar { Accessible.ignored: true }
        }
        background: Rectangle {
            radius: 12
            color: AppThemeService.sheetBackground
            border.width: 1
            border.color: AppThemeService.cardBorderColor
        }
    }
}
