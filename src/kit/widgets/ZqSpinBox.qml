import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The kit's number field with steppers: the theme's input colours, a focus ring, − and +.
SpinBox {
    id: control
    objectName: "zqSpinBox"
    implicitWidth: 112
    implicitHeight: 36
    font: ZqDtText.body.font
    leftPadding: 30
    rightPadding: 30

    // Takes what is typed in the field as the value, as leaving the field would: a dialog's
    // confirm calls it, so a number typed without Tab or Enter is not lost.
    function commitTyped() {
        if (!editable || !contentItem) return
        const typed = valueFromText(contentItem.text, locale)
        if (isNaN(typed)) return
        const clamped = Math.max(Math.min(from, to), Math.min(Math.max(from, to), typed))
        if (clamped === value) return
        value = clamped
        valueModified()
    }

    contentItem: TextInput {
        text: control.displayText
        font: control.font
        color: ZqDtColors.textPrimary
        selectionColor: ZqDtColors.focusRing
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhFormattedNumbersOnly
    }
    down.indicator: Text {
        x: 8
        height: control.height
        verticalAlignment: Text.AlignVCenter
        text: "\u2212"
        font: control.font
        color: control.down.pressed ? ZqDtColors.textPrimary : ZqDtColors.textTertiary
    }
    up.indicator: Text {
        x: control.width - width - 8
        height: control.height
        verticalAlignment: Text.AlignVCenter
        text: "+"
        font: control.font
        color: control.up.pressed ? ZqDtColors.textPrimary : ZqDtColors.textTertiary
    }
    background: Rectangle {
        radius: 8
        color: ZqDtColors.inputBg
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.activeFocus ? ZqDtColors.focusRing : ZqDtColors.border
    }
}
