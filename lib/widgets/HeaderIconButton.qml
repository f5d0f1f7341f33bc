import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A compact 40 × 40 icon button of the viewer's header; disabled when it has nothing to do.
AbstractButton {
    id: button

    property string iconName
    property string tooltip
    property color iconColor: AppTheme.inkBlue

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    hoverEnabled: true
    Accessible.name: tooltip

    background: Rectangle {
        FocusRing { control: button }
        radius: 20
        color: button.down ? Qt.rgba(0.008, 0.525, 0.878, 0.16) : "transparent"
    }
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: button.iconName
            color: button.iconColor
            opacity: button.enabled ? 1 : 0.35
        }
    }

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
