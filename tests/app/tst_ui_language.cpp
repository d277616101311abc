// The operator interface in Chinese: the translation file holds a finished translation of
// every text the sources pass through the translator, and every page and window, drawn
// with the compiled-in translation, shows those texts translated and whole, while the
// data-like labels stay as written.
#include "UiWorld.h"

#include "app/QmlShell.h"
#include "auto/AutoProg.h"
#include "core/ActiveObject.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"

#include <QFile>
#include <QQmlListReference>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// One entry of the translation file. An empty type means the translation is finished; any value,
// such as "unfinished", means it is not, and everyTextHasAFinishedTranslation relies on that.
struct Message {
    QString context;
    QString source;
    QString translation;
    QString type;
};

// Walks the XML once, keeping the last name element read as the context of the messages after it.
// An entry is stored when its translation element is met, so the source has to come before it. A
// file that cannot be opened and one with broken XML both give an empty list, which initTestCase
// refuses.
QList<Message> readTs(const QString &path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    // Lives outside the loop because its parts arrive in separate elements, over several passes.
    Message message;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("message"))
            message = Message{context, {}, {}, {}};
        else if (xml.name() == QLatin1String("source"))
            message.source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            // The attributes belong to the start element, so they are read first: readElementText
            // moves the reader on to the end element.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // With its default behaviour readElementText raises an error on a child element, such
            // as the numerusform of a plural entry. That ends the loop and the result is an empty
            // list.
            message.translation = xml.readElementText();
            messages << message;
        }
    }
    // A list cut off by an error is dropped whole, so that half a file cannot pass for a complete
    // one.
    return xml.hasError() ? QList<Message>() : messages;
}

// The %1-style markers of a text, sorted, so two texts compare equal when they use the same
// markers in any order: "%2 of %1" and "%1: %2" both give %1, %2. Repeats are kept, so "%1 %1"
// differs from "%1".
QStringList placeholders(const QString &text)
{
    QStringList found;
    static const QRegularExpression marker(QStringLiteral("%\\d+"));
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

// One character in the range is enough: "吸嘴3" counts as Chinese, "D2" and an empty text do not.
bool hasChinese(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// The items below parent, but what drop-down boxes show: their entries are the names of
// media and roles, data kept as written.
void collect(QQuickItem *parent, QList<QQuickItem *> &items)
{
    // Depth first, each item ahead of its own children; parent itself is not added. Skipping a
    // combo box skips its whole subtree, since the recursion never enters it. The class is matched
    // by name, which needs none of Qt's private headers.
    for (QQuickItem *child : parent->childItems()) {
        if (child->inherits("QQuickComboBox"))
            continue;
        items << child;
        collect(child, items);
    }
}

} // namespace

// Qt Test runs the private slots in the order declared, and all of them share one UiWorld. A
// window, role or payload left changed by one test is what the next one starts from, so the tests
// put such state back, mostly through scope guards.
class TstUiLanguage : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests; if it fails, Qt Test does not run them.
    void initTestCase();
    void everyTextHasAFinishedTranslation();
    void pagesAndWindowsInChinese_data();
    void pagesAndWindowsInChinese();
    void dataLikeLabelsStayAsWritten();
    void partsLeftNamedAsThePageShows();
    void heldPocketNamedAsTheMediaShowIt_data();
    void heldPocketNamedAsTheMediaShowIt();
    void referencePanesWithinThePage_data();
    void referencePanesWithinThePage();
    void cpkCountWithinItsWindow();
    void longPartsLeftMessageWraps();
    void roleBoxesSayWhatTheTabsSay();
    void datesInTheInterfaceLanguage();
    void qtDialogsInChinese();

private:
    // Brings up the page, tab, popup or window named by where. A failed QVERIFY in here returns
    // from show alone, so a caller has to look at QTest::currentTestFailed() before going on.
    void show(const QString &where);
    QStringList faults(QQuickWindow *window, const QStringList &kept) const;
    // The texts of the visible items of the window.
    static QStringList textsOf(QQuickWindow *window);

    // Both translators are members because installTranslator keeps a pointer, not a copy: they
    // must live as long as texts are being looked up.
    QTranslator translator;
    QTranslator qtTranslator;
    // Filled once by initTestCase and only read afterwards.
    QList<Message> messages;
    // English texts that should never be seen in Chinese, and what they became.
    QSet<QString> english;
    // Holds every translation, also those equal to their source, which english leaves out. Such a
    // text is still measured for being cut but is not reported as untranslated.
    QSet<QString> chinese;
    // The file dialogs open in the pictures folder, made when missing: a home of its own.
    QTemporaryDir home;
    // Declared last and so destroyed first, while the translators and the home folder it uses
    // still exist.
    std::unique_ptr<UiWorld> ui;
};

