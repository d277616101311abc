import QtQuick
import tovra

// The nozzles and every medium that has a role, as both run pages show them; a medium
// without a role takes no space.
Row {
    id: root
    // Prefix of the objectNames: the page.
    property string scope: "media"

    spacing: 5

    Nozzles { scope: root.scope }
    TrayFullSizeImpl {
        scope: root.scope + ".trayM"
        trayModel: UiTrayM
        width: 184
        height: 460
        visible: UiTrayM.isVisible
    }
    TrayFullSizeImpl {
        scope: root.scope + ".trayA"
        trayModel: UiTrayA
        width: 184
        height: 460
        visible: UiTrayA.isVisible
    }
    TrayNgSizeImpl {
        scope: root.scope + ".trayNg"
        visible: UiTrayNg.isVisible
    }
    ReelInImpl {
        scope: root.scope + ".reelIn1"
        reelIn: UiReelIn1
        visible: UiReelIn1.isVisible
    }
    ReelInImpl {
        scope: root.scope + ".reelIn2"
        reelIn: UiReelIn2
        visible: UiReelIn2.isVisible
    }
    ReelOutImpl {
        scope: root.scope + ".reelOut"
        reelOut: UiReelOut
        visible: UiReelOut.isVisible
    }
    TubeInImpl {
        scope: root.scope + ".tubeIn"
        tubeIn: UiTubeIn
        visible: UiTubeIn.isVisible
    }
    TubeOutImpl {
        scope: root.scope + ".tubeOut"
        tubeOut: UiTubeOut
        visible: UiTubeOut.isVisible
    }
}
