import QtQuick
import QtQuick.Layouts
import Quarnhold

// The text a settings card shows when it has no rows.
Text {
    objectName: "card_empty"
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    font.pixelSize: 12
    lineHeight: 1.3
    color: AppThemeService.textSecondary
}
