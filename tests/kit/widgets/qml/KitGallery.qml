import QtQuick
import Quarnhold

// Every surface component once, on the content background.
Rectangle {
    width: 1100
    height: 760
    color: ZqDtColors.contentBg

    ZqPageHeader {
        id: header
        objectName: "galleryHeader"
        width: parent.width
        title: "Explore"
        subtitle: "Scenes, characters and music picked for you"
        accessory: Component { ZqTextField { width: 260; hint: "Search" } }
        actions: [
            Component { ZqGhostButton { label: "Refresh"; icon: "refresh_rounded"; action: function() {} } },
            Component { ZqButton { label: "New"; icon: "add_rounded"; action: function() {} } }
        ]
    }

    Column {
        x: 32
        y: header.height + 20
        spacing: 18
        width: parent.width - 64

        ZqSectionHeader { width: parent.width; title: "Buttons"; subtitle: "Filled, busy, disabled, ghost and icon buttons" }
        Row {
            spacing: 12
            ZqButton { label: "Save"; icon: "check_rounded"; action: function() {} }
            ZqButton { label: "Saving"; icon: "check_rounded"; busy: true; action: function() {} }
            ZqButton { label: "Disabled"; icon: "check_rounded" }
            ZqGhostButton { label: "Ghost"; icon: "tune_rounded"; action: function() {} }
            ZqGhostButton { label: "Active"; active: true; action: function() {} }
            ZqIconButton { icon: "settings_rounded"; action: function() {} }
            ZqIconButton { icon: "star_rounded"; active: true; action: function() {} }
            ZqIconButton { icon: "delete_rounded"; danger: true; action: function() {} }
            ZqIconButton { icon: "lock_rounded" }
        }
        Row {
            spacing: 12
            ZqSegmented {
                value: "grid"
                options: [ { icon: "grid_view_rounded", label: "Grid", value: "grid" },
                           { icon: "view_list_rounded", label: "List", value: "list" } ]
            }
            ZqChip { label: "Selected"; icon: "bolt_rounded"; selected: true }
            ZqChip { label: "Plain chip" }
            ZqChip { label: "A chip label long enough that it must end in an ellipsis somewhere past the limit" }
        }
        ZqDivider { width: parent.width; inset: 12 }
        Row {
            spacing: 16
            height: 250
            ZqMediaCard { width: 176; height: 240; title: "Fallback card"; subtitle: "No image given, so the glyph shows"; aspectRatio: 1 }
            ZqMediaCard { width: 176; height: 240; title: "Circular"; subtitle: "Recommended"; circular: true; aspectRatio: 1
                          badge: Component { Rectangle { width: 10; height: 10; radius: 5; color: ZqDtColors.accent } } }
            ZqMediaCard { width: 280; height: 240; title: "A scene"; subtitle: "16:9"; aspectRatio: 16 / 9
                          artwork: Component { Rectangle { color: "#4a9bd9" } } }
            ZqEmptyState { width: 360; height: 240; icon: "inbox_rounded"; title: "Nothing here yet"
                           subtitle: "Items you save show up here."
                           actionComponent: Component { ZqButton { label: "Add one"; icon: "add_rounded"; action: function() {} } } }
        }
        ZqSplitPane {
            width: parent.width
            height: 90
            leftPane: Component { Rectangle { color: ZqDtColors.panelBg; Text { anchors.centerIn: parent; text: "left"; color: ZqDtColors.textPrimary } } }
            rightPane: Component { Rectangle { color: ZqDtColors.elevatedBg; Text { anchors.centerIn: parent; text: "right"; color: ZqDtColors.textPrimary } } }
        }
    }
}
