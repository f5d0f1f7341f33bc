import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Nidora

// What a camera station's screen shows: the camera, a dark screen, or a night light. A bottom
// sheet on every device; in landscape it is narrower and the options sit side by side. Any
// option, the current one too, closes the sheet and is then reported.
Popup {
    id: sheet

    property string current: "normal"
    signal selected(string mode)

    readonly property bool compact: parent !== null && parent.width > parent.height
    readonly property var options: [
        { mode: "normal", icon: "videoCamera", label: AppLocalizations.showCamera() },
        { mode: "black", icon: "eyeOff", label: AppLocalizations.darkScreen() },
        { mode: "nightLight", icon: "moon", label: AppLocalizations.nightLight() }
    ]

    function choose(mode) {
        close()
        selected(mode)
    }

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true // Esc closes it
    width: parent ? (compact ? Math.min(560, parent.width) : parent.width) : 0
    height: parent ? Math.min(implicitHeight, parent.height * (compact ? 0.92 : 1)) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 16

    background: Rectangle {
        color: AppTheme.white
        radius: 18
        Rectangle {
            // square bottom corners: the sheet sits on the bottom edge
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 18
            color: AppTheme.white
        }
    }

    // The sheet's face, found by this name while it is open (a popup is no item of the page).
    contentItem: Column {
        objectName: "screenModeSheet"
        readonly property bool compact: sheet.compact
        spacing: 10

        Text {
            objectName: "sheetTitle"
            width: parent.width
            text: AppLocalizations.cameraScreen()
            font: AppTheme.display(sheet.compact ? 18 : 20)
            color: AppTheme.inkBlue
        }
        Text {
            objectName: "sheetDescription"
            width: parent.width
            text: AppLocalizations.screenModeDescription()
            font: AppTheme.font(sheet.compact ? 12 : 13, 500)
            color: AppTheme.labelBlueGrey
            wrapMode: Text.WordWrap
            maximumLineCount: sheet.compact ? 2 : 100
            elide: Text.ElideRight
        }

        Column {
            visible: !sheet.compact
            width: parent.width
            spacing: 4
            Repeater {
                model: sheet.compact ? [] : sheet.options
                ScreenModeTile {
                    objectName: "screenMode_" + modelData.mode
                    width: parent.width
                    iconName: modelData.icon
                    label: modelData.label
                    selected: modelData.mode === sheet.current
                    onClicked: sheet.choose(modelData.mode)
                }
            }
        }

        Row {
            visible: sheet.compact
            width: parent.width
            spacing: 8
            Repeater {
                model: sheet.compact ? sheet.options : []
                ScreenModeCompactTile {
                    objectName: "screenMode_" + modelData.mode
                    width: (parent.width - 16) / 3
                    iconName: modelData.icon
                    label: modelData.label
                    selected: modelData.mode === sheet.current
                    onClicked: sheet.choose(modelData.mode)
                }
            }
        }
    }
}
