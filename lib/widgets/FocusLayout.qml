import QtQuick
import QtQuick.Controls.Basic
import Nidora

// One camera large (zoom with a pinch, the wheel or a trackpad; drag to pan when zoomed) and
// the others as a strip of thumbnails at the right.
Item {
    id: layout

    property ViewerScreenModel viewer
    readonly property CameraModel camera: viewer ? viewer.selected : null

    Item {
        id: main
        objectName: "focusMain"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: strip.visible ? strip.left : parent.right
        anchors.rightMargin: strip.visible ? 4 : 0
        clip: true

        MonitorVideo {
            id: video
            width: main.width
            height: main.height
            renderer: layout.camera ? layout.camera.renderer : null
            hasVideo: layout.camera !== null && layout.camera.hasVideo
            placeholder: layout.camera ? layout.camera.waitingText : ""
            transformOrigin: Item.Center

            function zoomBy(factor) {
                scale = Math.max(1, Math.min(4, scale * factor))
                if (scale === 1) {
                    x = 0
                    y = 0
                }
            }
        }
        PinchHandler {
            target: video
            minimumScale: 1
            maximumScale: 4
            minimumRotation: 0
            maximumRotation: 0
        }
        WheelHandler {
            onWheel: event => video.zoomBy(event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)
        }
        DragHandler {
            target: video
            enabled: video.scale > 1
        }

        RoundIconButton {
            objectName: "backToGridButton"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 8
            iconName: "back"
            tooltip: AppLocalizations.backToAllCameras()
            onClicked: layout.viewer.back()
        }
        NameTag {
            id: nameTag
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 10
            label: layout.camera ? layout.camera.label : ""
        }
        PairingBadges {
            anchors.left: parent.left
            anchors.bottom: nameTag.top
            anchors.leftMargin: 10
            anchors.bottomMargin: 6
            camera: layout.camera
        }
        VideoFullscreenButton {
            readonly property real baseOffset: layout.viewer && layout.viewer.desktop ? 12 : 10
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: baseOffset
            anchors.topMargin: baseOffset + (layout.camera !== null && layout.camera.alertShown ? 44 : 0)
            onClicked: layout.viewer.enterFullscreen()
        }
        CryAlertBanner {
            objectName: "alertBanner"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            active: layout.camera !== null && layout.camera.alertShown
            text: layout.camera ? layout.camera.alertText : ""
            iconName: layout.camera ? layout.camera.alertIcon : "speaker"
            compact: true
            onDismissed: layout.camera.dismissAlert()
        }
    }

    Column {
        id: strip
        objectName: "thumbnailStrip"
        visible: layout.viewer !== null && layout.viewer.strip.length > 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 4
        width: 96
        spacing: 4

        Repeater {
            model: layout.viewer ? layout.viewer.strip : []
            Item {
                id: thumb
                objectName: "thumbnail" + modelData
                readonly property CameraModel camera: layout.viewer.cameras[modelData] ?? null
                width: 96
                height: 54
                MonitorVideo {
                    anchors.fill: parent
                    renderer: thumb.camera ? thumb.camera.renderer : null
                    hasVideo: thumb.camera !== null && thumb.camera.hasVideo
                }
                Text {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    text: thumb.camera ? thumb.camera.label : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: AppTheme.font(10, 600)
                    color: AppTheme.white
                    style: Text.Raised
                    styleColor: Qt.rgba(0, 0, 0, 0.6)
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: layout.viewer.select(modelData)
                }
            }
        }
    }
}
