import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The user settings, stored at each change, the product's pages and the version.
Page {
    id: screen
    objectName: "settingsScreen"

    property var app

    background: Rectangle { color: AppTheme.white }

    SettingsModel {
        id: model
        objectName: "settingsModel"
        onLinkFailed: snack.show(AppLocalizations.couldNotOpenLink())
    }

    header: PageHeader {
        title: AppLocalizations.settings()
        onBackClicked: screen.app.goBack()
    }

    component SectionHeading: Text {
        width: parent ? parent.width : 0
        topPadding: 12
        font: AppTheme.display(14, 0.5)
        color: AppTheme.primaryBlue
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: AppTheme.dividerColor
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 24 + AppTheme.safeBottom() + 16
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: list
            x: Math.max(AppTheme.pageMargin, (flick.width - width) / 2)
            y: 24
            width: Math.min(flick.width - 2 * AppTheme.pageMargin, 640)
            spacing: 6

            SectionHeading {
                objectName: "monitoringHeading"
                text: AppLocalizations.monitoringSection()
            }
            SwitchRow {
                objectName: "keepScreenOn"
                width: parent.width
                title: AppLocalizations.keepScreenOn()
                subtitle: AppLocalizations.keepScreenOnSubtitle()
                isOn: model.keepScreenOn
                onSwitched: on => model.keepScreenOn = on
            }
            Divider {}
            SwitchRow {
                objectName: "securityAlerts"
                width: parent.width
                title: AppLocalizations.securityAlerts()
                subtitle: AppLocalizations.securityAlertsSubtitle()
                isOn: model.securityAlerts
                onSwitched: on => model.securityAlerts = on
            }
            Divider {}
            SwitchRow {
                objectName: "connectionLostAlarm"
                width: parent.width
                title: AppLocalizations.connectionLostSetting()
                subtitle: AppLocalizations.connectionLostSettingSubtitle()
                isOn: model.connectionLostAlarm
                onSwitched: on => model.connectionLostAlarm = on
            }
            Divider {}
            SwitchRow {
                objectName: "allowAnyViewerWithPin"
                width: parent.width
                title: AppLocalizations.allowAnyViewerSetting()
                isOn: model.allowAnyViewerWithPin
                onSwitched: on => model.allowAnyViewerWithPin = on
            }
            Divider {}
            Column {
                width: parent.width
                spacing: 2
                topPadding: 8
                Text {
                    width: parent.width
                    text: AppLocalizations.videoQuality()
                    font: AppTheme.font(16, 600)
                    color: AppTheme.inkBlue
                }
                Text {
                    width: parent.width
                    text: AppLocalizations.videoQualitySubtitle()
                    font: AppTheme.font(13)
                    color: AppTheme.labelBlueGrey
                    wrapMode: Text.WordWrap
                }
            }
            SegmentedChoice {
                objectName: "videoQualityChoice"
                width: parent.width
                options: [
                    { value: "low", label: AppLocalizations.qualityLow() },
                    { value: "medium", label: AppLocalizations.qualityMedium() },
                    { value: "high", label: AppLocalizations.qualityHigh() }
                ]
                selected: model.videoQuality
                onChosen: value => model.videoQuality = value
            }

            SectionHeading {
                objectName: "aboutHeading"
                topPadding: 24
                text: AppLocalizations.aboutSection()
            }
            LinkRow {
                objectName: "privacyLink"
                width: parent.width
                title: AppLocalizations.privacyPolicy()
                onClicked: model.openPage("/privacy/")
            }
            Divider {}
            LinkRow {
                objectName: "termsLink"
                width: parent.width
                title: AppLocalizations.termsOfUse()
                onClicked: model.openPage("/terms/")
            }
            Divider {}
            LinkRow {
                objectName: "supportLink"
                width: parent.width
                title: AppLocalizations.support()
                onClicked: model.openPage("/support/")
            }
            Text {
                objectName: "versionText"
                visible: model.versionText.length > 0
                topPadding: 16
                text: AppLocalizations.version(model.versionText)
                font: AppTheme.font(13, 500)
                color: AppTheme.mutedBlueGrey
            }
        }
    }

    SnackMessage {
        id: snack
        objectName: "snack"
    }
}
