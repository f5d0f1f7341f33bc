import QtQuick
import QtQuick.Controls.Basic
import Nidora

// One camera in the viewer's grid: its video (or "PIN … · waiting for viewer…", or what its
// station said of letting it in), its name and pairing badges,
// the pane's buttons: add camera (bottom right), fullscreen and close (top right), and the alert
// banner across the top, which pushes the top buttons down while it shows.
Item {
    id: pane

    property CameraModel camera
    property bool single: false
    property bool desktop: false
    property bool showAddCamera: false
    property bool showFullscreen: false
    property bool showClose: false

    signal tapped()
    signal addCameraClicked()
    signal fullscreenClicked()
    signal closeClicked()

    readonly property real baseOffset: desktop ? 12 : 10
    readonly property real topOffset: baseOffset + (pane.camera !== null && pane.camera.alertShown ? 44 : 0)

    MouseArea {
        objectName: "paneTapArea"
        anchors.fill: parent
        onClicked: pane.tapped()
    }

    MonitorVideo {
        anchors.fill: parent
        renderer: pane.camera ? pane.camera.renderer : null
        hasVideo: pane.camera !== null && pane.camera.hasVideo
        placeholder: pane.camera ? pane.camera.waitingText : ""
    }

    NameTag {
        id: nameTag
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 10
        label: pane.camera ? pane.camera.label : ""
    }

    PairingBadges {
        anchors.left: parent.left
        anchors.bottom: nameTag.top
        anchors.leftMargin: 10
        anchors.bottomMargin: 6
        camera: pane.camera
    }

    RoundIconButton {
        objectName: "addCameraButton"
        visible: pane.showAddCamera
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        iconName: "addCamera"
        tooltip: AppLocalizations.addCamera()
        onClicked: pane.addCameraClicked()
    }

    VideoFullscreenButton {
        visible: pane.showFullscreen
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: pane.baseOffset
        anchors.topMargin: pane.topOffset
        onClicked: pane.fullscreenClicked()
    }

    AbstractButton {
        id: close
        objectName: "closePaneButton"
        visible: pane.showClose
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: pane.showFullscreen ? (pane.desktop ? 64 : 58) : 4
        anchors.topMargin: pane.topOffset
        implicitWidth: 44
        implicitHeight: 44
        background: Item {}
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: "close"
                color: Qt.rgba(1, 1, 1, close.down ? 1 : 0.7)
            }
        }
        onClicked: pane.closeClicked()
    }

    CryAlertBanner {
        objectName: "alertBanner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: pane.camera !== null && pane.camera.alertShown
        text: pane.camera ? pane.camera.alertText : ""
        iconName: pane.camera ? pane.camera.alertIcon : "speaker"
        compact: !pane.single
        onDismissed: pane.camera.dismissAlert()
    }
}
