import QtQuick
import QtQuick.Controls
import Quarnhold

// A labelled drop-down, and a popup named through the kit.
Column {
    width: 420
    height: 400
    spacing: 8
    Text { text: "Assigned to" }
    AppComboBox { objectName: "assignee"; width: 300; label: "Assigned to"; model: ["Me", "Nova"] }
    AppComboBox {
        objectName: "roles"
        width: 300
        label: "Story Style"
        textRole: "label"
        model: [{ label: "Calm" }, { label: "Bold" }]
    }
    // A hint until something is chosen, as onboarding's age.
    AppComboBox { objectName: "age"; width: 300; label: "Age"; placeholder: "Age"; currentIndex: -1; model: ["13 to 17", "18 to 24", "25 to 34"] }
    Popup {
        id: probePopup
        objectName: "probePopup"
        PopupNode { popup: probePopup; name: "Probe title"; description: "Probe body" }
        Text { text: "body" }
    }
}
