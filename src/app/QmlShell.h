#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class Daemon;
class Initializer;
class QLocale;
class QQmlApplicationEngine;
class QTranslator;

// The user interface's side of start-up: the translator, and the QML engine with
// everything the QML files see of the machine (the singletons, the element and
// report-model types, the image provider "x", the environment as "ENV"), and the loading
// of the main window. main and the interface tests build it with the same code.
class QmlShell : public QObject {
    Q_OBJECT

public:
    // The module the QML files import the machine's singletons from, version 1.0.
    static constexpr char singletonModule[] = "tovra";
    static constexpr char mainWindowFile[] = ":/qt/qml/tovra/content/Main.qml";

    // The main window's file: the one compiled in, or the one a test names in
    // TOVRA_TEST_MAIN_WINDOW.
    static QString mainWindowPath();
    static QUrl urlOf(const QString &path);
    // The file must exist before the engine is made; otherwise the box is shown and
    // false returned (the program ends with -1).
    static bool checkMainWindow(const QString &path);

    // The interface language: lang, or with "system" each of the system's languages in
    // order, loaded into the one translator, which is installed loaded or not.
    static void chooseLanguage(QTranslator &translator, const QString &lang,
                               const QStringList &systemLanguages);
    // Loads ":/i18n/<name>" and then "i18n/<name>" (working folder) when present; a later
    // load replaces an earlier one.
    static void loadTranslator(QTranslator &translator, const QString &name);
    // "zh-CN" -> "zh_CN", in order.
    static QStringList uiLanguageNames(const QStringList &tags);
    // The locale the interface writes dates in (and what Qt draws by itself, the calendar,
    // the file dialog): that of the translation loaded, else of lang, else the system's.
    static QLocale uiLocale(const QString &lang, const QTranslator &translator);
    // Qt's own texts (its dialogs' buttons and captions) in the language of the program's
    // translation: Qt's translation "qt_<locale>" from the platform's translation folder.
    // Nothing is loaded while the program's own translation is empty: its texts are then
    // Qt's, as written.
    static void loadQtTranslator(QTranslator &qtTranslator, const QTranslator &translator);

    // The engine with "ENV" and the two creation handlers; nothing is loaded yet.
    explicit QmlShell(const QUrl &mainUrl, QObject *parent = nullptr);
    ~QmlShell() override;

    // The singletons in their fixed order, the report-model types, the element types and
    // the image provider "x". Once, after the named threads have started.
    void registerAll(Initializer *initializer, Daemon *daemon);
    // Native text rendering, then the main window.
    void load();

    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    QUrl mainUrl() const { return m_mainUrl; }
    // The names registered as singletons, in their order.
    static QStringList singletonNames();

private:
    void onObjectCreated(QObject *object, const QUrl &url);
    void onObjectCreationFailed(const QUrl &url);
    static QString resourceList(const QString &separator);

    const QUrl m_mainUrl;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
