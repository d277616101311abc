#include "LocalPath.h"

#include "Ex.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The local path of a "file:" URL or a plain path.
QString pathOf(const QString &pathOrUrl)
{
    return pathOrUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(pathOrUrl).toLocalFile()
                                                                             : pathOrUrl;
}

// The dialog Qt draws glues what is typed into its name field onto its folder with one
// slash, so a typed full path follows the folder and a doubled slash. Only that join is
// undone: a doubled slash further on is part of what was typed, relative or not.
QString typedPathOf(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return QDir::cleanPath(path);
    const QString joint = folder + QLatin1Char('/');
    if (path.startsWith(joint) && path.mid(joint.size()).startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path.mid(joint.size()));
    return QDir::cleanPath(path);
}

} // namespace

QString localPathOf(const QString &pathOrUrl, const QString &folder)
{
    const QString shown = folder.isEmpty() ? QString() : pathOf(folder);
    if (pathOrUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return typedPathOf(QUrl(pathOrUrl).toLocalFile(), shown);
    const qsizetype colon = pathOrUrl.indexOf(QLatin1Char(':'));
    const qsizetype slash = pathOrUrl.indexOf(QLatin1Char('/'));
    // "scheme:..." before any slash, as in "http://host/map.jpeg"; a path keeps a colon
    // only after its first slash.
    if (colon > 0 && (slash < 0 || colon < slash) && !QUrl(pathOrUrl).scheme().isEmpty())
        return QString();
    return typedPathOf(pathOrUrl, shown);
}

QUrl dialogFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::standardLocations(location).value(0);
    if (!folder.isEmpty() && QDir().mkpath(folder))
        return QUrl::fromLocalFile(folder);
    qCWarning(lcX) << "no folder" << folder << "can be made: the dialog opens in the working folder";
    return QUrl::fromLocalFile(QDir::currentPath());
}

QUrl nearestFolder(const QString &path)
{
    QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Up to the root at most: the parent of "/" is "/" again.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    return QUrl::fromLocalFile(QFileInfo(folder).isDir() ? folder : QDir::currentPath());
}
