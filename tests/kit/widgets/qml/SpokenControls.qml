import QtQuick
import Quarnhold

// The kit's password fields and two controls that take no click until `canPlay`.
Column {
    width: 420
    height: 400
    spacing: 8
    property bool canPlay: false
    ZqTextField { objectName: "secretField"; width: 400; secret: true; hint: "Login password" }
    AppInputField { objectName: "labelledField"; width: 400; label: "Password"; hint: "Enter your password"; obscure: true }
    AppPushButton { objectName: "continueButton"; text: "Continue"; enabled: parent.canPlay }
    ZqButton { objectName: "playAllButton"; label: "Play all"; icon: "play_arrow_rounded"; action: parent.canPlay ? () => {} : null }
}
