import QtQuick
import Nidora

// Which quality to record in; a row closes the sheet and is reported. Dismissing reports nothing.
AdaptiveSheet {
    id: sheet

    signal selected(string quality)

    readonly property var options: [
        { quality: "low", icon: "memoryCard", label: AppLocalizations.recordingQualityLow() },
        { quality: "medium", icon: "hq", label: AppLocalizations.recordingQualityMedium() },
        { quality: "high", icon: "hd", label: AppLocalizations.recordingQualityHigh() }
    ]

    contentItem: Column {
        objectName: "recordingQualitySheet"
        spacing: 8
        Text {
            objectName: "recordingQualityTitle"
            width: parent.width
            text: AppLocalizations.recordingQualityTitle()
            font: AppTheme.display(20)
            color: AppTheme.inkBlue
        }
        Text {
            objectName: "recordingQualityDescription"
            width: parent.width
            text: sheet.desktop ? AppLocalizations.recordingQualityDescriptionDesktop()
                                : AppLocalizations.recordingQualityDescriptionMobile()
            font: AppTheme.font(13, 500)
            color: AppTheme.labelBlueGrey
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: sheet.options
            SheetRow {
                objectName: "recordingQuality_" + modelData.quality
                width: parent.width
                iconName: modelData.icon
                title: modelData.label
                onClicked: {
                    sheet.close()
                    sheet.selected(modelData.quality)
                }
            }
        }
    }
}
