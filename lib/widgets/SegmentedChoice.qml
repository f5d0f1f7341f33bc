import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A segmented control: exactly one segment selected, filled with the primary blue; the others
// light blue. No check mark.
Item {
    id: choice

    // [{ value: "low", label: "Low" }, ...]
    property var options: []
    property string selected
    signal chosen(string value)

    readonly property real radius: height / 2
    implicitHeight: 44

    Row {
        anchors.fill: parent
        Repeater {
            model: choice.options
            delegate: AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool isSelected: modelData.value === choice.selected
                readonly property bool first: index === 0
                readonly property bool last: index === choice.options.length - 1
                objectName: "segment_" + modelData.value
                width: choice.width / Math.max(1, choice.options.length)
                height: choice.height
                text: modelData.label
                contentItem: Text {
                    text: segment.text
                    font: AppTheme.font(15, 700)
                    color: segment.isSelected ? AppTheme.white : AppTheme.inkBlue
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {
                    // The ends are rounded on their outer side only.
                    Rectangle {
                        anchors.fill: parent
                        radius: segment.first || segment.last ? choice.radius : 0
                        color: segment.isSelected ? AppTheme.primaryBlue : AppTheme.lightBlue
                    }
                    Rectangle {
                        visible: (segment.first || segment.last) && !(segment.first && segment.last)
                        x: segment.first ? parent.width / 2 : 0
                        width: parent.width / 2
                        height: parent.height
                        color: segment.isSelected ? AppTheme.primaryBlue : AppTheme.lightBlue
                    }
                    Rectangle {
                        visible: !segment.last
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: AppTheme.fieldBorder
                    }
                }
                onClicked: {
                    if (!isSelected)
                        choice.chosen(modelData.value)
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: choice.radius
        color: "transparent"
        border.width: 1
        border.color: AppTheme.fieldBorder
    }
}
