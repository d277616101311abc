#pragma once

#include "records/BoundTableModel.h"

#include <QDate>
#include <QtQml/qqmlregistration.h>

// The parcels whose row was last written on one day (UTC, as the table stamps them),
// in the table's order. Empty until a day is chosen.
class ParcelsReportModel : public BoundTableModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(int dayCount READ dayCount NOTIFY dayCountChanged)

public:
    explicit ParcelsReportModel(QObject *parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate &date);
    // Every parcel of the chosen day, not only the rows read so far; 0 after a failure.
    int dayCount() const { return m_dayCount; }

    // Shows the parcels of date. A date that is not a valid calendar day of the years
    // 1 to 9999 shows none; a failed select goes to the error sink, never to the caller.
    Q_INVOKABLE void setDateUi(const QDate &date);

signals:
    void dateChanged();
    void dayCountChanged();

private:
    void setDayCount(int count);

    QDate m_date = QDate::currentDate();
    int m_dayCount = 0;
};
