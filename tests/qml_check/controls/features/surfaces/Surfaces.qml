import QtQuick

Column {
    ZqHoverable { action: () => console.log("nameless") }
    ZqHoverable { tooltip: "Send"; action: () => console.log("named by its tip") }
    ZqHoverable {
        accessibleName: ""
        action: () => console.log("an empty name is none")
    }
    ZqHoverable { clickable: false; action: () => console.log("not clickable") }
    ZqHoverable { accessibleName: "Shown only" }
    LabelButton { action: () => console.log("no label") }
    LabelButton { label: "Go"; action: () => console.log("labelled") }
    PlayButton {}
    Acting { accessibleName: "Go" }
    ZqPressArea { onClicked: console.log("a nameless press area") }
    ZqPressArea { name: "Picture"; onClicked: console.log("named") }
    ZqHoverable { Accessible.name: "Direct"; action: () => console.log("named directly") }
    component Inline: ZqHoverable {}
    component MenuRow: ZqHoverable {
        property string label
        accessibleName: label
    }
    MenuRow { action: () => console.log("an inline type left unlabelled") }
    MenuRow { label: "Rename"; action: () => console.log("labelled") }
    NameButton { label: "Share"; action: () => console.log("named by the label its name defaults to") }
    NameButton { action: () => console.log("neither") }
}
