import QtQuick
import QtMultimedia

// The video itself, apart from the player around it: its module (the media engine's side of the
// views) is then read when a video shows, not with every view that may show one.
VideoOutput {
    objectName: "videoPlayerOutput"
    fillMode: VideoOutput.PreserveAspectFit
}