// The order of steps matters: the environment first, then the locale and the translators, and the
// UiWorld only at the end.
void TstUiLanguage::initTestCase()
{
    QVERIFY(home.isValid());
    // Both variables are set because XDG_CONFIG_HOME, where it is present, takes precedence over
    // the .config folder under HOME and would lead back to the real settings.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    messages = readTs(QStringLiteral(HANDLER_TS));
    QVERIFY(!messages.isEmpty());
    for (const Message &m : std::as_const(messages)) {
        // A text translated as itself looks the same in both languages, so finding it on screen
        // proves nothing; it stays out of the set.
        if (m.translation != m.source)
            english << m.source;
        chinese << m.translation;
    }
    // As the program does for lang "zh_CN", before anything is built: its own translation,
    // the locale of its language, and Qt's translation for Qt's own texts.
    QmlShell::chooseLanguage(translator, QStringLiteral("zh_CN"), {});
    // The file read above and the translation compiled into the program are two things; this
    // checks that the second was really loaded.
    QVERIFY(!translator.isEmpty());
    // QLocale objects made without a name take the default locale, so it has to be in place before
    // the interface formats its first date.
    QLocale::setDefault(QmlShell::uiLocale(QStringLiteral("zh_CN"), translator));
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    QmlShell::loadQtTranslator(qtTranslator, translator);
    QVERIFY2(!qtTranslator.isEmpty(), "Qt's Chinese translation is not installed");
    // Qt asks the translator installed last first. The program's own goes in second and so wins
    // over Qt's where both know a text.
    QCoreApplication::installTranslator(&qtTranslator);
    QCoreApplication::installTranslator(&translator);
    // The footer's role boxes take choices.
    qputenv("tovra_quick_io", "input,output,auxiliary,no-good");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // The interface has to have settled: dataLikeLabelsStayAsWritten expects the footer to read
    // "idle [0]".
    QVERIFY(ui->waitFor([] { return objectRegistry.activeObject->activeId() == ActiveObject::ACT_IDLE; }));
}

// Faults are gathered and reported together at the end, so one run lists all the entries to mend.
// The checks are chained by else, so an entry appears once at most, with the first fault found.
void TstUiLanguage::everyTextHasAFinishedTranslation()
{
    QStringList bad;
    // In a source text a single & marks the menu key, and its translation needs one too. A source
    // holding && shows a literal ampersand and is exempt from that check.
    for (const Message &m : std::as_const(messages)) {
        const QString where = m.context + QStringLiteral(": ") + m.source;
        // Trimming makes a translation of blanks alone count as none.
        if (!m.type.isEmpty() || m.translation.trimmed().isEmpty())
            bad << QStringLiteral("not finished: ") + where;
        else if (placeholders(m.source) != placeholders(m.translation))
            bad << QStringLiteral("placeholders differ: ") + where;
        else if (m.source.contains(QLatin1Char('&')) && !m.source.contains(QLatin1String("&&")) &&
                 !m.translation.contains(QLatin1Char('&')))
            bad << QStringLiteral("menu key lost: ") + where;
    }
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));

    // The texts kept as written are not handed to the translator at all.
    const QStringList kept = {"Clearing Done.",
                              "initing",
                              "booting",
                              "probing",
                              "idle",
                              "busy",
                              "setup",
                              "English",
                              "中文 (Chinese)",
                              "Nid(in)",
                              "Nid(out)",
                              "Fail to create lib path",
                              "Fail to open log file",
                              "Error code: %1."};
    // The comparison is with the whole source text: an entry "idle" would fail here, a longer one
    // containing that word would not. The context in the message tells which class passes the text
    // to the translator.
    for (const Message &m : std::as_const(messages))
        QVERIFY2(!kept.contains(m.source), qPrintable(m.context + QStringLiteral(": ") + m.source));
}

// Every visible text of the window that the file translates is shown translated, and no
// translated text is cut short or runs out of its item.
QStringList TstUiLanguage::faults(QQuickWindow *window, const QStringList &kept) const
{
    // Two checks on each item: its text properties against the English sources, then, for text
    // items alone, the drawn width against the item's width. The caller gets a list and decides
    // when to fail.
    QStringList found;
    QList<QQuickItem *> items;
    collect(window->contentItem(), items);
    for (QQuickItem *item : std::as_const(items)) {
        // isVisible is false as soon as any parent is hidden, so the contents of pages and tabs
        // not on show are passed over. An item without width has nothing to compare with.
        if (!item->isVisible() || item->width() <= 0)
            continue;
        // An item without one of these properties yields an invalid QVariant, which turns into an
        // empty string and is skipped.
        for (const char *property : {"text", "title", "placeholderText"}) {
            const QString text = item->property(property).toString();
            if (text.isEmpty())
                continue;
            const QString name = item->objectName().isEmpty()
                                     ? QString::fromLatin1(item->metaObject()->className())
                                     : item->objectName();
            // Only an exact match with a source text counts. A text whose %1 has been filled in no
            // longer equals its source and is not reported here.
            if (english.contains(text) && !kept.contains(text))
                found << QStringLiteral("untranslated %1: %2").arg(name, text);
        }
        // Measured on the text item, where contentWidth and truncated exist. A button's label is a
        // text item inside the button, which is why the report names the parent.
        if (!item->inherits("QQuickText"))
            continue;
        const QString text = item->property("text").toString();
        // Data and texts with filled-in values equal no translation and are not measured.
        if (!chinese.contains(text))
            continue;
        const double contentWidth = item->property("contentWidth").toDouble();
        // truncated covers text shortened with an ellipsis, the width covers text running out. One
        // pixel is allowed for rounding: in an item 80 wide, 80.6 passes and 81.5 is reported.
        if (item->property("truncated").toBool() || contentWidth > item->width() + 1.0)
            found << QStringLiteral("cut %1 (%2 > %3): %4")
                         .arg(item->parentItem() ? item->parentItem()->objectName() : QString())
                         .arg(contentWidth)
                         .arg(item->width())
                         .arg(text);
    }
    return found;
}

