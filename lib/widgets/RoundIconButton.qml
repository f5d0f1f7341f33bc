import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A circular floating button over video: an icon on a dark translucent disc, with a tooltip.
AbstractButton {
    id: button

    property string iconName
    property string tooltip
    property color iconColor: AppTheme.white
    property color fill: Qt.rgba(0, 0, 0, 0.54)
    property real diameter: 44
    property real iconSize: 22

    implicitWidth: diameter
    implicitHeight: diameter
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.name: tooltip

    background: Rectangle {
        FocusRing { control: button }
        radius: width / 2
        color: button.fill
        border.width: button.down ? 2 : 0
        border.color: Qt.rgba(1, 1, 1, 0.5)
    }
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: button.iconSize
            height: button.iconSize
            name: button.iconName
            color: button.iconColor
        }
    }

    ToolTip.visible: hovered && tooltip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
