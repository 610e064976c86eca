import QtQuick
import Quarnhold

// A form's label beside its one-line field, typed text and drop-down, one of them with a size of its own.
Column {
    width: 300
    Text { objectName: "fontLabel"; text: "Mood"; font: ZqDtText.body.font }
    AppTextField { objectName: "fontField"; width: 300; text: "Harbour lights" }
    AppTextArea { objectName: "fontArea"; width: 300; text: "A song about the harbour" }
    AppComboBox { objectName: "fontCombo"; width: 300; model: ["Happy", "Calm"] }
    AppComboBox { objectName: "fontSized"; width: 300; model: ["Happy"]; font.pixelSize: 11 }
}
