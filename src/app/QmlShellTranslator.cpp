#include "QmlShell.h"

#include "core/Ex.h"

#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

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
    for (const QString &candidate : {QStringLiteral(":/i18n/") + name, QStringLiteral("i18n/") + name}) {
        if (!QFileInfo::exists(candidate + QStringLiteral(".qm"))) {
            qCInfo(lcX).noquote() << QStringLiteral("not found: ") + candidate;
            continue;
        }
        if (translator.load(candidate))
            qCInfo(lcX).noquote() << QStringLiteral("Loaded translator: ") + candidate;
        else
            qCWarning(lcX).noquote() << QStringLiteral("Failed to load translator: ") + candidate;
    }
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
