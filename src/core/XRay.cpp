/*
 * Gathers failure reports from several threads into one list model. onErrorFound numbers a report,
 * keeps it as the last record and has insert place it on the model's own thread, by number and not
 * by arrival. m_exMutex guards the last record and the counters; m_list has no lock and belongs to
 * the model's thread.
 */
#include "XRay.h"

#include "ObjectRegistry.h"

#include <QThread>

XRay::XRay(QObject *parent) : QAbstractListModel(parent) {}

int XRay::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which is itself a row, has no children.
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant XRay::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_list.size())
        return {};
    const Ex &ex = m_list.at(row).ex;
    switch (role) {
    case ErrorRole:
        return QVariant::fromValue(ex.error());
    case CodeRole:
        return ex.code();
    case BriefRole:
        return ex.brief();
    case AttachedRole:
        return ex.attached();
    case TimeRole:
        return ex.time();
    case FileRole:
        return ex.file();
    case LineRole:
        return int(ex.line());
    default:
        return {};
    }
}

QHash<int, QByteArray> XRay::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles.insert(ErrorRole, "error");
    roles.insert(CodeRole, "code");
    roles.insert(BriefRole, "brief");
    roles.insert(AttachedRole, "attached");
    roles.insert(TimeRole, "time");
    roles.insert(FileRole, "file");
    roles.insert(LineRole, "line");
    return roles;
}

Ex XRay::ex() const
{
    QMutexLocker lock(&m_exMutex);
    return m_ex;
}

void XRay::setEx(const Ex &ex)
{
    {
        QMutexLocker lock(&m_exMutex);
        m_ex = ex;
    }
    // Emitted after the lock is released: a directly connected slot that calls ex() would
    // otherwise deadlock on the same mutex.
    emit exChanged();
}

void XRay::clear()
{
    {
        QMutexLocker lock(&m_exMutex);
        // Marks every number handed out so far. After five reports this is 5, so report 4 still
        // waiting in the event queue is dropped on arrival, while report 6 is shown.
        m_clearedUpTo = m_reported;
    }
    beginResetModel();
    m_list.clear();
    endResetModel();
}

void XRay::insert(quint64 order, const Ex &ex)
{
    {
        QMutexLocker lock(&m_exMutex);
        if (order <= m_clearedUpTo)
            return;
    }
    // Orders fall from top to bottom. With rows 7 and 5 present, order 6 stops at row 1, between
    // them.
    qsizetype row = 0;
    while (row < m_list.size() && m_list.at(row).order > order)
        ++row;
    beginInsertRows(QModelIndex(), int(row), int(row));
    m_list.insert(row, Row{order, ex});
    endInsertRows();
}

// Adds a row without touching the last record. It calls insert directly, so it must run on the
// model's thread.
void XRay::onNewError(Ex ex)
{
    quint64 order = 0;
    {
        QMutexLocker lock(&m_exMutex);
        order = ++m_reported;
    }
    insert(order, ex);
}

void XRay::onErrorFound(Ex ex)
{
    quint64 order = 0;
    {
        QMutexLocker lock(&m_exMutex);
        // Record and number are taken under one lock, so of two simultaneous reports the one
        // numbered higher is left in m_ex.
        m_ex = ex;
        order = ++m_reported;
    }
    emit exChanged();
    // Views expect row changes on the model's thread, so another thread queues the insert with its
    // own copy of the record. The signals below may then go out before the row exists.
    if (QThread::currentThread() == thread())
        insert(order, ex);
    else
        QMetaObject::invokeMethod(
            this, [this, order, ex] { insert(order, ex); }, Qt::QueuedConnection);
    emit newError(ex);
    emit errorFound(ex);
}

void XRay::onNewAuditInfo(QString msg)
{
    emit newInfo(msg);
}

Ex exFromCurrentException(const char *function, const char *file, int line)
{
    try {
        // Rethrows the exception being handled. Outside a catch block there is none, and the
        // program would terminate.
        throw;
    } catch (const Ex &ex) {
        return ex;
    } catch (const std::exception &e) {
        const Ex ex(Exx::EX_GENERIC, Exx::codeName(Exx::EX_GENERIC), QObject::tr("Std Error"),
                    QJsonObject{{QStringLiteral("what"), QString::fromUtf8(e.what())}},
                    QDateTime::currentDateTime(), QString::fromUtf8(function), line);
        QMessageLogger(file, line, function, lcX().categoryName()).critical(lcX) << ex;
        return ex;
    } catch (...) {
        const Ex ex(Exx::EX_GENERIC, Exx::codeName(Exx::EX_GENERIC), QObject::tr("Unknown Error"),
                    QJsonObject(), QDateTime::currentDateTime(), QString::fromUtf8(function), line);
        QMessageLogger(file, line, function, lcX().categoryName()).critical(lcX) << ex;
        return ex;
    }
}

Ex xrayReportCurrentException(const char *function, const char *file, int line)
{
    // Remembered here because the converted record no longer tells whether an Ex was thrown.
    bool isEx = false;
    try {
        throw;
    } catch (const Ex &) {
        isEx = true;
    } catch (...) {
    }
    const Ex ex = exFromCurrentException(function, file, line);
    XRay *xray = objectRegistry.xray;
    // Without a sink, an Ex ends the process through fatal; other exceptions were already logged
    // during conversion and are just returned.
    if (!xray) {
        if (isEx)
            QMessageLogger(file, line, function).fatal("no xray.");
        return ex;
    }
    xray->onErrorFound(ex);
    return ex;
}
