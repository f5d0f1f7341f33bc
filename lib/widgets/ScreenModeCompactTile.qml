import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A screen-mode option in the landscape sheet: icon over a short label, tinted when selected.
AbstractButton {
    id: tile

    property string iconName
    property string label
    property bool selected: false

    implicitHeight: column.implicitHeight + 20
    padding: 10
    Accessible.name: label

    background: Rectangle {
        radius: 12
        color: tile.selected ? Qt.rgba(0.008, 0.525, 0.878, 0.45) : AppTheme.white
        border.width: 1
        border.color: AppTheme.dividerColor
    }
    contentItem: Column {
        id: column
        spacing: 6
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 22
            name: tile.iconName
            color: AppTheme.inkBlue
        }
        Text {
            objectName: "tileLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.label
            font: AppTheme.font(12, tile.selected ? 800 : 600)
            color: AppTheme.inkBlue
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppIcon {
            objectName: "selectedMark"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tile.selected
            width: 16
            height: 16
            name: "checkCircle"
            color: AppTheme.inkBlue
        }
    }
}