// The prefix picks the way: "page:AutoProg" sends "AutoProg" as the page to switch to, "tab:trayM"
// clicks "positioning.tabs.trayM", a name beginning with "popup" is opened, and anything else is
// taken as the objectName of a window.
void TstUiLanguage::show(const QString &where)
{
    if (where.startsWith(QLatin1String("page:"))) {
        // Returns without waiting for the page; the caller polls for the controls it needs.
        emit objectRegistry.activeObject->pageSw(where.mid(5));
        return;
    }
    if (where.startsWith(QLatin1String("tab:"))) {
        // The tabs belong to the positioning page and are clicked without switching to it, so the
        // tab rows stand right after the Positioning row.
        QVERIFY(ui->click(QStringLiteral("positioning.tabs.") + where.mid(4)));
        return;
    }
    if (where.startsWith(QLatin1String("popup"))) {
        QObject *popup = ui->find(where);
        QVERIFY(popup);
        // open is called by name through the meta-object. The opened property turns true only when
        // the opening transition has ended, so nothing is measured halfway through it.
        QMetaObject::invokeMethod(popup, "open");
        QVERIFY(ui->waitFor([&] { return popup->property("opened").toBool(); }));
        return;
    }
    auto *window = qobject_cast<QQuickWindow *>(ui->find(where));
    QVERIFY(window);
    window->setVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // An exposed window may not have its content yet; it is ready once its item property holds an
    // object.
    QVERIFY(ui->waitFor([&] { return window->property("item").value<QObject *>() != nullptr; }));
}

// One row for each place to look at. The row's tag also ends up in the name of its screenshot, so
// tags are kept unique and free of blanks.
void TstUiLanguage::pagesAndWindowsInChinese_data()
{
    QTest::addColumn<QString>("where");
    // Controls that must show Chinese there (by objectName; the window itself by its name).
    QTest::addColumn<QStringList>("names");
    QTest::newRow("Positioning") << "page:Positioning"
                                 << QStringList{"footer.dryrun", "positioning.tabs.refPoint",
                                                "positioning.ref.camTo", "positioning.xy.rear", "mainWindow"};
    // For "trayM" this makes the row "tab:trayM", which expects Chinese on
    // "positioning.tabs.trayM".
    for (const char *tab :
         {"cVision", "devices", "reelIn1", "reelOut", "trayM", "trayNg", "tubeIn", "tubeOut"})
        QTest::newRow(tab) << QStringLiteral("tab:") + QLatin1String(tab)
                           << QStringList{QStringLiteral("positioning.tabs.") + QLatin1String(tab)};
    QTest::newRow("AutoProg") << "page:AutoProg"
                              << QStringList{"autoProg.btnStart",        "autoProg.btnStop",
                                             "autoProg.btnClear",        "autoProg.btnReset",
                                             "autoProg.autoCvForInpick", "mainWindow"};
    QTest::newRow("AutoConv") << "page:AutoConv"
                              << QStringList{"autoConv.btnStart", "autoConv.btnReset", "mainWindow"};
    QTest::newRow("windowIoConf") << "windowIoConf"
                                  << QStringList{"windowIoConf", "ioConf.manual", "ioConf.confirm",
                                                 "ioConf.cancel"};
    QTest::newRow("windowOptions") << "windowOptions"
                                   << QStringList{"windowOptions", "options.tab.0", "options.tab.3",
                                                  "options.stopAtNgFull", "options.confirm"};
    QTest::newRow("windowAdlink") << "windowAdlink"
                                  << QStringList{"windowAdlink", "adlink.tab.1", "adlink.tab.6"};
    QTest::newRow("windowOnTheFly") << "windowOnTheFly"
                                    << QStringList{"windowOnTheFly", "onTheFly.left", "onTheFly.right"};
    QTest::newRow("windowSession") << "windowSession" << QStringList{"windowSession"};
    QTest::newRow("windowJob") << "windowJob"
                               << QStringList{"windowJob", "job.update", "job.updateAndClose", "job.isTotal",
                                              "job.reels.print"};
    QTest::newRow("windowProject") << "windowProject" << QStringList{"windowProject"};
    QTest::newRow("windowSessionReport") << "windowSessionReport" << QStringList{"windowSessionReport"};
    QTest::newRow("windowProjectReport") << "windowProjectReport" << QStringList{"windowProjectReport"};
    QTest::newRow("windowJobReport") << "windowJobReport" << QStringList{"windowJobReport"};
    QTest::newRow("windowParcelsReport")
        << "windowParcelsReport"
        << QStringList{"windowParcelsReport", "parcelsReport.today", "parcelsReport.date"};
    QTest::newRow("windowThreads") << "windowThreads" << QStringList{"windowThreads"};
    QTest::newRow("windowParcels") << "windowParcels" << QStringList{"windowParcels"};
    // This row names controls only, so the window to examine is taken from the first of them.
    QTest::newRow("windowCpk") << "windowCpk" << QStringList{"cpk.single", "cpk.export"};
    QTest::newRow("windowMapping") << "windowMapping"
                                   << QStringList{"windowMapping", "mapping.gen", "mapping.load",
                                                  "mapping.save"};
    QTest::newRow("windowException") << "windowException"
                                     << QStringList{"windowException", "exception.btnClear",
                                                    "exception.btnClose"};
    QTest::newRow("windowAccountsMgr")
        << "windowAccountsMgr" << QStringList{"windowAccountsMgr", "accounts.remove", "accounts.new"};
    QTest::newRow("windowAutoAudit") << "windowAutoAudit"
                                     << QStringList{"windowAutoAudit", "autoAudit.audit", "autoAudit.stop"};
    QTest::newRow("windowAutoTest") << "windowAutoTest"
                                    << QStringList{"windowAutoTest", "autoTest.test", "autoTest.reset"};
    QTest::newRow("windowImageProc") << "windowImageProc"
                                     << QStringList{"windowImageProc", "imageProc.halt",
                                                    "imageProc.singleProc"};
    QTest::newRow("popupAbout") << "popupAbout" << QStringList{"about.turnOff"};
    QTest::newRow("popupLogin") << "popupLogin" << QStringList{"login.login"};
    QTest::newRow("popupSetAdminPassword") << "popupSetAdminPassword" << QStringList{"adminPassword.set"};
}

