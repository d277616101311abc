#include "QmlShell.h"

#include "core/Ex.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Texts of Qt's own dialogs that Qt's translation of this version lacks (the file dialog's
// captions drawn by Qt Quick); the program's translation holds them under the context
// Qt looks them up in, so the dialogs speak one language.
[[maybe_unused]] const char *const qtDialogTexts[] = {
    QT_TRANSLATE_NOOP("FileDialog", "File name"),
    QT_TRANSLATE_NOOP("FileDialog", "Filter"),
    QT_TRANSLATE_NOOP("MessageDialog", "Show Details..."),
    QT_TRANSLATE_NOOP("MessageDialog", "Hide Details..."),
};

// Loads candidate.qm into the translator if the file is there, saying which it was.
void loadIfPresent(QTranslator &translator, const QString &candidate)
{
    if (!QFileInfo::exists(candidate + QStringLiteral(".qm"))) {
        qCInfo(lcX).noquote() << QStringLiteral("not found: ") + candidate;
        return;
    }
    if (translator.load(candidate))
        qCInfo(lcX).noquote() << QStringLiteral("Loaded translator: ") + candidate;
    else
        qCWarning(lcX).noquote() << QStringLiteral("Failed to load translator: ") + candidate;
}

} // namespace

QStringList QmlShell::uiLanguageNames(const QStringList &tags)
{
    QStringList names;
    names.reserve(tags.size());
    for (const QString &tag : tags)
        names << QLocale(tag).name();
    return names;
}

void QmlShell::loadTranslator(QTranslator &translator, const QString &name)
{
    for (const QString &candidate : {QStringLiteral(":/i18n/") + name, QStringLiteral("i18n/") + name})
        loadIfPresent(translator, candidate);
}

void QmlShell::chooseLanguage(QTranslator &translator, const QString &lang,
                              const QStringList &systemLanguages)
{
    if (lang != QLatin1String("system")) {
        loadTranslator(translator, QStringLiteral("tovra_") + lang);
        return;
    }
    qCInfo(lcX) << "system languages" << systemLanguages;
    QStringList names = uiLanguageNames(systemLanguages);
    names.removeDuplicates();
    for (const QString &name : std::as_const(names))
        loadTranslator(translator, QStringLiteral("tovra_") + name);
}

QLocale QmlShell::uiLocale(const QString &lang, const QTranslator &translator)
{
    if (!translator.isEmpty() && !translator.language().isEmpty())
        return QLocale(translator.language());
    return lang == QLatin1String("system") ? QLocale::system() : QLocale(lang);
}

void QmlShell::loadQtTranslator(QTranslator &qtTranslator, const QTranslator &translator)
{
    if (translator.isEmpty() || translator.language().isEmpty())
        return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    loadIfPresent(qtTranslator, QDir(folder).filePath(QStringLiteral("qt_") + translator.language()));
}
