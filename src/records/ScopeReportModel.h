#pragma once

#include "records/BoundTableModel.h"

// The stored counters of one kind of production scope (job9, project9 or session9),
// the most recently updated first, selected at construction.
class ScopeReportModel : public BoundTableModel {
    Q_OBJECT

public:
    ScopeReportModel(const QString &table, QObject *parent);

protected:
    QString scopeName() const { return m_name; }
    // Narrows the rows to the scope called name and selects again; false, selecting
    // nothing, when that name is already the one shown.
    bool selectName(const QString &name);

private:
    QString m_name;
};