// First waits for the named controls to show Chinese, then examines every visible text of their
// window, named or not. The page and tab rows therefore go over the main window's other texts
// again each time.
void TstUiLanguage::pagesAndWindowsInChinese()
{
    QFETCH(QString, where);
    QFETCH(QStringList, names);
    show(where);
    // A failed check inside show ended only show; without this the test would go on with a place
    // that never opened.
    if (QTest::currentTestFailed())
        return;
    QStringList bad;
    QQuickWindow *window = nullptr;
    // Content built when shown, delegates and pages made afresh: wait for every control.
    for (const QString &name : std::as_const(names)) {
        QObject *found = nullptr;
        // Windows have a title instead of a text, so the title is the second choice. found is
        // captured by reference: the lambda sees the object of the latest poll, also after the
        // wait has ended.
        const auto shownText = [&] {
            const QString text = found ? found->property("text").toString() : QString();
            return text.isEmpty() && found ? found->property("title").toString() : text;
        };
        const bool there = ui->waitFor(
            [&] {
                // Looked up anew on each poll, because a page or delegate may have been replaced
                // since the last one.
                found = ui->find(name);
                return hasChinese(shownText());
            },
            5000);
        if (!there)
            bad << QStringLiteral("no Chinese in %1: %2")
                       .arg(name, found ? shownText() : QStringLiteral("(absent)"));
        // A window found by its own name always sets window; a control only lends its window while
        // none is known. A control that was not found leaves it as it is, since a cast of null
        // gives null.
        if (auto *quick = qobject_cast<QQuickWindow *>(found))
            window = quick;
        else if (auto *item = qobject_cast<QQuickItem *>(found); item && !window)
            window = item->window();
    }
    QVERIFY(window);
    // Gives the layout time to settle before widths are compared.
    QTest::qWait(200);
    // The parcel window's captions are data, kept as written.
    const QStringList kept = where == QLatin1String("windowParcels")
                                 ? QStringList{"Input", "Device", "Socket", "Output"}
                                 : QStringList();
    bad << faults(window, kept);
    // Taken before the verdict, so a row with faults leaves its picture too.
    ui->screenshots(QStringLiteral("zh-") + QString::fromLatin1(QTest::currentDataTag()));

    // Back to the main window alone for the next row.
    if (where.startsWith(QLatin1String("popup"))) {
        QMetaObject::invokeMethod(ui->find(where), "close");
        QVERIFY(ui->waitFor([&] { return !ui->find(where)->property("visible").toBool(); }));
    } else if (!where.contains(QLatin1Char(':'))) {
        // Page and tab rows carry a colon and live in the main window, which has to stay open;
        // only a separate window is hidden.
        window->setVisible(false);
    }
    // The verdict comes after the tidying up, because a failing QVERIFY returns at once and would
    // leave the window open for the next row.
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TstUiLanguage::dataLikeLabelsStayAsWritten()
{
    emit objectRegistry.activeObject->pageSw(QStringLiteral("Positioning"));
    // An exact match: neither the state's name nor the number in brackets may change with the
    // language.
    QCOMPARE(ui->text(QStringLiteral("footer.activity")), QStringLiteral("idle [0]"));
    QCOMPARE(ui->text(QStringLiteral("main.english")), QStringLiteral("English"));
    // The system's language is a choice, not a language's name: it reads as the interface.
    QCOMPARE(ui->text(QStringLiteral("main.system")), QStringLiteral("跟随系统"));
    // The menus translate, the accelerator kept.
    const QQmlListReference menus(ui->find(QStringLiteral("main.menuBar")), "menus");
    // A list reference that could not be made also counts 0, and the loop below would then pass
    // without checking anything.
    QVERIFY(menus.count() > 0);
    for (qsizetype i = 0; i < menus.count(); ++i) {
        const QString title = menus.at(i)->property("title").toString();
        QVERIFY2(hasChinese(title) && title.contains(QLatin1Char('&')), qPrintable(title));
    }
}

// The note a stop adds for the parts it leaves names the unit and the nozzle as the
// production page shows them in Chinese.
void TstUiLanguage::partsLeftNamedAsThePageShows()
{
    emit objectRegistry.activeObject->pageSw(QStringLiteral("AutoProg"));
    QVERIFY(ui->shown(QStringLiteral("autoProg.nozzle2.name")));
    // The names on the page count from 1 while object names and lists count from 0: device1 reads
    // D2 and nozzle2 reads 吸嘴3. The holders below use the same indexes, 1 and 2.
    QCOMPARE(ui->text(QStringLiteral("autoProg.device1.isUsed")), QStringLiteral("D2"));
    QCOMPARE(ui->text(QStringLiteral("autoProg.nozzle2.name")), QStringLiteral("吸嘴3"));
    Socket *socket = deviceList.at(1)->socketList().at(2);
    Nozzle *nozzle = nozzleList.at(2);
    // One socket and one nozzle are occupied, which makes the 2 in the expected message. The
    // message names the device of the socket, not the socket.
    socket->setPayloadId(7101);
    nozzle->setPayloadId(7102);
    // Emptied first, so that the note becomes row0 of the exception window.
    objectRegistry.xray->clear();
    AutoProg::notePartsLeft();
    // The note is made during the call above, so the parts can go at once; freeing them before the
    // checks keeps a failed one from leaving parts behind for later tests.
    socket->setPayloadId(Holder::Free);
    nozzle->setPayloadId(Holder::Free);
    QVERIFY(ui->shown(QStringLiteral("exception.row0.brief")));
    QCOMPARE(ui->text(QStringLiteral("exception.row0.brief")),
             QStringLiteral("D2, 吸嘴3 中留有 2 颗芯片：“清料”将其取出，“启动”继续生产。"));
    ui->screenshots(QStringLiteral("zh-partsLeft"));
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return !ui->visible(QStringLiteral("windowException")); }));
}

