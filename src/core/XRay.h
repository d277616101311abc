#pragma once

#include "Ex.h"

#include <QAbstractListModel>
#include <QMutex>
#include <exception>
#include <optional>

// The program-wide error sink: every failure caught at a thread or event edge ends
// here, newest first. "Newest" is the order of the reports, whatever thread made them:
// a report from a worker reaches the list only when this thread serves its event, and
// an interface-thread report made meanwhile must still stand above it.
class XRay : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(Ex ex READ ex WRITE setEx NOTIFY exChanged)

public:
    enum Roles { ErrorRole = 257, CodeRole, BriefRole, AttachedRole, TimeRole, FileRole, LineRole };

    explicit XRay(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Ex ex() const;
    void setEx(const Ex &ex);

    Q_INVOKABLE void clear();

signals:
    void exChanged();
    void errorFound(Ex ex);
    void newError(Ex ex);
    void newInfo(QString msg);

public slots:
    void onNewError(Ex ex);
    void onErrorFound(Ex ex);
    void onNewAuditInfo(QString msg);

private:
    void insert(quint64 order, const Ex &ex);

    struct Row {
        quint64 order;
        Ex ex;
    };
    QList<Row> m_list;
    Ex m_ex;
    // Both under m_exMutex: the last record and its place in the report order.
    quint64 m_reported = 0;
    // Reports made before the last clear are not shown when they arrive after it.
    quint64 m_clearedUpTo = 0;
    mutable QMutex m_exMutex;
};

// Turns whatever is being handled in a catch block into a record: an Ex unchanged,
// a standard exception into "Std Error" with {"what": ...}, anything else into
// "Unknown Error". The last two are logged here since nobody logged them when thrown.
Ex exFromCurrentException(const char *function, const char *file, int line);

// Hands the record of the exception being handled to the sink, and returns it.
Ex xrayReportCurrentException(const char *function, const char *file, int line);

// The catching convention: no exception leaves a slot body, pool task or mode start.
#define XRAY_CATCH(...)                                                                                      \
    try {                                                                                                    \
        __VA_ARGS__;                                                                                         \
    } catch (...) {                                                                                          \
        ::xrayReportCurrentException(Q_FUNC_INFO, __FILE__, __LINE__);                                       \
    }

// The deferred form: the record goes to the owner's last-error slot, to be raised
// again on the thread that waits for the work.
#define EX_CATCH_INTO(slot, ...)                                                                             \
    try {                                                                                                    \
        __VA_ARGS__;                                                                                         \
    } catch (...) {                                                                                          \
        (slot) = ::exFromCurrentException(Q_FUNC_INFO, __FILE__, __LINE__);                                  \
    }
