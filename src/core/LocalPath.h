#pragma once

#include <QString>
#include <QUrl>

// The local file a file dialog's answer names. The dialogs answer a "file:" URL, but the
// file dialog drawn by Qt Quick answers the plain path when the operator typed the name;
// both are taken. A path is taken as written (a '#' or '?' in it is part of the name, not
// a fragment or a query). Any other scheme names no local file: empty.
inline QString localPathOf(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(pathOrUrl).toLocalFile();
    const qsizetype colon = pathOrUrl.indexOf(QLatin1Char(':'));
    const qsizetype slash = pathOrUrl.indexOf(QLatin1Char('/'));
    // "scheme:..." before any slash, as in "http://host/map.jpeg"; a path keeps a colon
    // only after its first slash.
    if (colon > 0 && (slash < 0 || colon < slash) && !QUrl(pathOrUrl).scheme().isEmpty())
        return QString();
    return pathOrUrl;
}