// The production page's button for a held pocket names it as the media show it in
// Chinese, a reel's cells counted from 1.
void TstUiLanguage::heldPocketNamedAsTheMediaShowIt_data()
{
    // The button column is the full expected label. Index 1 of the tray ends in 0:1, index 2 of
    // the reel in 穴位3.
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("button");
    QTest::newRow("tray pocket") << int(Io::IOTRAYM) << 1 << QStringLiteral("释放 料盘M::0:1");
    QTest::newRow("reel pocket") << int(Io::IOREELOUT) << 2 << QStringLiteral("释放 编带出料::穴位3");
}

void TstUiLanguage::heldPocketNamedAsTheMediaShowIt()
{
    QFETCH(int, medium);
    QFETCH(int, index);
    QFETCH(QString, button);
    emit objectRegistry.activeObject->pageSw(QStringLiteral("AutoProg"));
    // The cast gives the two arms of the conditional one common pointer type. Every medium other
    // than IOTRAYM selects the output reel.
    Io *io = medium == Io::IOTRAYM ? static_cast<Io *>(objectRegistry.trayM) : objectRegistry.reelOut;
    Cell *held = io->ioCells().at(index);
    const int before = held->payloadId();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    // A held pocket is recorded in two places, the payload of the cell and the model's list of
    // long tags. Both are set here and both are put back by the guard.
    held->setPayloadId(Holder::Unavailable);
    parcels.setHeldPockets({held->cellLongTag()});
    // Runs on every way out, a failed check included, so the next row starts with no pocket held.
    const auto restore = qScopeGuard([&] {
        held->setPayloadId(before);
        parcels.setHeldPockets({});
    });
    QVERIFY(ui->shown(QStringLiteral("autoProg.btnRelease0")));
    QCOMPARE(ui->text(QStringLiteral("autoProg.btnRelease0")), button);
    // Beside the pocket's buttons the run options stay whole within the window.
    for (const char *control :
         {"autoProg.emptySocketCheck", "autoProg.emptyVisualCheck", "autoProg.btnPartIn0"}) {
        QQuickItem *item = ui->item(QLatin1String(control));
        QVERIFY2(item, control);
        // Scene coordinates start at the window's top left corner, so left and right compare
        // directly with 0 and the window's width.
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(at.left() >= 0 && at.right() <= ui->window->width(),
                 qPrintable(QStringLiteral("%1 at %2..%3 in %4")
                                .arg(QLatin1String(control))
                                .arg(at.left())
                                .arg(at.right())
                                .arg(ui->window->width())));
    }
    // Blanks in the tag become hyphens: "tray pocket" gives zh-heldPocket-tray-pocket.
    ui->screenshots(QStringLiteral("zh-heldPocket-") +
                    QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
}

// At 1920x1080 every button of the reference-point tab lies within the page that shows it: the
// lower ones of the nozzle-offset panes are in reach.
void TstUiLanguage::referencePanesWithinThePage_data()
{
    // The height sets the window's size and names the picture, zh-refPoint-1080; another screen
    // height needs just another row.
    QTest::addColumn<int>("height");
    QTest::newRow("1080") << 1080;
}

void TstUiLanguage::referencePanesWithinThePage()
{
    QFETCH(int, height);
    const QSize size = ui->window->size();
    // The main window is shared with the tests that follow, so its size is restored however this
    // one ends.
    const auto back = qScopeGuard([&] { ui->window->resize(size); });
    ui->window->resize(1920, height);
    emit objectRegistry.activeObject->pageSw(QStringLiteral("Positioning"));
    QVERIFY(ui->click(ui->shown(QStringLiteral("positioning.tabs.refPoint"))));
    QQuickItem *page = ui->shown(QStringLiteral("positioning.page"));
    QVERIFY(page);
    QStringList names;
    // Five buttons of one pane and three of the other, for four nozzles: 32 names, from
    // positioning.nozzle0Off0.toRef to positioning.refNozzle3.autoSave.
    for (int n = 0; n < 4; ++n) {
        for (const char *button : {"toRef", "save", "camToRing", "saveRing", "autoSave"})
            names << QStringLiteral("positioning.nozzle0Off%1.%2").arg(n).arg(QLatin1String(button));
        for (const char *button : {"lowCam", "save", "autoSave"})
            names << QStringLiteral("positioning.refNozzle%1.%2").arg(n).arg(QLatin1String(button));
    }
    QVERIFY(ui->shown(names.last()));
    QTest::qWait(200);
    // The part of the page that is really on screen. Were the page to reach down to 1100 in a
    // window 1080 high, a button ending at 1090 would be inside the page yet be reported.
    const QRectF shown = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()))
                             .intersected(QRectF(QPointF(0, 0), QSizeF(ui->window->size())));
    QStringList out;
    for (const QString &name : std::as_const(names)) {
        QQuickItem *button = ui->item(name);
        // isVisible says nothing about position: an item outside the window is still visible to Qt
        // Quick, hence the comparison of rectangles.
        QVERIFY2(button && button->isVisible(), qPrintable(name));
        const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // contains asks for the whole button; one that is partly outside is listed as well.
        if (!shown.contains(at))
            out << QStringLiteral("%1 at %2,%3 %4x%5 outside %6,%7 %8x%9")
                       .arg(name)
                       .arg(at.x())
                       .arg(at.y())
                       .arg(at.width())
                       .arg(at.height())
                       .arg(shown.x())
                       .arg(shown.y())
                       .arg(shown.width())
                       .arg(shown.height());
    }
    ui->screenshots(QStringLiteral("zh-refPoint-%1").arg(height));
    QVERIFY2(out.isEmpty(), qPrintable(out.join(QLatin1Char('\n'))));
}

