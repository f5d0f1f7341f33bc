import QtQuick
import Nidora

// What a camera station shows in place of its camera while its screen mode hides it: a black
// page, or a warm glow to light the room. Capture and streaming go on underneath.
Rectangle {
    id: overlay
    objectName: "babyDisplayOverlay"

    property string mode: "black"
    property real safeTop: 0
    property real safeBottom: 12
    signal showCameraClicked()

    readonly property bool glow: mode === "nightLight"
    readonly property color darkBrown: "#5D4037"

    color: glow ? "#1A120E" : "black"

    Canvas {
        id: glowCanvas
        objectName: "nightLightGlow"
        anchors.fill: parent
        visible: overlay.glow
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onVisibleChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const cx = width / 2
            const cy = height / 2 - 0.15 * height / 2
            const radius = 1.05 * Math.min(width, height)
            const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, radius)
            gradient.addColorStop(0, "#FFCC80")
            gradient.addColorStop(0.35, "#E8A04A")
            gradient.addColorStop(0.7, "#5D4037")
            gradient.addColorStop(1, "#1A120E")
            ctx.fillStyle = gradient
            ctx.fillRect(0, 0, width, height)
        }
    }

    Text {
        objectName: "nightLightCaption"
        visible: overlay.glow
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: overlay.safeBottom + 28
        text: AppLocalizations.nightLight()
        font: AppTheme.font(13, 700)
        color: Qt.rgba(0.365, 0.251, 0.216, 0.55)
    }

    RoundIconButton {
        objectName: "showCameraButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 12
        anchors.topMargin: overlay.safeTop + 12
        iconName: "eye"
        tooltip: AppLocalizations.showCamera()
        iconColor: overlay.glow ? overlay.darkBrown : Qt.rgba(1, 1, 1, 0.7)
        fill: overlay.glow ? "transparent" : "black"
        onClicked: overlay.showCameraClicked()
    }
}
