import QtQuick
import QtQuick.Controls.Basic
import Nidora

// Which cameras to record: one checkbox per camera, starting from the recordable ones. A camera
// that cannot record keeps the state it started with. "Start recording" needs at least one.
AdaptiveSheet {
    id: sheet

    property var choices: []      // {label, enabled}
    property var selection: []    // positions
    signal confirmed(var positions)

    function toggle(index) {
        const at = selection.indexOf(index)
        const next = selection.slice()
        if (at >= 0)
            next.splice(at, 1)
        else
            next.push(index)
        next.sort()
        selection = next
    }

    contentItem: Column {
        objectName: "recordingCamerasSheet"
        spacing: 8
        Text {
            objectName: "recordingCamerasTitle"
            width: parent.width
            text: AppLocalizations.camerasToRecord()
            font: AppTheme.display(20)
            color: AppTheme.inkBlue
        }
        Text {
            width: parent.width
            text: AppLocalizations.camerasToRecordDescription()
            font: AppTheme.font(13, 500)
            color: AppTheme.labelBlueGrey
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: sheet.choices
            CheckBox {
                id: choice
                objectName: "recordingCamera" + index
                width: parent.width
                padding: 4
                enabled: modelData.enabled
                checked: sheet.selection.indexOf(index) >= 0
                onToggled: sheet.toggle(index)
                text: modelData.label
                contentItem: Text {
                    leftPadding: choice.indicator.width + choice.spacing
                    text: choice.text
                    font: AppTheme.font(15, 600)
                    color: modelData.enabled ? AppTheme.inkBlue : AppTheme.mutedBlueGrey
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        Text {
            objectName: "selectAtLeastOneCamera"
            visible: sheet.selection.length === 0
            width: parent.width
            text: AppLocalizations.selectAtLeastOneCamera()
            font: AppTheme.font(12, 600)
            color: AppTheme.alertRed
        }
        PrimaryButton {
            objectName: "startRecordingButton"
            width: parent.width
            text: AppLocalizations.startRecording()
            enabled: sheet.selection.length > 0
            onClicked: {
                const chosen = sheet.selection.slice()
                sheet.close()
                sheet.confirmed(chosen)
            }
        }
    }
}
