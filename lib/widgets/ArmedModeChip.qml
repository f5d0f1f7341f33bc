import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The viewer's armed mode as a tappable pill: "Disarmed", "Arming...", "Armed".
AbstractButton {
    id: chip
    objectName: "armedChip"

    property string armState: "disarmed"

    ArmedChipModel {
        id: model
        state: chip.armState
        language: AppLocalizations.localeName()
    }

    readonly property string label: model.label
    readonly property string tooltip: model.tooltip

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 12
    hoverEnabled: true
    Accessible.name: model.label

    background: Rectangle {
        FocusRing { control: chip }
        radius: 20
        color: Qt.rgba(model.color.r, model.color.g, model.color.b, chip.down ? 0.24 : 0.12)
        border.width: 1
        border.color: Qt.rgba(model.color.r, model.color.g, model.color.b, 0.45)
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: model.icon
                color: model.color
            }
            Text {
                objectName: "armedChipText"
                anchors.verticalCenter: parent.verticalCenter
                text: model.label
                color: model.color
                font: AppTheme.font(12, 800)
                wrapMode: Text.NoWrap
            }
        }
    }

    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: model.tooltip
}
