import QtQuick
import Nidora

// One picture of a live session: the renderer's video scaled to cover the area (cropping what
// overflows), mirrored for a front camera; the placeholder text until the stream starts.
Rectangle {
    id: root

    property var renderer
    property bool hasVideo: false
    property bool mirror: false
    property string placeholder

    color: "black"
    clip: true

    VideoView {
        objectName: "videoView"
        anchors.fill: parent
        visible: root.hasVideo
        renderer: root.renderer
        mirror: root.mirror
    }

    Text {
        objectName: "videoPlaceholder"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: !root.hasVideo && text.length > 0
        text: root.placeholder
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font: AppTheme.font(14, 600)
        color: Qt.rgba(1, 1, 1, 0.7)
    }
}
