import QtQuick
import QtQuick.Controls
import QtQuick.Window
import tovra
import "placing.mjs" as Placing

// A window of the main window: created once hidden, shown and brought to the front
// (present), hidden, closed by Escape. Its content (the component given as content) is built
// at every showing and dropped at hiding.
ApplicationWindow {
    id: root
    property Component content
    readonly property alias item: loader.item
    // Content whose element still works (on the pool) stays loaded while hidden, so the
    // work never touches an element that is gone.
    property bool keepContent: false
    // A window hidden while minimised comes back as a normal one.
    property bool restoreWhenShown: false
    property int contentMargins: 0
    // The bands along the bottom and the right edge where the window's buttons lie: a
    // window opened beside it is placed off them, and it is placed off theirs.
    property int bottomButtons: 60
    property int rightButtons: 0
    // The main window the window is placed over.
    property var host: root.transientParent
    property bool placed: false
    property point keptAt
    // Where the window placed itself, while the operator has not moved it since: it is
    // placed again when the main window's geometry changes. At start-up the window
    // manager gives the main window its final place and size only after the first
    // windows opened, which would otherwise stay over its bars.
    property bool ownPlace: false
    property point placedAt
    property bool placing: false
    // The height the window asks for (read at its first placing). A window is made shorter
    // where the screen lacks room for it and its frame below the main window's bars and the
    // page's run buttons, never below shortest, and gets its own height back where the room
    // returns; a height the operator gave it is kept.
    property int ownHeight: 0
    readonly property int shortest: Math.max(root.minimumHeight, 640)
    property bool heightByOperator: false
    property int sizedTo: 0

    // Where the window stands among the main window's windows: the one raised or made
    // active last is on top. Where the platform tells no stacking order (offscreen keeps
    // none), the windows keep it themselves; X11 tells it (see the main window's inFront).
    property int raisedAt: 0
    // Read by the X11 platform when the window is shown: a window the machine opens does
    // not take the keyboard from a field being edited.
    property bool _q_showWithoutActivating: false

    // The bands of the window's buttons, for the window at 0, 0.
    function buttonBands() {
        const bands = []
        if (root.bottomButtons > 0)
            bands.push({ "x": 0, "y": root.height - root.bottomButtons, "width": root.width,
                         "height": root.bottomButtons })
        if (root.rightButtons > 0)
            bands.push({ "x": root.width - root.rightButtons, "y": 0, "width": root.rightButtons,
                         "height": root.height })
        return bands
    }
    function overlaps(a, b) {
        return Placing.overlaps(a, b)
    }
    // The windows on the screen beside this one, bottom first: a minimised window is no
    // obstacle, it neither covers another's buttons nor has its own covered; nor is one
    // shown with this one and not placed yet, which is placed beside this one next.
    function obstacles() {
        const others = root.host ? (root.host.secondaryWindows || []) : []
        return others.filter(other => other !== root && other.visible && other.placed !== false
                             && !(other.iconified ? other.iconified() : other.visibility === Window.Minimized))
                     .sort((a, b) => (a.raisedAt || 0) - (b.raisedAt || 0))
    }
    // A title bar's height, as the window keeps room for one above it and steps by one
    // off another window; and the frame the window manager draws around the window, as
    // the platform tells it, else as much room as the managers tried take.
    readonly property int titleBarRoom: 40
    function frameMargins() {
        const told = windowStack.frameMargins(root)
        return told.known ? told : { "left": 8, "top": root.titleBarRoom, "right": 8, "bottom": 8 }
    }
    // Where the main window's bars (menu bar and tool bar) end, on the screen: no window
    // opens over them, which would hide the tool bar's captions.
    function hostBarsBottom(host) {
        let bottom = host.y
        for (const bar of [host.menuBar, host.header]) {
            if (bar && bar.visible)
                bottom = Math.max(bottom, host.y + bar.mapToItem(null, 0, bar.height).y)
        }
        return bottom
    }
    // The situation a placing reads (see placing.mjs).
    function situation() {
        const host = root.host
        const room = windowStack.screenRoom(host || root)
        return {
            "size": { "width": root.width, "height": root.height },
            "margins": root.frameMargins(),
            "host": { "x": host.x, "y": host.y, "width": host.width, "height": host.height },
            "room": room.width > 0 ? { "x": room.x, "y": room.y, "width": room.width, "height": room.height }
                                   : null,
            "clear": host.keptClear ? host.keptClear()
                                    : [{ "x": host.x, "y": host.y, "width": host.width,
                                         "height": root.hostBarsBottom(host) - host.y }],
            "others": root.obstacles().map(other => ({
                "rect": { "x": other.x, "y": other.y, "width": other.width, "height": other.height },
                "margins": other.frameMargins ? other.frameMargins() : root.frameMargins(),
                "bands": other.buttonBands ? other.buttonBands() : []
            })),
            "bands": root.buttonBands(),
            "step": root.titleBarRoom
        }
    }
    // The situation with the height the window is to have: its own as far as the room lets
    // it (see heightFor in placing.mjs), or the operator's.
    function sizedSituation() {
        const now = root.situation()
        if (root.ownHeight <= 0)
            root.ownHeight = root.height
        if (!root.heightByOperator) {
            now.size.height = root.ownHeight
            now.size.height = Placing.heightFor(now, root.shortest)
        }
        return now
    }
    function putAt(x, y, height) {
        root.placing = true
        root.sizedTo = height
        windowStack.placeAt(root, x, y, height)
        root.placing = false
    }
    // Where a window the operator moved comes back: as near to x, y as keeps its frame on
    // the screen and, where the screen has room, its title bar off the main window's bars
    // and the page's run buttons, and the window off another's place, stepped by a title
    // bar.
    function placeBack(x, y) {
        if (!root.host) {
            root.putAt(x, y, 0)
            return
        }
        const now = root.sizedSituation()
        const place = Placing.placeBack(now, x, y)
        root.putAt(place.x, place.y, now.size.height)
    }
    // Centred over the main window below its bars and the page's run buttons, or stepped
    // off it, where no window that is open is left out of sight and no band of buttons is
    // covered; the frame (title bar and buttons) wholly on the screen, whatever else is
    // open or minimised (see placing.mjs).
    function placeOverHost() {
        if (!root.host)
            return
        const now = root.sizedSituation()
        const best = Placing.placeOver(now)
        root.putAt(best.x, best.y, now.size.height)
        root.placedAt = Qt.point(best.x, best.y)
    }
    function followHost() {
        if (!root.placed || !root.ownPlace)
            return
        root.placeOverHost()
        if (!root.visible)
            root.keptAt = Qt.point(root.x, root.y)
    }
    // Where the window stands is kept while it is shown, not read at its hiding: under
    // load the window may tell of its hiding while it still reads as shown, and of its
    // showing again after.
    function noteMoved() {
        if (!root.visible)
            return
        root.keptAt = Qt.point(root.x, root.y)
        if (root.ownPlace && !root.placing && (root.x !== root.placedAt.x || root.y !== root.placedAt.y))
            root.ownPlace = false
    }
    onXChanged: root.noteMoved()
    onYChanged: root.noteMoved()
    // A height the program did not ask for is the operator's (or the manager's, which
    // counts alike): kept from then on.
    onHeightChanged: {
        if (root.visible && root.placed && !root.placing && root.sizedTo > 0 && root.height !== root.sizedTo)
            root.heightByOperator = true
    }
    onHostChanged: root.followHost()
    Connections {
        target: root.host
        enabled: root.ownPlace
        function onXChanged() { root.followHost() }
        function onYChanged() { root.followHost() }
        function onWidthChanged() { root.followHost() }
        function onHeightChanged() { root.followHost() }
        // Another page's run buttons: placed again where it covers them, or where it was
        // made shorter for the page before.
        function onKeptClearChanged() {
            if (!root.visible)
                return
            const mine = Placing.frameOf({ "x": root.x, "y": root.y, "width": root.width, "height": root.height },
                                         root.frameMargins())
            if (root.host.keptClear().some(rect => Placing.overlaps(rect, mine))
                    || (!root.heightByOperator && root.height < root.ownHeight))
                root.followHost()
        }
    }
    Connections {
        target: root.host ? root.host.header : null
        enabled: root.ownPlace
        function onHeightChanged() { root.followHost() }
    }

    // On X11 only a dialog's window says whose window it is (its transient parent), and
    // only then does the window manager keep it above the main window: a click into the
    // main window would bury it otherwise. It keeps a normal window's title bar and
    // buttons. Other platforms keep a window above its transient parent as it is.
    flags: Qt.platform.pluginName === "xcb"
           ? Qt.Dialog | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
             | Qt.WindowMaximizeButtonHint | Qt.WindowCloseButtonHint
           : Qt.Window
    visible: false
    minimumWidth: 1138
    minimumHeight: 640
    width: 1138
    height: 640
    color: Qt.lighter("gray")
    // The style's disabled text is as light as this grey: a disabled caption would vanish.
    // This one keeps a contrast above 3:1 on it and still reads as off next to black.
    palette.disabled.windowText: "#595959"
    palette.disabled.text: "#595959"
    palette.disabled.buttonText: "#595959"

    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.WindowShortcut
        // Only while it has the keyboard, a field in it or not (see WindowStack).
        enabled: root.visible && windowStack.keyboardWindow === root
        onActivated: root.visible = false
    }

    // Hidden for a while by the main window (a log-out), not closed: what a window does
    // when the operator closes it (the session window returns the machine to idle) is not
    // done. Kept until the window shows again: the window tells of its hiding later.
    property bool putAway: false
    function hideForAWhile() {
        root.putAway = true
        root.visible = false
    }

    // Shows the window and brings it to the front; with activate it takes the keyboard
    // too (the operator asked for it).
    function present(activate) {
        root._q_showWithoutActivating = !activate
        windowStack.withholdKeyboard(root, !activate)
        if (root.visible && root.iconified()) {
            root.showNormal()
            // Qt maps the window only while it knows it minimised, and a manager may
            // de-iconify only on an activation request.
            windowStack.deiconify(root)
        } else {
            root.visible = true
        }
        root._q_showWithoutActivating = false
        // The offscreen platform keeps no stacking order: its raise only warns.
        if (Qt.platform.pluginName !== "offscreen")
            windowStack.raise(root)
        if (activate)
            windowStack.activate(root)
        root.lifted()
    }
    // Minimised, as Qt has heard it or as the window manager keeps it (its title-bar
    // button iconifies the window without a word to Qt on some managers).
    function iconified() {
        return root.visibility === Window.Minimized || windowStack.iconified(root)
    }
    WindowStack {
        id: windowStack
    }
    function lifted() {
        if (root.host && root.host.nextRaise)
            root.raisedAt = root.host.nextRaise()
    }
    // The operator's click into it raises it as well. Taking the keyboard tells it: the
    // platform's active follows the main window's as well.
    onActiveFocusItemChanged: {
        if (root.activeFocusItem !== null)
            root.lifted()
    }

    // Placed at its first showing, and at every other while the operator has not moved it
    // (the windows open beside it may be others now); once moved, it comes back where the
    // operator left it.
    onVisibleChanged: {
        if (root.visible)
            root.putAway = false
        // Going with the keyboard (its Close, Escape, the program), it gives it back to the
        // window that had it before, as it tells of its hiding, still on the screen: the X
        // server would hand it to no window of the program. Where the X server has it: the
        // program may hear of the press that gave it the keyboard only after the click on
        // its Close.
        if (!root.visible)
            windowStack.handBack(root)
        // A manager that iconifies a transient's whole family would take the main window
        // along when this one is minimised, and a station has no task bar to bring it
        // back: the window belongs to the group there, which keeps it above the main
        // window all the same and minimises it alone.
        if (root.visible && windowStack.iconifiesFamilies())
            windowStack.belongToGroup(root)
        if (root.restoreWhenShown && root.visible && root.visibility === Window.Minimized)
            root.showNormal()
        // keptAt holds where the window stood shown: a manager that lets it go may move it.
        if (!root.visible)
            return
        if (!root.placed || root.ownPlace) {
            root.placed = true
            root.ownPlace = true
            root.placeOverHost()
        } else {
            // Where the operator left it, or as near as keeps it on the screen: a window
            // manager's own moves count as the operator's, and the screen may have
            // changed since.
            root.placeBack(root.keptAt.x, root.keptAt.y)
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        anchors.margins: root.contentMargins
        active: root.visible || root.keepContent
        sourceComponent: root.content
        // A text in the window that holds the keyboard takes Escape from the shortcut (a
        // message's text the operator clicked into) and leaves it unused: it comes here.
        Keys.onEscapePressed: root.visible = false
    }
}
