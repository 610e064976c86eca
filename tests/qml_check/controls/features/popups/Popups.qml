import QtQuick
import QtQuick.Controls as QQC

Item {
    QQC.Popup { id: deaf }
    QQC.Popup { id: listening; focus: true }
    QQC.Popup { closePolicy: QQC.Popup.NoAutoClose }
    QQC.Dialog {
        Item { focus: true }
    }
}