// The CPK window's sample count stands clear of the window's left edge, whole.
void TstUiLanguage::cpkCountWithinItsWindow()
{
    show(QStringLiteral("windowCpk"));
    if (QTest::currentTestFailed())
        return;
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowCpk")));
    // Declared once the window is known to exist, and hides it again even when a check below
    // fails.
    const auto hide = qScopeGuard([&] { window->setVisible(false); });
    QQuickItem *count = ui->shown(QStringLiteral("cpk.index"));
    QVERIFY(count);
    const QRectF at = count->mapRectToScene(QRectF(0, 0, count->width(), count->height()));
    // The width of the drawn text, which can exceed the width of the item that holds it; both are
    // compared below.
    const double inked = count->property("contentWidth").toDouble();
    QVERIFY2(at.left() >= 5 && inked <= count->width() && at.right() <= window->width() && at.top() >= 0,
             qPrintable(QStringLiteral("%1,%2 %3x%4, text %5")
                            .arg(at.x())
                            .arg(at.y())
                            .arg(at.width())
                            .arg(at.height())
                            .arg(inked)));
    ui->screenshots(QStringLiteral("zh-cpk-count"));
}

// A long parts-left message, with its detail open, wraps within the exception window:
// nothing to scroll sideways.
void TstUiLanguage::longPartsLeftMessageWraps()
{
    // Occupies every socket and nozzle to get the longest message. Sockets are numbered from 7101
    // and nozzles from 7200 plus their id, so up to 99 sockets the two ranges stay apart.
    int id = 7100;
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            socket->setPayloadId(++id);
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->setPayloadId(7200 + nozzle->nozzleId());
    objectRegistry.xray->clear();
    AutoProg::notePartsLeft();
    // As the note is already written, the holders are freed before any check can end the test.
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            socket->setPayloadId(Holder::Free);
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->setPayloadId(Holder::Free);
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowException")));
    QVERIFY(window);
    // Also empties the list of errors, so that a later test finds its own error at row0.
    const auto hide = qScopeGuard([&] {
        objectRegistry.xray->clear();
        window->setVisible(false);
    });
    QVERIFY(ui->click(ui->shown(QStringLiteral("exception.row0.details"))));
    QVERIFY(ui->shown(QStringLiteral("exception.row0.attached")));
    // Opening the detail changes the row's layout; the widths are read after it has settled.
    QTest::qWait(200);
    QStringList wide;
    for (const char *part : {"brief", "detail", "attached"}) {
        QQuickItem *item = ui->item(QStringLiteral("exception.row0.") + QLatin1String(part));
        QVERIFY2(item, part);
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const double inked = item->property("contentWidth").toDouble();
        // Three ways to be too wide: text wider than its item, an item past the window's right
        // edge, or one starting left of it. One pixel is allowed in each case.
        if (inked > item->width() + 1 || at.right() > window->width() + 1 || at.left() < -1)
            wide << QStringLiteral("%1: %2 wide in %3 at %4..%5 of %6")
                        .arg(QLatin1String(part))
                        .arg(inked)
                        .arg(item->width())
                        .arg(at.left())
                        .arg(at.right())
                        .arg(window->width());
    }
    QObject *list = ui->find(QStringLiteral("exception.list"));
    QVERIFY(list);
    // Content wider than the list itself is what would make it scroll sideways.
    if (list->property("contentWidth").toDouble() > list->property("width").toDouble() + 1)
        wide << QStringLiteral("list: %1 wide in %2")
                    .arg(list->property("contentWidth").toDouble())
                    .arg(list->property("width").toDouble());
    ui->screenshots(QStringLiteral("zh-exception-partsLeft"));
    QVERIFY2(wide.isEmpty(), qPrintable(wide.join(QLatin1Char('\n'))));
    // Longer than the window: the scroll bar stays in sight (not only while it is moved),
    // clear of the detail switch.
    QVERIFY(list->property("contentHeight").toDouble() > list->property("height").toDouble());
    auto *bar = qobject_cast<QQuickItem *>(ui->find(QStringLiteral("exception.scrollBar")));
    QVERIFY(bar);
    // The bar's contentItem is the handle that is drawn. A style can fade it while the bar itself
    // still counts as visible, so its opacity is checked as well.
    auto *handle = bar->property("contentItem").value<QQuickItem *>();
    QVERIFY(handle);
    QVERIFY2(ui->waitFor([&] { return bar->isVisible() && handle->opacity() > 0.5; }, 3000),
             qPrintable(QStringLiteral("opacity %1").arg(handle->opacity())));
    QQuickItem *details = ui->item(QStringLiteral("exception.row0.details"));
    // Both rectangles are mapped to the scene, since the switch and the bar have different
    // parents' coordinates.
    QVERIFY(!details->mapRectToScene(QRectF(0, 0, details->width(), details->height()))
                 .intersects(bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()))));
}

