import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Nidora

// A modal sheet that is a bottom sheet on a phone or tablet and a centred dialog (420 wide
// inside) on a desktop.
Popup {
    id: sheet

    property bool desktop: true

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    width: parent ? (desktop ? Math.min(420 + leftPadding + rightPadding, parent.width) : parent.width) : 0
    height: parent ? Math.min(implicitHeight, parent.height * 0.92) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (desktop ? (parent.height - height) / 2 : parent.height - height) : 0
    leftPadding: desktop ? 24 : 16
    rightPadding: desktop ? 24 : 16
    topPadding: desktop ? 20 : 12
    bottomPadding: desktop ? 16 : 16

    background: Rectangle {
        color: AppTheme.white
        radius: sheet.desktop ? 16 : 18
        Rectangle {
            // a bottom sheet sits on the bottom edge: square bottom corners
            visible: !sheet.desktop
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 18
            color: AppTheme.white
        }
    }
}
