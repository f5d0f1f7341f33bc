import QtQuick
import Nidora

// Up to four cameras at once. Where each pane goes and which buttons it carries come from the
// viewer's model (one pane fills the area; two sit side by side in landscape; the third of three
// spans the bottom row).
Item {
    id: grid

    property ViewerScreenModel viewer
    readonly property real gap: 2

    signal addCameraClicked()

    Repeater {
        model: grid.viewer ? grid.viewer.panes : []
        CamPane {
            objectName: "cameraPane" + modelData.index
            x: modelData.x * grid.width + (modelData.x > 0 ? grid.gap / 2 : 0)
            y: modelData.y * grid.height + (modelData.y > 0 ? grid.gap / 2 : 0)
            width: modelData.width * grid.width - (modelData.width < 1 ? grid.gap / 2 : 0)
            height: modelData.height * grid.height - (modelData.height < 1 ? grid.gap / 2 : 0)
            camera: grid.viewer.cameras[modelData.index] ?? null
            single: modelData.single
            desktop: grid.viewer.desktop
            showAddCamera: modelData.addButton
            showFullscreen: modelData.fullscreenButton
            showClose: modelData.closeButton
            onTapped: grid.viewer.select(modelData.index)
            onAddCameraClicked: grid.addCameraClicked()
            onFullscreenClicked: grid.viewer.enterFullscreen()
            onCloseClicked: grid.viewer.removeCamera(modelData.index)
        }
    }
}