// Items without a text contribute an empty string, which does not matter to callers, as they only
// ask whether a given text is present. Entries of combo boxes are left out by collect.
QStringList TstUiLanguage::textsOf(QQuickWindow *window)
{
    QStringList texts;
    QList<QQuickItem *> items;
    collect(window->contentItem(), items);
    for (QQuickItem *item : std::as_const(items))
        if (item->isVisible())
            texts << item->property("text").toString();
    return texts;
}

// The footer's media roles read as the positioning page's tabs, and a choice made in
// Chinese reaches the options.
void TstUiLanguage::roleBoxesSayWhatTheTabsSay()
{
    emit objectRegistry.activeObject->pageSw(QStringLiteral("Positioning"));
    Option *option = objectRegistry.option;
    option->setIoInput(Io::IOTRAYM);
    option->setIoOutput(Io::IOTRAYA);
    option->setIoNg(Io::IOTRAYNG);
    option->setIoAux(Io::IONONE);
    // Lets updates already queued reach the boxes before they are compared.
    QCoreApplication::processEvents();
    // Each role box with the tab of the same medium and the text both must show. The last row has
    // no tab, as no medium is chosen for it.
    const struct {
        const char *box;
        const char *tab;
        const char *shown;
    } roles[] = {{"footer.input", "positioning.tabs.trayM", "料盘M"},
                 {"footer.output", "positioning.tabs.trayA", "料盘A"},
                 {"footer.ng", "positioning.tabs.trayNg", "不良料盘"},
                 {"footer.aux", nullptr, "无"}};
    for (const auto &role : roles) {
        QObject *box = ui->find(QString::fromLatin1(role.box));
        QVERIFY2(box, role.box);
        QCOMPARE(box->property("displayText").toString(), QString::fromUtf8(role.shown));
        if (role.tab)
            QCOMPARE(ui->text(QString::fromLatin1(role.tab)), QString::fromUtf8(role.shown));
    }
    QVERIFY(ui->choose(QStringLiteral("footer.aux"), QStringLiteral("编带进料")));
    // The choice was made by its Chinese name, so this proves that the shown name leads back to
    // the right medium.
    QVERIFY(ui->waitFor([&] { return option->ioAux() == Io::IOREELIN; }));
    // Work set off by the choice has to be over before the role is changed again.
    QVERIFY(ui->poolIdle());
    option->setIoAux(Io::IONONE);
    QVERIFY(ui->choose(QStringLiteral("footer.input"), QStringLiteral("管装进料")));
    QVERIFY(ui->waitFor([&] { return option->ioInput() == Io::IOTUBEIN; }));
    QVERIFY(ui->poolIdle());
    ui->screenshots(QStringLiteral("zh-roles"));
    // Leaves input and output on tray M and the auxiliary role on none for the tests that follow.
    option->setIoInput(Io::IOTRAYM);
    option->setIoOutput(Io::IOTRAYM);
    QCoreApplication::processEvents();
}

