import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A segmented control: exactly one segment selected, filled with the primary blue; the others
// light blue. No check mark.
Row {
    id: choice

    // [{ value: "low", label: "Low" }, ...]
    property var options: []
    property string selected
    signal chosen(string value)

    spacing: 0

    Repeater {
        model: choice.options
        delegate: AbstractButton {
            id: segment
            required property var modelData
            required property int index
            readonly property bool isSelected: modelData.value === choice.selected
            objectName: "segment_" + modelData.value
            width: choice.width / Math.max(1, choice.options.length)
            height: 44
            checkable: false
            text: modelData.label
            contentItem: Text {
                text: segment.text
                font: AppTheme.font(15, 700)
                color: segment.isSelected ? AppTheme.white : AppTheme.inkBlue
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: segment.isSelected ? AppTheme.primaryBlue : AppTheme.lightBlue
                border.width: 1
                border.color: AppTheme.fieldBorder
                radius: segment.index === 0 || segment.index === choice.options.length - 1 ? 22 : 0
                // Square the inner corners of the end segments.
                Rectangle {
                    visible: choice.options.length > 1 && (segment.index === 0 || segment.index === choice.options.length - 1)
                    color: parent.color
                    width: parent.width / 2
                    height: parent.height
                    x: segment.index === 0 ? parent.width / 2 : 0
                    border.width: 0
                }
                Rectangle {
                    visible: choice.options.length > 1 && (segment.index === 0 || segment.index === choice.options.length - 1)
                    color: AppTheme.fieldBorder
                    width: parent.width / 2
                    height: 1
                    x: segment.index === 0 ? parent.width / 2 : 0
                }
                Rectangle {
                    visible: choice.options.length > 1 && (segment.index === 0 || segment.index === choice.options.length - 1)
                    color: AppTheme.fieldBorder
                    width: parent.width / 2
                    height: 1
                    y: parent.height - 1
                    x: segment.index === 0 ? parent.width / 2 : 0
                }
            }
            onClicked: {
                if (!isSelected)
                    choice.chosen(modelData.value)
            }
        }
    }
}
