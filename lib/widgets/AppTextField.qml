import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A text field of the light theme: filled white, radius 12, a faint primary-blue border that
// turns full primary blue (1.6 wide) with focus, and a label above it.
Column {
    id: field

    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias input: input
    property string label
    property int inputHeight: 52
    signal textEdited()
    signal accepted()

    spacing: 6

    Text {
        visible: field.label.length > 0
        text: field.label
        font: AppTheme.font(13, 600)
        color: AppTheme.labelBlueGrey
    }

    TextField {
        id: input
        width: field.width
        height: field.inputHeight
        color: AppTheme.inkBlue
        placeholderTextColor: AppTheme.hintColor
        selectByMouse: true
        onTextEdited: field.textEdited()
        onAccepted: field.accepted()
        leftPadding: 14
        rightPadding: 14
        background: Rectangle {
            radius: AppTheme.fieldRadius
            color: AppTheme.white
            border.width: input.activeFocus ? 1.6 : 1
            border.color: input.activeFocus ? AppTheme.primaryBlue : AppTheme.fieldBorder
        }
    }
}
