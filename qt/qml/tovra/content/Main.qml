import QtQuick
import QtQuick.Controls
import QtQuick.Window
import tovra
import "utils.mjs" as Utils

// The operator's main window: menus, tool bar, status bar, one page at a time, and one
// instance of every secondary window and popup. It brings the machine up once it is
// complete and down when it is asked to close; the window itself stays open until the
// machine is closed.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    width: 1920
    height: 1080
    visible: true
    title: versioning(qsTr("Positioning"))

    // A close request while the machine is being closed is ignored; once it is closed,
    // the application's quit may close the window.
    property bool closing: false
    property bool machineClosed: false
    // A close during a run is the operator's to decide (the parts being programmed would
    // be lost); the termination signal has halted the run already and sets this first.
    property bool closeDecided: false
    // The operator chose to stop at the end of the pass: the close follows the run's end.
    property bool closeAfterRun: false
    // How many times a window was raised: the windows' stacking record counts with it.
    property int raises: 0
    // The windows the machine opened while the close question was open or nobody was
    // logged in, and those open when the operator logged out.
    property var held: []
    // Nobody is logged in (only with the accounts on): the log-in form alone takes input.
    // A window over it would hide its fields and act for nobody (the exception window's
    // Close clears the machine's error).
    readonly property bool loginPending: UiUsers.user === null
    // While the close question is open or the log-in is pending, the windows the machine
    // opens wait, and come forward once both are gone.
    readonly property bool holding: closeHost.visible || mainWindow.loginPending

    readonly property int activeId: UiActiveObject.activeId
    readonly property bool idle: activeId >= 0 && activeId < 800
    readonly property bool busy: activeId >= 800
    // A close must wait for the programmer units as well: their jobs go on after a run
    // ends, until the parts in the sockets are programmed and their results recorded.
    readonly property bool working: busy || UiActiveObject.unitJobs > 0
    // A homing started from one of the homing popups or Tools > Probe is under way.
    property bool homing: false
    // After a failed homing the machine stays unhomed: only Tools > Probe is offered.
    readonly property bool probeOnly: activeId === ActiveObject.ACT_PROBE && !homing

    // The pages by the names remote clients switch them with.
    readonly property var pages: ({
        "Positioning": actionPositioning,
        "AutoProg": actionAutoProg,
        "AutoConv": actionAutoConv
    })
    // The windows remote clients may show and hide, by name.
    readonly property var windows: ({
        "windowIoConf": windowIoConf,
        "windowOptions": windowOptions,
        "windowAdlink": windowAdlink,
        "windowOnTheFly": windowOnTheFly,
        "windowSession": windowSession,
        "windowJob": windowJob,
        "windowProject": windowProject,
        "windowSessionReport": windowSessionReport,
        "windowProjectReport": windowProjectReport,
        "windowJobReport": windowJobReport,
        "windowParcelsReport": windowParcelsReport,
        "windowThreads": windowThreads,
        "windowParcels": windowParcels,
        "windowCpk": windowCpk,
        "windowMapping": windowMapping,
        "windowAutoAudit": windowAutoAudit,
        "windowAutoTest": windowAutoTest,
        "windowException": windowException,
        "windowAccountsMgr": windowAccountsMgr
    })
    // What Escape hides: every registered window but the tool windows.
    readonly property var escapable: [windowIoConf, windowOptions, windowAdlink, windowOnTheFly, windowSession,
        windowJob, windowProject, windowSessionReport, windowProjectReport, windowJobReport, windowParcelsReport,
        windowThreads, windowParcels, windowCpk, windowMapping, windowException, windowAccountsMgr]

    // Every secondary window, for their placing off each other.
    readonly property var secondaryWindows: mainWindow.escapable.concat([windowAutoAudit, windowAutoTest,
        windowImageProc, windowNymra])

    // What no window the program places may cover, on the screen: the menu and tool bars
    // (Stop among them), and the run buttons of the page shown (its keepClear items).
    signal keptClearChanged
    function keptClear() {
        let barsBottom = mainWindow.y
        for (const bar of [mainWindow.menuBar, mainWindow.header]) {
            if (bar && bar.visible)
                barsBottom = Math.max(barsBottom, mainWindow.y + bar.mapToItem(null, 0, bar.height).y)
        }
        const rects = [{ "x": mainWindow.x, "y": mainWindow.y, "width": mainWindow.width,
                         "height": barsBottom - mainWindow.y }]
        const page = pageLoader.item
        for (const item of (page && page.keepClear) || []) {
            if (!item || !item.visible)
                continue
            const at = item.mapToItem(null, 0, 0)
            rects.push({ "x": mainWindow.x + at.x, "y": mainWindow.y + at.y, "width": item.width,
                         "height": item.height })
        }
        return rects
    }

    function versioning(page) {
        return "Orvane " + UiAbout.version + " - " + page
    }

    // The operator's choice of a window: shown and brought to the front when it is
    // hidden or covered, hidden only when it is in front already.
    function toggle(window) {
        if (mainWindow.inFront(window))
            window.visible = false
        else
            window.present(true)
    }

    // The windows' own stacking record (see SecondaryWindow): the last raised is on top.
    function nextRaise() {
        mainWindow.raises += 1
        return mainWindow.raises
    }
    // Open, not minimised, and no open window over it. Where the platform tells its
    // stacking (X11), that is what stands in front, the main window included: without a
    // window manager that keeps the windows above it, a click into it covers them. Elsewhere
    // the windows' own record tells it, and the main window is under all of them (they are
    // its transients).
    function inFront(window) {
        if (!window.visible || window.iconified())
            return false
        const others = windowStack.known ? [mainWindow].concat(mainWindow.secondaryWindows)
                                         : mainWindow.secondaryWindows
        // As the operator saw it: a click on the tool bar raises the main window, and some
        // managers its windows with it in an order of their own, until the program has put
        // them back.
        const levels = windowStack.known ? windowStack.settledLevels([window].concat(others)) : []
        const mine = Qt.rect(window.x, window.y, window.width, window.height)
        for (let i = 0; i < others.length; ++i) {
            const other = others[i]
            if (other === window || !other.visible || (other === mainWindow ? other.visibility === Window.Minimized
                                                                             : other.iconified()))
                continue
            const told = levels.length > 0 && levels[0] >= 0 && levels[i + 1] >= 0
            const over = told ? levels[i + 1] > levels[0] : other !== mainWindow && other.raisedAt > window.raisedAt
            if (over && window.overlaps(mine, Qt.rect(other.x, other.y, other.width, other.height)))
                return false
        }
        return true
    }
    WindowStack {
        id: windowStack
    }

    // A window the machine opens (an error, a run's end, a remote client) comes to the
    // front each time without taking the keyboard. While the close question or the log-in
    // form is open it would cover it: it comes forward once they are gone.
    function bringForward(window) {
        if (mainWindow.holding) {
            mainWindow.hold(window)
            return
        }
        window.present(false)
    }
    // False for a window not kept for later: the administrator's shows only while the
    // administrator is logged in, and closes with the log-out.
    function hold(window) {
        if (window === windowAccountsMgr)
            return false
        if (!mainWindow.held.includes(window))
            mainWindow.held.push(window)
        return true
    }
    function releaseHeld() {
        if (mainWindow.holding)
            return
        const windows = mainWindow.held
        mainWindow.held = []
        // The window closes after all: nothing more to show.
        if (mainWindow.closing || mainWindow.closeAfterRun)
            return
        for (const window of windows)
            window.present(false)
    }

    // A log-out puts the open windows away until the next log-in brings them back.
    onLoginPendingChanged: {
        if (!mainWindow.loginPending) {
            Qt.callLater(mainWindow.releaseHeld)
            return
        }
        for (const window of mainWindow.secondaryWindows) {
            if (window.visible && mainWindow.hold(window))
                window.hideForAWhile()
        }
    }

    function switchPage(source, word) {
        pageLoader.source = source
        mainWindow.title = versioning(word)
    }

    function pageSw(page) {
        if (!(page in pages)) {
            console.error(page, "is not in", Object.keys(pages))
            return
        }
        pages[page].trigger()
    }

    function windowSetVisible(name, visible) {
        if (!(name in windows)) {
            console.error(name, "is not in", Object.keys(windows))
            return
        }
        if (visible) {
            mainWindow.bringForward(windows[name])
            return
        }
        windows[name].visible = false
        mainWindow.held = mainWindow.held.filter(window => window !== windows[name])
    }

    // Takes effect at the next start.
    function chooseLanguage(lang) {
        UiConfig.lang = lang
        messageDialogLanguage.open()
    }

    // The machine's manual head actions start from the idle state.
    function headAction(work) {
        UiActiveObject.activeId = ActiveObject.ACT_IDLE
        work()
    }

    // ---- actions ----
    Action {
        id: actionIoConf
        objectName: "actionIoConf"
        text: qsTr("IoConf")
        icon.source: "qrc:/assets/network-wired.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowIoConf)
    }
    Action {
        id: actionOptions
        objectName: "actionOptions"
        text: qsTr("Options")
        icon.source: "qrc:/assets/cog.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.toggle(windowOptions)
    }
    Action {
        id: actionSync
        objectName: "actionSync"
        text: qsTr("Sync")
        icon.source: "qrc:/assets/save.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: UiInitializer.syncUi()
    }
    Action {
        id: quitAction
        objectName: "quitAction"
        text: qsTr("Exit")
        icon.source: "qrc:/assets/sign-out.svg"
        shortcut: StandardKey.Quit
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.close()
    }
    Action {
        id: actionPositioning
        objectName: "actionPositioning"
        text: qsTr("Positioning")
        icon.source: "qrc:/assets/arrows.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.switchPage("Positioning.qml", qsTr("Positioning"))
    }
    Action {
        id: actionAutoProg
        objectName: "actionAutoProg"
        text: qsTr("AutoProg")
        icon.source: "qrc:/assets/starship-freighter.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.switchPage("AutoProg.qml", qsTr("Programming"))
    }
    Action {
        id: actionAutoConv
        objectName: "actionAutoConv"
        text: qsTr("AutoConv")
        icon.source: "qrc:/assets/shapes.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.switchPage("AutoConv.qml", qsTr("Converting"))
    }
    Action {
        id: actionProject
        objectName: "actionProject"
        text: qsTr("Project")
        icon.source: "qrc:/assets/file-certificate.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowProject)
    }
    Action {
        id: actionJob
        objectName: "actionJob"
        text: qsTr("Job")
        icon.source: "qrc:/assets/tasks.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.toggle(windowJob)
    }
    Action {
        id: actionSession
        objectName: "actionSession"
        text: qsTr("Session")
        icon.source: "qrc:/assets/file-code.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowSession)
    }
    Action {
        id: actionConnect
        objectName: "actionConnect"
        text: qsTr("Connect")
        icon.source: "qrc:/assets/link.svg"
        enabled: mainWindow.idle
        onTriggered: UiActiveObject.startAutoReloadUi()
    }
    Action {
        id: actionHome
        objectName: "actionHome"
        text: qsTr("Home")
        icon.source: "qrc:/assets/home.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.headAction(() => UiHead.homeUi())
    }
    Action {
        id: actionMaintenance
        objectName: "actionMaintenance"
        text: qsTr("Maintenance")
        icon.source: "qrc:/assets/wrench.svg"
        enabled: mainWindow.idle
        onTriggered: mainWindow.headAction(() => {
            UiHead.maintenanceUi()
            UiImageVision.snrUi(Snrr.SNR_MAINTENANCE)
        })
    }
    Action {
        id: actionProbe
        objectName: "actionProbe"
        text: qsTr("Probe")
        icon.source: "qrc:/assets/sync.svg"
        onTriggered: mainWindow.headAction(() => {
            popupProbe.open()
            mainWindow.homing = true
            UiHead.safeProbeHomeUi()
        })
    }
    Action {
        id: actionAdlink
        objectName: "actionAdlink"
        text: qsTr("Adlink")
        icon.source: "qrc:/assets/credit-card-front.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowAdlink)
    }
    Action {
        id: actionException
        objectName: "actionException"
        text: qsTr("Exception")
        icon.source: "qrc:/assets/search.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowException)
    }
    Action {
        id: actionOnTheFly
        objectName: "actionOnTheFly"
        text: qsTr("OnTheFly")
        icon.source: "qrc:/assets/ufo-beam.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowOnTheFly)
    }
    Action {
        id: actionParcels
        objectName: "actionParcels"
        text: qsTr("Active Parcels")
        icon.source: "qrc:/assets/list.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowParcels)
    }
    Action {
        id: actionAutoAudit
        objectName: "actionAutoAudit"
        text: qsTr("AutoAudit")
        icon.source: "qrc:/assets/flux-capacitor.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowAutoAudit)
    }
    Action {
        id: actionAutoTest
        objectName: "actionAutoTest"
        text: qsTr("AutoTest")
        icon.source: "qrc:/assets/flux-capacitor.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowAutoTest)
    }
    Action {
        id: actionImageProc
        objectName: "actionImageProc"
        text: qsTr("ImageProc")
        icon.source: "qrc:/assets/flux-capacitor.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowImageProc)
    }
    Action {
        id: actionNymra
        objectName: "actionNymra"
        text: qsTr("Nymra")
        icon.source: "qrc:/assets/flux-capacitor.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowNymra)
    }
    Action {
        id: actionCpk
        objectName: "actionCpk"
        text: qsTr("Cpk")
        icon.source: "qrc:/assets/flux-capacitor.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowCpk)
    }
    Action {
        id: actionMapping
        objectName: "actionMapping"
        text: qsTr("Mapping")
        icon.source: "qrc:/assets/map.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowMapping)
    }
    Action {
        id: actionJobReport
        objectName: "actionJobReport"
        text: qsTr("Job Report")
        icon.source: "qrc:/assets/file-archive.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowJobReport)
    }
    Action {
        id: actionProjectReport
        objectName: "actionProjectReport"
        text: qsTr("Project Report")
        icon.source: "qrc:/assets/file-archive.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowProjectReport)
    }
    Action {
        id: actionSessionReport
        objectName: "actionSessionReport"
        text: qsTr("Session Report")
        icon.source: "qrc:/assets/file-archive.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowSessionReport)
    }
    Action {
        id: actionParcelsReport
        objectName: "actionParcelsReport"
        text: qsTr("Parcels Report")
        icon.source: "qrc:/assets/chart-bar.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowParcelsReport)
    }
    Action {
        id: actionLogout
        objectName: "actionLogout"
        text: qsTr("Logout")
        icon.source: "qrc:/assets/portal-exit.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: UiUsers.user = null
    }
    Action {
        id: actionSetAdminPassword
        objectName: "actionSetAdminPassword"
        text: qsTr("Set Admin Password")
        icon.source: "qrc:/assets/key.svg"
        enabled: !mainWindow.probeOnly && UiUsers.user !== null && UiUsers.user.isAdmin
        onTriggered: popupSetAdminPassword.open()
    }
    Action {
        id: actionAccountsMgr
        objectName: "actionAccountsMgr"
        text: qsTr("Accounts Management")
        icon.source: "qrc:/assets/users.svg"
        enabled: !mainWindow.probeOnly && UiUsers.user !== null && UiUsers.user.isAdmin
        onTriggered: mainWindow.toggle(windowAccountsMgr)
    }
    Action {
        id: actionThreads
        objectName: "actionThreads"
        text: qsTr("Threads")
        icon.source: "qrc:/assets/binoculars.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mainWindow.toggle(windowThreads)
    }
    Action {
        id: actionOpen
        objectName: "actionOpen"
        text: qsTr("Open")
        icon.source: "qrc:/assets/toggle-on.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: UiInitializer.openUi()
    }
    Action {
        id: actionClose
        objectName: "actionClose"
        text: qsTr("Close")
        icon.source: "qrc:/assets/toggle-off.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: UiInitializer.closeUi()
    }
    Action {
        id: actionDefault
        objectName: "actionDefault"
        text: qsTr("Default")
        icon.source: "qrc:/assets/cogs.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: mdDefault.open()
    }
    Action {
        id: actionReset
        objectName: "actionReset"
        text: qsTr("Reset")
        icon.source: "qrc:/assets/vacuum.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: UiInitializer.ioResetUi()
    }
    Action {
        id: actionAbout
        objectName: "actionAbout"
        text: qsTr("About")
        icon.source: "qrc:/assets/question.svg"
        enabled: !mainWindow.probeOnly
        onTriggered: popupAbout.open()
    }
    Action {
        id: actionStop
        objectName: "actionStop"
        text: qsTr("Stop")
        icon.source: "qrc:/assets/stop.svg"
        enabled: mainWindow.busy
        onTriggered: UiActiveObject.stopUi()
    }

    // ---- menus ----
    menuBar: MenuBar {
        id: menuBar
        objectName: "main.menuBar"
        enabled: mainWindow.idle || mainWindow.probeOnly

        // The bar's buttons carry their menu's name.
        delegate: MenuBarItem {
            objectName: menu ? "main." + menu.objectName : ""
        }

        Menu {
            id: menuFile
            objectName: "menuFile"
            title: qsTr("&File")
            MenuItem { objectName: "main.actionIoConf"; action: actionIoConf }
            MenuItem { objectName: "main.actionOptions"; action: actionOptions }
            MenuItem { objectName: "main.actionSync"; action: actionSync }
            MenuSeparator {}
            MenuItem { objectName: "main.quitAction"; action: quitAction }
        }
        Menu {
            id: menuPages
            objectName: "menuPages"
            title: qsTr("&Pages")
            MenuItem { objectName: "main.actionPositioning"; action: actionPositioning }
            MenuItem { objectName: "main.actionAutoProg"; action: actionAutoProg }
            MenuItem { objectName: "main.actionAutoConv"; action: actionAutoConv }
        }
        Menu {
            id: menuTools
            objectName: "menuTools"
            title: qsTr("&Tools")
            MenuItem { objectName: "main.actionProject"; action: actionProject }
            MenuItem { objectName: "main.actionJob"; action: actionJob }
            MenuItem { objectName: "main.actionSession"; action: actionSession }
            MenuSeparator {}
            MenuItem { objectName: "main.actionConnect"; action: actionConnect }
            MenuItem { objectName: "main.actionHome"; action: actionHome }
            MenuItem { objectName: "main.actionMaintenance"; action: actionMaintenance }
            MenuSeparator {}
            MenuItem { objectName: "main.actionProbe"; action: actionProbe }
        }
        Menu {
            id: menuWindows
            objectName: "menuWindows"
            title: qsTr("&Windows")
            MenuItem { objectName: "main.actionAdlink"; action: actionAdlink }
            MenuItem { objectName: "main.actionException"; action: actionException }
            MenuItem { objectName: "main.actionOnTheFly"; action: actionOnTheFly }
            MenuItem { objectName: "main.actionParcels"; action: actionParcels }
            MenuItem { id: itemAutoAudit; objectName: "main.actionAutoAudit"; action: actionAutoAudit }
            MenuItem { id: itemAutoTest; objectName: "main.actionAutoTest"; action: actionAutoTest }
            MenuItem { id: itemImageProc; objectName: "main.actionImageProc"; action: actionImageProc }
            MenuItem { id: itemNymra; objectName: "main.actionNymra"; action: actionNymra }
            MenuItem { id: itemCpk; objectName: "main.actionCpk"; action: actionCpk }
            MenuItem { id: itemMapping; objectName: "main.actionMapping"; action: actionMapping }

        }
        Menu {
            id: menuReports
            objectName: "menuReports"
            title: qsTr("&Reports")
            MenuItem { objectName: "main.actionJobReport"; action: actionJobReport }
            MenuItem { objectName: "main.actionProjectReport"; action: actionProjectReport }
            MenuItem { objectName: "main.actionSessionReport"; action: actionSessionReport }
            MenuItem { objectName: "main.actionParcelsReport"; action: actionParcelsReport }
        }
        Menu {
            id: menuUsers
            objectName: "menuUsers"
            title: qsTr("&Users")
            MenuItem { objectName: "main.actionLogout"; action: actionLogout }
            MenuItem { objectName: "main.actionSetAdminPassword"; action: actionSetAdminPassword }
            MenuItem { objectName: "main.actionAccountsMgr"; action: actionAccountsMgr }
        }
        Menu {
            id: menuLanguages
            objectName: "menuLanguages"
            title: qsTr("&Languages")
            CheckedMenuItem {
                objectName: "main.system"
                text: qsTr("System")
                isOn: UiConfig.lang === "system"
                enabled: !mainWindow.probeOnly
                ButtonGroup.group: languageGroup
                onTriggered: mainWindow.chooseLanguage("system")
            }
            CheckedMenuItem {
                objectName: "main.english"
                text: "English"
                isOn: UiConfig.lang === "en_US"
                enabled: !mainWindow.probeOnly
                ButtonGroup.group: languageGroup
                onTriggered: mainWindow.chooseLanguage("en_US")
            }
            CheckedMenuItem {
                objectName: "main.chinese"
                text: "中文 (Chinese)"
                isOn: UiConfig.lang === "zh_CN"
                enabled: !mainWindow.probeOnly
                ButtonGroup.group: languageGroup
                onTriggered: mainWindow.chooseLanguage("zh_CN")
            }
        }
        Menu {
            id: menuDebug
            objectName: "menuDebug"
            title: qsTr("&Debug")
            CheckedMenuItem {
                objectName: "main.halt"
                text: qsTr("Halt")
                isOn: UiActiveObject.isHalting
                enabled: !mainWindow.probeOnly
                onTriggered: UiActiveObject.isHalting = checked
            }
            MenuItem { objectName: "main.actionThreads"; action: actionThreads }
            MenuItem { objectName: "main.actionOpen"; action: actionOpen }
            MenuItem { objectName: "main.actionClose"; action: actionClose }
            MenuItem { objectName: "main.actionDefault"; action: actionDefault }
            MenuItem { objectName: "main.actionReset"; action: actionReset }
        }
        Menu {
            id: menuHelp
            objectName: "menuHelp"
            title: qsTr("&Help")
            MenuItem { objectName: "main.actionStop"; action: actionStop }
            MenuItem { objectName: "main.actionHelpReset"; action: actionReset }
            MenuItem { objectName: "main.actionHelpDefault"; action: actionDefault }
            MenuSeparator {}
            MenuItem { objectName: "main.actionAbout"; action: actionAbout }
        }

    }

    // The menus drop down in a window of their own: in this one they would lie under the
    // secondary windows, which stand above it.
    MenuHost {
        id: menuHost
        bar: menuBar
    }

    header: MainHeader {
        actions: ({
            actionOptions: actionOptions,
            actionPositioning: actionPositioning,
            actionAutoProg: actionAutoProg,
            actionConnect: actionConnect,
            actionHome: actionHome,
            actionMaintenance: actionMaintenance,
            actionJob: actionJob,
            actionStop: actionStop
        })
    }

    footer: MainFooter {}

    Loader {
        id: pageLoader
        objectName: "main.page"
        anchors.fill: parent
        source: "Positioning.qml"
        onLoaded: mainWindow.keptClearChanged()
    }

    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.WindowShortcut
        // Only while the main window has the keyboard: the platform counts it as active
        // while one of its windows has it, and that window's Escape is its own.
        enabled: windowStack.keyboardWindow === mainWindow
        onActivated: {
            for (const window of mainWindow.escapable)
                window.visible = false
        }
    }

    ButtonGroup {
        id: languageGroup
        exclusive: true
    }


    // ---- secondary windows (created once, hidden) ----
    IoConfWindow { id: windowIoConf; objectName: "windowIoConf" }
    OptionsWindow { id: windowOptions; objectName: "windowOptions" }
    AdlinkUiWindow { id: windowAdlink; objectName: "windowAdlink" }
    OnTheFlyWindow { id: windowOnTheFly; objectName: "windowOnTheFly" }
    SessionWindow { id: windowSession; objectName: "windowSession" }
    JobWindow { id: windowJob; objectName: "windowJob" }
    ProjectWindow { id: windowProject; objectName: "windowProject" }
    SessionReportWindow { id: windowSessionReport; objectName: "windowSessionReport" }
    ProjectReportWindow { id: windowProjectReport; objectName: "windowProjectReport" }
    JobReportWindow { id: windowJobReport; objectName: "windowJobReport" }
    ParcelsReportWindow { id: windowParcelsReport; objectName: "windowParcelsReport" }
    ThreadsWindow { id: windowThreads; objectName: "windowThreads" }
    ParcelsWindow { id: windowParcels; objectName: "windowParcels" }
    CpkWindow { id: windowCpk; objectName: "windowCpk" }
    MappingWindow { id: windowMapping; objectName: "windowMapping" }
    AutoAuditWindow { id: windowAutoAudit; objectName: "windowAutoAudit" }
    AutoTestWindow { id: windowAutoTest; objectName: "windowAutoTest" }
    ExceptionWindow { id: windowException; objectName: "windowException" }
    AccountsMgrWindow { id: windowAccountsMgr; objectName: "windowAccountsMgr" }
    ImageProcWindow { id: windowImageProc; objectName: "windowImageProc" }
    NymraWindow { id: windowNymra; objectName: "windowNymra" }

    // ---- dialogs and popups ----
    // The questions the operator's choices ask stand in a window of their own, in front of
    // every window (see QuestionWindow), each opening with the keyboard on its safe choice
    // (see Question): Space or Return press the button with the keyboard, Escape refuses.
    QuestionWindow {
        id: questionHost
        objectName: "questionHost"
    }
    Question {
        id: mdDefault
        objectName: "mdDefault"
        host: questionHost
        // Cancel: nothing is reset.
        safeChoice: Dialog.Cancel
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: UiInitializer.hardResetUi()
        onAboutToShow: questionHost.present(mdDefault)
        onClosed: questionHost.visible = false
        contentItem: Label {
            objectName: "mdDefault.text"
            text: qsTr("All are going to be reset to defaults.") + "\n\n" + qsTr("Are you sure?")
            wrapMode: Text.Wrap
        }
    }
    Question {
        id: messageDialogLanguage
        objectName: "messageDialogLanguage"
        host: questionHost
        safeChoice: Dialog.Ok
        closePolicy: Popup.CloseOnEscape
        standardButtons: Dialog.Ok
        onAboutToShow: questionHost.present(messageDialogLanguage)
        onClosed: questionHost.visible = false
        contentItem: Label {
            objectName: "messageDialogLanguage.text"
            text: qsTr("You will have to restart the application to let language change to take effect.")
            wrapMode: Text.Wrap
        }
    }
    Dialog {
        id: popupInit
        objectName: "popupInit"
        title: qsTr("Initializing")
        width: 800
        height: 640
        anchors.centerIn: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        Label {
            anchors.centerIn: parent
            text: qsTr("Loading ...")
        }
    }
    Dialog {
        id: popupQuit
        objectName: "popupQuit"
        title: qsTr("Quiting")
        width: 800
        height: 640
        anchors.centerIn: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        Label {
            anchors.centerIn: parent
            text: qsTr("Sync ...")
        }
    }
    Popup {
        id: popupProbe
        objectName: "popupProbe"
        width: 800
        height: 640
        anchors.centerIn: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        Loader {
            id: probeLoader
            anchors.fill: parent
            active: popupProbe.visible
            source: "Probe.qml"
        }
        Connections {
            target: probeLoader.item
            function onDone() {
                popupProbe.close()
                UiImageVision.snrUi(Snrr.SNR_DOCK)
            }
            function onLeave() { popupProbe.close() }
        }
    }
    Popup {
        id: popupProbeInit
        objectName: "popupProbeInit"
        width: 800
        height: 640
        anchors.centerIn: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        Loader {
            id: probeInitLoader
            anchors.fill: parent
            active: popupProbeInit.visible
            source: "ProbeInit.qml"
        }
        Connections {
            target: probeInitLoader.item
            function onDone() {
                popupProbeInit.close()
                UiImageVision.snrUi(Snrr.SNR_DOCK)
            }
            function onLeave() { popupProbeInit.close() }
        }
    }
    PopupAbout {
        id: popupAbout
        objectName: "popupAbout"
        width: 800
        height: 640
        anchors.centerIn: Overlay.overlay
        model: UiAbout.model
        dateTime: UiAbout.date + " " + UiAbout.time
        version: UiAbout.version
        build: UiAbout.build
        product: UiAbout.product
        company: UiAbout.company
        opencv: UiAbout.opencv
    }
    PopupLogin {
        id: popupLogin
        objectName: "popupLogin"
        anchors.centerIn: Overlay.overlay
    }
    // Asked from a menu whatever windows are open: in front of them all, as the questions.
    PopupSetAdminPassword {
        id: popupSetAdminPassword
        objectName: "popupSetAdminPassword"
        parent: questionHost.contentItem
        anchors.centerIn: Overlay.overlay
        onAboutToShow: questionHost.present(popupSetAdminPassword)
        onClosed: questionHost.visible = false
    }

    // ---- the machine's signals ----
    Connections {
        target: UiInitializer
        function onInitBegin() { popupInit.open() }
        function onInitEnd() {
            popupInit.close()
            if (UiConfig.fastForward === 0)
                popupProbeInit.open()
            else
                UiAdlink.fakeProbed()
        }
        function onUninitBegin() { popupQuit.open() }
        function onUninitEnd() {
            popupQuit.close()
            mainWindow.machineClosed = true
            Qt.quit()
        }
    }
    Connections {
        target: UiActiveObject
        function onActiveIdChanged() {
            UiAlarm.showActivity(UiActiveObject.activeId, UiActiveObject.isStopping, UiXRay.ex.error)
        }
        function onPageSw(page) { mainWindow.pageSw(page) }
        function onWindowShow(window) { mainWindow.windowSetVisible(window, true) }
        function onWindowHide(window) { mainWindow.windowSetVisible(window, false) }
    }
    Connections {
        target: UiHead
        function onProbeStarted() { mainWindow.homing = true }
        function onProbeFinished() { mainWindow.homing = false }
    }
    Connections {
        target: UiXRay
        function onErrorFound() {
            // A homing that fails ends with its error.
            if (mainWindow.activeId === ActiveObject.ACT_PROBE)
                mainWindow.homing = false
            mainWindow.bringForward(windowException)
        }
    }
    Connections {
        target: UiSession
        function onSessionEnded() { mainWindow.bringForward(windowSession) }
    }
    Connections {
        target: UiProject
        enabled: mainWindow.activeId >= 0
        function onConfRepChanged() { mainWindow.bringForward(windowProject) }
    }

    onClosing: function (close) {
        close.accepted = mainWindow.machineClosed
        if (mainWindow.machineClosed)
            return
        if (mainWindow.closing)
            return
        if (mainWindow.working && !mainWindow.closeDecided) {
            // While the close waits for the units, its notice stays as it is.
            if (!mainWindow.closeAfterRun)
                mainWindow.ask(closeQuestion)
            return
        }
        mainWindow.closing = true
        closeQuestion.close()
        closeWaiting.close()
        UiActiveObject.haltUi()
        UiInitializer.uninitUi()
    }

    // A question about a run that has ended is closed, and the window stays open; a close
    // that waited for the end goes on. Deferred: the run's end arrives inside the activity
    // change, and the close sequence serves events.
    onWorkingChanged: {
        if (mainWindow.working)
            return
        if (mainWindow.closeAfterRun)
            Qt.callLater(mainWindow.closeDecidedly)
        else
            closeQuestion.close()
    }

    function closeDecidedly() {
        mainWindow.closeDecided = true
        mainWindow.close()
    }

    // Stops the run at the end of its pass and closes once nothing works any more: the
    // units finish the parts in their sockets, so none is lost.
    function stopAndClose() {
        mainWindow.closeAfterRun = true
        if (mainWindow.busy)
            UiActiveObject.stopUi()
        mainWindow.ask(closeWaiting)
        closeQuestion.close()
        if (!mainWindow.working)
            Qt.callLater(mainWindow.closeDecidedly)
    }

    function ask(popup) {
        closeHost.ask(popup)
    }
    function questionGone() {
        if (closeQuestion.visible || closeWaiting.visible)
            return
        closeHost.visible = false
        // Later: a choice that closes the window has begun the close by then.
        Qt.callLater(mainWindow.releaseHeld)
    }

    // The close question and the close's notice stand in a window of their own (see
    // QuestionWindow); windows the machine opens meanwhile wait behind it.
    QuestionWindow {
        id: closeHost
        objectName: "closeHost"
    }

    // No choice of it is safe: the keyboard is on none of its buttons.
    Question {
        id: closeWaiting
        objectName: "closeWaiting"
        host: closeHost
        title: qsTr("Closing after the run")
        contentWidth: 640
        closePolicy: Popup.NoAutoClose
        onClosed: mainWindow.questionGone()
        Label {
            objectName: "closeWaiting.text"
            text: qsTr("Waiting for the run to end and for the programmer units to finish the parts in their sockets (units still programming: %1). The window closes then.").arg(UiActiveObject.unitJobs)
            wrapMode: Text.Wrap
            width: 640
        }
        footer: DialogButtonBox {
            Button {
                objectName: "closeWaiting.halt"
                text: qsTr("Halt and close")
                onClicked: {
                    closeWaiting.close()
                    mainWindow.closeDecidedly()
                }
            }
        }
    }

    // Going on with the run is its safe choice: Space or Return at its opening change nothing.
    Question {
        id: closeQuestion
        objectName: "closeQuestion"
        host: closeHost
        safeChoice: closeGoOn
        title: qsTr("Close during a run")
        contentWidth: 640
        closePolicy: Popup.CloseOnEscape
        onClosed: mainWindow.questionGone()
        Label {
            text: qsTr("A run is active. Stop it at the end of the pass and close, halt it now and close (the parts being programmed are lost), or go on with the run?")
            wrapMode: Text.Wrap
            width: 640
        }
        footer: DialogButtonBox {
            Button {
                objectName: "closeQuestion.stop"
                text: qsTr("Stop and close")
                onClicked: mainWindow.stopAndClose()
            }
            Button {
                objectName: "closeQuestion.halt"
                text: qsTr("Halt and close")
                onClicked: {
                    closeQuestion.close()
                    mainWindow.closeDecidedly()
                }
            }
            Button {
                id: closeGoOn
                objectName: "closeQuestion.cancel"
                text: qsTr("Go on with the run")
                onClicked: closeQuestion.close()
            }
        }
    }

    // Decided once: what the configuration leaves out never comes back. Before the machine
    // comes up, whose start serves events and so draws the window.
    function dropWhatTheConfigurationLeavesOut() {
        if (!UiConfig.isAccountModuleEnabled)
            menuBar.removeMenu(menuUsers)
        if (!UiConfig.isDebugEnabled)
            menuBar.removeMenu(menuDebug)
        const drop = []
        if (!UiConfig.isMapperEnabled)
            drop.push(itemMapping)
        if (!UiConfig.isCpkEnabled)
            drop.push(itemCpk)
        if (!UiConfig.isAutoAuditEnabled)
            drop.push(itemAutoAudit)
        if (!UiConfig.isAutoTestEnabled)
            drop.push(itemAutoTest)
        if (ENV.TOVRA_IMAGE_PROC !== "ON")
            drop.push(itemImageProc)
        if (ENV.TOVRA_NYMRA !== "ON")
            drop.push(itemNymra)
        for (const item of drop)
            menuWindows.removeItem(item)
    }

    Component.onCompleted: {
        console.info("component completed, qt:", UiAbout.qt)
        mainWindow.dropWhatTheConfigurationLeavesOut()
        if (Screen.width === 1920)
            mainWindow.showMaximized()
        UiInitializer.initUi()
    }
}
