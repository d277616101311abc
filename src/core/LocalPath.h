#pragma once

#include <QStandardPaths>
#include <QString>
#include <QUrl>

// The local file a file dialog's answer names. The dialogs answer a "file:" URL, but the
// file dialog drawn by Qt Quick answers the plain path when the operator typed the name;
// both are taken. A path is taken as written (a '#' or '?' in it is part of the name, not
// a fragment or a query), but for one thing: that dialog glues a full path typed into its
// name field onto its folder ("/home/op/Documents//srv/cpk.csv"), so a doubled slash right
// after folder (the folder the dialog showed, a URL or a path) starts the path the
// operator typed. Any other scheme names no local file: empty.
QString localPathOf(const QString &pathOrUrl, const QString &folder = QString());

// The folder a file dialog opens in: the standard one, made when it is missing (a dialog
// on a folder that is not there lists another one and saves nowhere); the working folder
// when it cannot be made.
QUrl dialogFolder(QStandardPaths::StandardLocation location);

// The folder a dialog for choosing path opens in: path when it is a folder, else the
// nearest folder above it that exists; the working folder when there is none.
QUrl nearestFolder(const QString &path);
