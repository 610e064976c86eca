import QtQuick
import QtQuick.Controls
import Quarnhold

// The picker of the settings sheet: a title and dense rows, the current one checked. Choosing
// a row closes it; dismissing it changes nothing. A long list (an endpoint may offer hundreds of
// models) gets a filter field; the rows scroll by wheel, drag and the arrow keys, and the sheet
// stays inside the window.
Popup {
    id: root
    objectName: "option_sheet"
    PopupNode { popup: root; name: root.title }
    focus: true
    property string title: ""
    property var options: []
    property string emptyText: ""
    property string query: ""
    readonly property var shown: SettingsOptionFilter.filtered(options, query)
    readonly property bool filterable: SettingsOptionFilter.showsField(options.length)
    signal chosen(string id)

    function pick(index) {
        const o = shown[index]
        // Once: the field that took Return passes it on to the rows' keys as well, by when the
        // choice may have rebuilt the rows and put the list back on its first.
        if (!opened || !o || !o.enabled) return
        // The choice first: the control the keyboard goes back to already says it.
        root.chosen(o.id)
        root.close()
    }
    function checkedIndex() {
        for (let i = 0; i < shown.length; ++i)
            if (shown[i].checked) return i
        return 0
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    width: Math.min(parent ? parent.width - 48 : 480, 520)
    height: Math.min(header.implicitHeight + list.contentHeight + 40, parent ? parent.height - 48 : 600)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Rows are measured only as they are made: the first jump lands on estimates, so it is taken
    // again over the next frames, while the rows around the checked one are made.
    function showChecked() {
        list.forceLayout()
        list.currentIndex = checkedIndex()
        list.positionViewAtIndex(list.currentIndex, ListView.Center)
        settle.left = 6
        settle.restart()
    }
    Timer {
        id: settle
        property int left: 0
        interval: 16
        repeat: true
        onTriggered: {
            list.positionViewAtIndex(list.currentIndex, ListView.Center)
            if (--left <= 0) stop()
        }
    }
    onOpened: {
        query = ""
        filterField.text = ""
        showChecked()
        if (filterable) filterField.forceInputFocus()
        else list.forceActiveFocus()
    }
    // A list that arrives while the picker is open (the endpoint's models load after it opens)
    // shows its checked row too, unless the person is filtering.
    onShownChanged: if (opened && query === "") Qt.callLater(showChecked)
    background: Rectangle {
        color: AppThemeService.scaffoldBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    contentItem: FocusScope {
        focus: true
        // From the filter field too: the arrows move through the rows, Return takes the row.
        Keys.onUpPressed: list.decrementCurrentIndex()
        Keys.onDownPressed: list.incrementCurrentIndex()
        Keys.onReturnPressed: root.pick(list.currentIndex)
        Keys.onEnterPressed: root.pick(list.currentIndex)

        Column {
            id: header
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
            Text {
                text: root.title
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            ZqTextField {
                id: filterField
                objectName: "option_filter"
                visible: root.filterable
                width: parent.width
                hint: "Filter"
                onEdited: (text) => { root.query = text; list.currentIndex = 0 }
                // The field takes Return itself: it picks the row the arrows are on.
                onSubmitted: root.pick(list.currentIndex)
            }
            Text {
                id: emptyNote
                visible: text !== ""
                text: root.options.length === 0 ? root.emptyText : root.shown.length === 0 ? "Nothing matches \u201C" + root.query.trim() + "\u201D" : ""
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
        }

        ListView {
            id: list
            objectName: "option_list"
            anchors.top: header.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 16
            width: parent.width - 32
            clip: true
            spacing: 2
            model: root.shown
            // Named by the sheet's title; an empty one says why it is empty.
            Accessible.role: Accessible.List
            Accessible.name: root.title
            Accessible.description: emptyNote.text
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            // The row the arrows reach is scrolled into view, also while the keyboard is in the field.
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            // The person's own scrolling wins over the settling of the first jump.
            onMovementStarted: settle.stop()
            delegate: ZqHoverable {
                id: row
                accessibleName: row.modelData.title
                required property var modelData
                required property int index
                objectName: "option_" + index
                width: list.width
                implicitHeight: optionText.implicitHeight + 16
                clickable: modelData.enabled
                selected: ListView.isCurrentItem
                action: () => root.pick(index)
                Column {
                    id: optionText
                    x: 8
                    y: 8
                    width: parent.width - 44
                    spacing: 2
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: row.modelData.enabled ? AppThemeService.textPrimary : AppThemeService.textSecondary
                    }
                    Text {
                        visible: text !== ""
                        width: parent.width
                        text: row.modelData.subtitle
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                }
                MaterialIcon {
                    visible: row.modelData.checked
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 18
                    color: AppThemeService.accentColor
                }
            }
        }
    }
}
