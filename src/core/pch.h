#pragma once
// Precompiled for the library and every test: the headers nearly all sources use.
#include <QtCore>
#include <QJsonObject>
#include <QJsonDocument>
#include <QAbstractListModel>
