#include "LocalPath.h"

#include "Ex.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString typedPathOf(const QString &path)
{
    const qsizetype glued = path.indexOf(QLatin1String("//"));
    return glued < 0 ? path : QDir::cleanPath(path.mid(glued + 1));
}

} // namespace

QString localPathOf(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return typedPathOf(QUrl(pathOrUrl).toLocalFile());
    const qsizetype colon = pathOrUrl.indexOf(QLatin1Char(':'));
    const qsizetype slash = pathOrUrl.indexOf(QLatin1Char('/'));
    // "scheme:..." before any slash, as in "http://host/map.jpeg"; a path keeps a colon
    // only after its first slash.
    if (colon > 0 && (slash < 0 || colon < slash) && !QUrl(pathOrUrl).scheme().isEmpty())
        return QString();
    return typedPathOf(pathOrUrl);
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
