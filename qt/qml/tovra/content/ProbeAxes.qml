import QtQuick

// The six homed axes in a row, each tied to its place in the head-axis list.
Row {
    id: root
    // The objectName scope of the popup the squares belong to.
    property string scope: ""
    property alias ax0: ax0
    property alias ax1: ax1
    property alias ax2: ax2
    property alias ax3: ax3
    property alias ax8: ax8
    property alias ax9: ax9

    spacing: 8

    // The square of a head-axis index, or none for the rotation axes.
    function square(ax) {
        switch (ax) {
        case 0: return ax0
        case 1: return ax1
        case 2: return ax2
        case 3: return ax3
        case 8: return ax8
        case 9: return ax9
        }
        return null
    }
    function markProbed(ax) {
        const s = square(ax)
        if (s)
            s.probed = true
    }
    function markError(ax) {
        const s = square(ax)
        if (s)
            s.error = true
    }
    function clearProbed() {
        for (const s of [ax0, ax1, ax2, ax3, ax8, ax9])
            s.probed = false
    }

    ProbeStatus { id: ax0; objectName: root.scope + ".ax0"; text: "Z1" }
    ProbeStatus { id: ax1; objectName: root.scope + ".ax1"; text: "Z2" }
    ProbeStatus { id: ax2; objectName: root.scope + ".ax2"; text: "Z3" }
    ProbeStatus { id: ax3; objectName: root.scope + ".ax3"; text: "Z4" }
    ProbeStatus { id: ax8; objectName: root.scope + ".ax8"; text: "X" }
    ProbeStatus { id: ax9; objectName: root.scope + ".ax9"; text: "Y" }
}
