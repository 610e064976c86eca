import QtQuick

// The application's logo, standing in for a picture that is absent or would not load.
Image {
    source: "qrc:/assets/images/logo.svg"
    fillMode: Image.PreserveAspectFit
    sourceSize: Qt.size(256, 256)
    smooth: true
}
