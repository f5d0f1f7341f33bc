import QtQuick
import Nidora

// The remote-control strip for one camera station: camera switch, flashlight and screen mode,
// with optional elements before and after. Horizontal, it keeps a line below for the torch's
// auto-off hint, so nothing jumps when the torch goes on.
Item {
    id: root

    property CameraModel camera
    property bool onDark: false
    property bool vertical: false
    property Component leading
    property Component trailing
    property real chipSize: 44
    property real iconSize: 22
    property real spacing: 8
    // Shown before the chips (above them, vertical) when several cameras could be meant.
    property bool showsCamera: false

    readonly property bool controllable: camera !== null && camera.canControl

    implicitWidth: vertical ? chips.implicitWidth : Math.max(chips.implicitWidth, hint.implicitWidth)
    implicitHeight: vertical ? chips.implicitHeight : chips.implicitHeight + 22

    Grid {
        id: chips
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.vertical ? 1 : -1
        rows: root.vertical ? -1 : 1
        spacing: root.spacing
        horizontalItemAlignment: Grid.AlignHCenter
        verticalItemAlignment: Grid.AlignVCenter

        Text {
            objectName: "controlsCameraLabel"
            visible: root.showsCamera && root.camera !== null
            width: root.vertical ? Math.max(root.chipSize, Math.min(implicitWidth, 96)) : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            // clear of the talk button's ring while it talks
            rightPadding: root.vertical ? 0 : 8
            bottomPadding: root.vertical ? 8 : 0
            text: root.camera === null ? "" : root.vertical ? root.camera.label : AppLocalizations.controlsFor(root.camera.label)
            font: AppTheme.font(12, 700)
            color: root.onDark ? AppTheme.white : AppTheme.inkBlue
        }
        Loader {
            active: root.leading !== null
            visible: active
            sourceComponent: root.leading
        }
        LightChip {
            objectName: "switchCameraChip"
            label: AppLocalizations.switchCamera()
            iconName: "cameraSwitch"
            active: root.camera !== null && root.camera.frontCamera
            onDark: root.onDark
            chipSize: root.chipSize
            iconSize: root.iconSize
            enabled: root.controllable
            onClicked: root.camera.switchCamera()
        }
        LightChip {
            objectName: "torchChip"
            label: AppLocalizations.flashlight()
            iconName: active ? "torchOn" : "torchOff"
            active: root.camera !== null && root.camera.torchOn
            onDark: root.onDark
            chipSize: root.chipSize
            iconSize: root.iconSize
            enabled: root.controllable && root.camera.torchAvailable
            onClicked: root.camera.toggleTorch()
        }
        LightChip {
            objectName: "screenModeChip"
            label: AppLocalizations.cameraScreen()
            iconName: "phone"
            active: root.camera !== null && root.camera.displayMode !== "normal"
            onDark: root.onDark
            chipSize: root.chipSize
            iconSize: root.iconSize
            enabled: root.controllable
            onClicked: sheet.open()
        }
        Loader {
            active: root.trailing !== null
            visible: active
            sourceComponent: root.trailing
        }
    }

    Text {
        id: hint
        objectName: "torchHint"
        visible: !root.vertical
        anchors.top: chips.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        height: 22
        verticalAlignment: Text.AlignVCenter
        text: root.camera !== null ? root.camera.torchHint : ""
        font: AppTheme.font(11, 600)
        color: root.onDark ? Qt.rgba(1, 1, 1, 0.6) : AppTheme.labelBlueGrey
    }

    ScreenModeSheet {
        id: sheet
        current: root.camera !== null ? root.camera.displayMode : "normal"
        onSelected: mode => root.camera.setDisplayMode(mode)
    }
}
