import QtQuick
import QtQuick.Layouts
import Quarnhold

// The composer of a board section: type a card, pick who does it, "Add card". The field
// empties and keeps the focus once the card is written, so the next one can be typed at once.
ColumnLayout {
    id: composer
    objectName: "composer_" + zone
    required property var boardState
    required property string zone
    property string assignee: ""
    spacing: 8

    function submit() { composer.boardState.submitComposed(composer.zone, field.text, composer.assignee) }
    function close() { composer.boardState.setComposing("") }

    Component.onCompleted: field.forceActiveFocus()
    Connections {
        target: composer.boardState
        function onComposed(zone) {
            if (zone !== composer.zone) return
            field.text = ""
            field.forceActiveFocus()
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: field.height
        radius: 12
        color: AppThemeService.cardColor
        border.color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.45)
        AppTextArea {
            id: field
            objectName: "composer_field_" + composer.zone
            width: parent.width
            // Three to eight lines.
            height: Math.max(3 * 20 + 20, Math.min(contentHeight + topPadding + bottomPadding, 8 * 20 + 20))
            placeholderText: "What needs doing?"
            background: null
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    composer.close()
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                           && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
                    event.accepted = true
                    composer.submit()
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AssigneePicker {
            currentId: composer.assignee
            onPicked: (id) => composer.assignee = id === undefined ? "" : id
        }
        Item { Layout.fillWidth: true }
        ZqButton {
            objectName: "composer_add_" + composer.zone
            label: "Add card"
            action: () => composer.submit()
        }
        ZqIconButton {
            objectName: "composer_close_" + composer.zone
            icon: "close_rounded"
            tooltip: "Close"
            action: () => composer.close()
        }
    }
}
