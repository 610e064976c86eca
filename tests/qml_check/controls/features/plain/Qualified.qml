import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic as QQC

// Only the controls' own qualifier counts; the templates are drawn by whoever uses them.
Column {
    QQC.ComboBox { }
    T.Button { }
    TextArea { }
}
