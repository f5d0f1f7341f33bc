import QtQuick
import QtQuick.Controls.Basic
import Nidora

// One control of the remote-control strip: an icon button whose tooltip is its label,
// highlighted while what it controls is on.
AbstractButton {
    id: chip

    property string label
    property string iconName
    property bool active: false
    property bool onDark: false
    property real chipSize: 44
    property real iconSize: 22

    implicitWidth: chipSize
    implicitHeight: chipSize
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.name: label

    background: Rectangle {
        FocusRing { control: chip }
        radius: width / 2
        color: chip.active ? Qt.rgba(0.008, 0.525, 0.878, chip.onDark ? 0.35 : 0.55)
                           : chip.onDark ? Qt.rgba(0, 0, 0, 0.45) : AppTheme.white
        border.width: chip.onDark ? 0 : 1
        border.color: AppTheme.fieldBorder
    }
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: chip.iconSize
            height: chip.iconSize
            name: chip.iconName
            color: chip.onDark ? AppTheme.white : AppTheme.inkBlue
        }
    }

    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: label
}
