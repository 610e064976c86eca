import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// What the companion can see: the accounts the server can link, connected in the browser.
Rectangle {
    id: root
    objectName: "connections_screen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Connections"
    color: AppThemeService.scaffoldBackground

    ConnectionsScreenState {
        id: screen
        Component.onCompleted: load()
        onMessage: (text) => AppToasts.info(text)
    }
    Connections {
        target: Qt.application
        function onStateChanged() { if (Qt.application.state === Qt.ApplicationActive) screen.resumed() }
    }

    RowLayout {
        id: bar
        x: 12
        y: 10
        width: parent.width - 24
        height: 44
        // The page opens with the keyboard on Back.
        ZqIconButton { objectName: "connections_back"; focus: true; icon: "arrow_back"; tooltip: "Back"; action: () => Navigation.back() }
        Text { Layout.fillWidth: true; text: "Connections"; Accessible.role: Accessible.Heading; Accessible.name: text; font.pixelSize: 18; font.weight: Font.Bold; color: AppThemeService.textPrimary }
    }

    ZqSpinner {
        visible: screen.loading
        anchors.centerIn: parent
        width: 28
        height: 28
        color: AppThemeService.accentColor
    }

    Flickable {
        id: list
        objectName: "connections_list"
        visible: !screen.loading
        anchors.fill: parent
        anchors.topMargin: 60
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Pulling down past the top reloads.
        onDragEnded: if (contentY < -70) screen.load()
        ScrollBar.vertical: ZqScrollBar {}

        ColumnLayout {
            id: column
            x: (list.width - width) / 2
            width: Math.min(list.width - 40, 720)
            spacing: 12

            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "What your companion can see. It only ever reads what you connect here, and you can turn any of it off."
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }

            PostingBrowserCard { Layout.fillWidth: true; onMessage: (text) => AppToasts.info(text) }
            EmailForwardingCard { Layout.fillWidth: true }

            AgentSettingsCard {
                objectName: "connections_error"
                visible: screen.error !== ""
                Layout.fillWidth: true
                icon: "cloud_off"
                title: screen.error
                AgentCardTextButton { label: "Retry"; primary: true; action: () => screen.load() }
            }
            AgentSettingsCard {
                objectName: "connections_empty"
                visible: screen.error === "" && screen.connectors.length === 0
                Layout.fillWidth: true
                icon: "link_off"
                title: "Nothing available to connect yet."
            }
            Repeater {
                model: screen.connectors
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    readonly property color accent: AppThemeService.accentColor
                    objectName: "connector_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: cardRow.implicitHeight + 24
                    radius: 14
                    color: AppThemeService.cardColor
                    border.color: modelData.connected ? Qt.rgba(accent.r, accent.g, accent.b, 0.35) : AppThemeService.cardBorderColor
                    RowLayout {
                        id: cardRow
                        x: 14
                        y: 12
                        width: parent.width - 28
                        spacing: 12
                        MaterialIcon {
                            name: card.modelData.icon
                            size: 22
                            color: card.modelData.connected ? card.accent : AppThemeService.mutedIconColor
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Row {
                                spacing: 6
                                Text { text: card.modelData.label; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                                AgentTag { visible: card.modelData.needsDesktop; text: "needs desktop" }
                            }
                            Text { Layout.fillWidth: true; text: card.modelData.line; wrapMode: Text.Wrap; font.pixelSize: 12; color: AppThemeService.textSecondary }
                            Text {
                                visible: card.modelData.caveat !== ""
                                Layout.fillWidth: true
                                text: card.modelData.caveat
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                font.italic: true
                                color: AppThemeService.textSecondary
                            }
                        }
                        ZqSpinner { visible: screen.busyId === card.modelData.id; width: 16; height: 16; color: card.accent }
                        AgentCardTextButton {
                            visible: screen.busyId !== card.modelData.id
                            label: card.modelData.connected ? "Disconnect" : "Connect"
                            primary: !card.modelData.connected
                            action: () => card.modelData.connected ? disconnectDialog.ask(card.modelData.id, card.modelData.label)
                                                                   : screen.connectTo(card.modelData.id)
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: disconnectDialog
        PopupNode { popup: disconnectDialog; name: "Disconnect"; description: "Your companion will stop being able to see this. You can reconnect any time." }
        focus: true
        property string connectorId
        property string label
        function ask(id, name) { connectorId = id; label = name; open() }
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: 420
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Disconnect " + disconnectDialog.label + "?"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Your companion will stop being able to see this. You can reconnect any time."
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Keep"; action: () => disconnectDialog.close() }
                AgentCardTextButton {
                    label: "Disconnect"
                    tint: AppThemeService.isLightMode ? "#C0392B" : "#F87171"
                    action: () => { screen.disconnectFrom(disconnectDialog.connectorId); disconnectDialog.close() }
                }
            }
        }
    }
}
