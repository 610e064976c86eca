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
    Accessible.role: Accessible.ComboBox
    Accessible.name: label !== "" ? label : displayText
    Accessible.description: displayText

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
        color: AppThemeService.textPrimary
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
        // The open list is named after the drop-down it belongs to.
        PopupNode { popup: list; name: control.Accessible.name }
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator { }
        }
        background: Rectangle {
            radius: 12
            color: AppThemeService.sheetBackground
            border.width: 1
            border.color: AppThemeService.cardBorderColor
        }
    }
}