// Dates in the words of the interface's language: the parcels report's day, its calendar
// and months, and the time of an error in the exception window.
void TstUiLanguage::datesInTheInterfaceLanguage()
{
    show(QStringLiteral("windowParcelsReport"));
    if (QTest::currentTestFailed())
        return;
    auto *report = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowParcelsReport")));
    QObject *year = ui->find(QStringLiteral("parcelsReport.year"));
    QObject *month = ui->find(QStringLiteral("parcelsReport.month"));
    QVERIFY(year && month);
    const QStringList months = month->property("model").toStringList();
    QCOMPARE(months.size(), 12);
    QCOMPARE(months.first(), QStringLiteral("1月"));
    QCOMPARE(months.last(), QStringLiteral("12月"));
    year->setProperty("value", 2026);
    // The month list counts from 0, so 11 is December, the month holding the day clicked next.
    month->setProperty("currentIndex", 11);
    QVERIFY(ui->click(ui->shown(QStringLiteral("parcelsReport.day.2026-12-14"))));
    // 14 December 2026 is a Monday, 星期一. A fixed date keeps the expected text the same on whatever
    // day the test runs.
    QVERIFY(ui->waitFor([&] {
        return ui->text(QStringLiteral("parcelsReport.date")) == QStringLiteral("2026年12月14日星期一");
    }));
    // The calendar's week row: Chinese day names, none in English.
    const QStringList texts = textsOf(report);
    QVERIFY2(texts.contains(QStringLiteral("周一")) && texts.contains(QStringLiteral("周日")),
             qPrintable(texts.join(QLatin1Char(','))));
    // Compared with whole item texts, so these words inside a longer text would not count.
    for (const char *english : {"Mon", "Sun", "JAN", "DEC"})
        QVERIFY2(!texts.contains(QLatin1String(english)), english);
    ui->screenshots(QStringLiteral("zh-parcelsReport-dates"));
    report->setVisible(false);

    // An error of a known moment; its detail line says when in Chinese.
    const Ex ex(Exx::EX_GENERIC, QStringLiteral("GENERIC"), QStringLiteral("dated"), {},
                QDateTime(QDate(2026, 12, 14), QTime(22, 49, 5)), QStringLiteral("here"), 1);
    // Handed straight to the error handler, with a moment chosen beforehand; the exception window
    // is expected to open by itself.
    objectRegistry.xray->onErrorFound(ex);
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));
    QVERIFY(ui->click(ui->shown(QStringLiteral("exception.row0.details"))));
    QVERIFY(ui->shown(QStringLiteral("exception.row0.detail")));
    const QString detail = ui->text(QStringLiteral("exception.row0.detail"));
    // Only the end of the line is compared: the code name, then the date and time given above,
    // with seconds in two digits.
    QVERIFY2(detail.endsWith(QStringLiteral("( GENERIC ) 2026年12月14日星期一 22:49:05")),
             qPrintable(detail));
    ui->screenshots(QStringLiteral("zh-exception-detail"));
    objectRegistry.xray->clear();
    qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowException")))->setVisible(false);
}

// The dialogs Qt draws speak Chinese with the program: a message box's buttons, and the
// file dialog's caption and buttons.
void TstUiLanguage::qtDialogsInChinese()
{
    QObject *box = ui->find(QStringLiteral("mdDefault"));
    QVERIFY(box);
    QVERIFY(QMetaObject::invokeMethod(box, "open"));
    QQuickItem *ok = nullptr;
    // The assignment inside the condition keeps the button found; a null pointer means go on
    // waiting.
    QVERIFY(ui->waitFor([&] { return (ok = ui->buttonWithText(QStringLiteral("确定"))); }));
    QVERIFY(ui->buttonWithText(QStringLiteral("取消")));
    // Checked after the Chinese buttons have appeared, so the box is known to be drawn and the
    // absence of OK says something.
    QVERIFY(!ui->buttonWithText(QStringLiteral("OK")));
    ui->screenshots(QStringLiteral("zh-messageBox"));
    QVERIFY(UiWorld::click(ui->buttonWithText(QStringLiteral("取消"))));
    // The box must be gone before the next part, which also looks for a button reading 取消 and
    // could otherwise pick up this one.
    QVERIFY(ui->waitFor([&] { return !box->property("visible").toBool(); }));

    show(QStringLiteral("windowMapping"));
    if (QTest::currentTestFailed())
        return;
    auto *mapping = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowMapping")));
    QObject *dialog = ui->find(QStringLiteral("mapping.saveDialog"));
    QVERIFY(ui->click(QStringLiteral("mapping.save")));
    QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
    QQuickItem *cancel = nullptr;
    QVERIFY(ui->waitFor([&] { return (cancel = ui->buttonWithText(QStringLiteral("取消"))); }));
    QVERIFY(ui->buttonWithText(QStringLiteral("保存")));
    // The file dialog is drawn inside the mapping window, so its texts are among those of that
    // window.
    const QStringList texts = textsOf(mapping);
    for (const char *shown : {"文件名称", "过滤器"})
        QVERIFY2(texts.contains(QString::fromUtf8(shown)), qPrintable(texts.join(QLatin1Char(','))));
    for (const char *english : {"File name", "Filter", "Cancel", "Open", "Save"})
        QVERIFY2(!texts.contains(QLatin1String(english)), english);
    ui->screenshots(QStringLiteral("zh-fileDialog"));
    // Cancelling closes the dialog without choosing a file to save to.
    QVERIFY(UiWorld::click(cancel));
    QVERIFY(ui->waitFor([&] { return !dialog->property("visible").toBool(); }));
    mapping->setVisible(false);
}

// Creates the application object first and the test object after it, then runs the slots. The moc
// file is included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TstUiLanguage)
#include "tst_ui_language.moc"
