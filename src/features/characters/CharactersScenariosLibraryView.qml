import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The characters and scenes library: two tabs, each with its featured and own sections, a
// search across them, and pull to refresh. What shows is decided by LibraryPageState.
Item {
    id: page
    objectName: "charactersScenariosLibraryView"
    property int initialTab: 0
    // Opened from a "Create" button: the create menu comes up at once.
    property bool openCreate: false
    readonly property color accent: AppThemeService.accentColor

    LibraryPageState {
        id: pageState
        objectName: "libraryPageState"
        initialTab: page.initialTab
    }
    readonly property var controller: pageState.controller
    Component.onCompleted: if (openCreate) pageState.openCreateMenu()
    // Back from a story started here: the counts it moved are read again.
    onVisibleChanged: if (visible) pageState.shownAgain()
    // The title bar names the tab shown, so the trail reads past "Explore", from wherever the
    // page was opened.
    readonly property string breadcrumb: controller && controller.selectedTab === 1 ? "Scenes" : "Characters"
    readonly property string breadcrumbParent: "dashboard"

    ThemedBackground {}

    // The transparent top bar: back on the left; search field, search toggle and create on the right.
    Item {
        id: topBar
        width: parent.width
        height: 64
        ZqHoverable {
            accessibleName: "Back"
            objectName: "libraryBack"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            action: () => Navigation.back()
            MaterialIcon { anchors.centerIn: parent; name: "arrow_back_ios_new_rounded"; size: 20; color: AppThemeService.textPrimary }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppTextField {
                id: searchField
                objectName: "librarySearchField"
                visible: page.controller.searchOpen
                width: Math.min(320, page.width - 140)
                placeholderText: "Search..."
                onVisibleChanged: if (visible) { text = ""; forceActiveFocus() }
                onTextEdited: pageState.setQuery(text)
            }
            ZqHoverable {
                accessibleName: "Search"
                checkable: true
                checked: page.controller.searchOpen
                objectName: "librarySearchToggle"
                width: 40; height: 40; radius: 20
                action: () => pageState.toggleSearch()
                MaterialIcon {
                    anchors.centerIn: parent
                    name: page.controller.searchOpen ? "close" : "search"
                    size: 22
                    color: AppThemeService.textPrimary
                }
            }
            ZqHoverable {
                accessibleName: "Create"
                objectName: "libraryCreate"
                width: 40; height: 40; radius: 20
                action: () => pageState.openCreateMenu()
                MaterialIcon { anchors.centerIn: parent; name: "add_circle_outline"; size: 24; color: AppThemeService.textPrimary }
            }
        }
    }

    Column {
        id: content
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 1100)
        spacing: 12

        // Two equal buttons in a rounded strip; the chosen one is raised.
        Rectangle {
            id: tabs
            objectName: "libraryTabs"
            width: parent.width
            height: 48
            radius: 24
            color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
            Rectangle {
                id: pill
                y: 4
                x: 4 + page.controller.selectedTab * (tabs.width - 8) / 2
                width: (tabs.width - 8) / 2
                height: tabs.height - 8
                radius: height / 2
                color: AppThemeService.isLightMode ? "#FFFFFF" : Qt.rgba(1, 1, 1, 0.18)
                border.color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(1, 1, 1, 0.12)
                Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                // A soft shadow under the raised pill.
                Rectangle {
                    z: -1
                    x: 0; y: 2
                    width: parent.width; height: parent.height
                    radius: parent.radius
                    color: Qt.rgba(0, 0, 0, AppThemeService.isLightMode ? 0.10 : 0.30)
                }
            }
            Repeater {
                model: [{ label: "Characters", icon: "people" }, { label: "Scenes", icon: "movie" }]
                delegate: ZqPressArea {
                    required property var modelData
                    required property int index
                    name: modelData.label
                    // One of two: a screen reader says which shows. The shown one holds the
                    // keyboard as the page opens, so the page is not entered on nothing.
                    role: Accessible.RadioButton
                    checkable: true
                    checked: page.controller.selectedTab === index
                    Component.onCompleted: if (index === page.controller.selectedTab) focus = true
                    objectName: index === 0 ? "libraryTabCharacters" : "libraryTabScenes"
                    x: 4 + index * (tabs.width - 8) / 2
                    y: 4
                    width: (tabs.width - 8) / 2
                    height: tabs.height - 8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: pageState.selectTab(index)
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        MaterialIcon { name: modelData.icon; size: 18; color: AppThemeService.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: modelData.label
                            font.pixelSize: 15
                            font.bold: page.controller.selectedTab === index
                            color: AppThemeService.textPrimary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: content.height - tabs.height - content.spacing

            BusyIndicator {
                objectName: "librarySpinner"
                anchors.centerIn: parent
                visible: pageState.showSpinner
                running: visible
                palette.dark: page.accent
            }

            ListView {
                id: list
                objectName: "librarySections"
                anchors.fill: parent
                visible: !pageState.showSpinner
                clip: true
                spacing: 16
                boundsBehavior: Flickable.DragOverBounds
                model: pageState.sections
                // Pulled down past the top: reload every list.
                onDragEnded: if (contentY < originY - 72 && !pageState.refreshing) pageState.refresh()
                header: Item {
                    width: list.width
                    height: pageState.refreshing ? 44 : 0
                    BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; visible: pageState.refreshing; running: visible }
                }
                delegate: LibrarySectionCard {
                    width: list.width
                    accent: page.accent
                    onOpened: (kind, id) => pageState.openItem(kind, id)
                }
                footer: Item { width: list.width; height: 24 }
            }

            Column {
                objectName: "libraryEmpty"
                anchors.centerIn: parent
                visible: !pageState.showSpinner && list.count === 0
                spacing: 12
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: pageState.emptyIcon
                    size: 72
                    color: AppThemeService.textHint
                }
                Text {
                    objectName: "libraryEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: pageState.emptyText
                    font.pixelSize: 16
                    color: AppThemeService.textSecondary
                }
            }
        }
    }
}
