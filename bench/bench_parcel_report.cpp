// The parcel report over a large table: 5 * 10^5 parcels in a real sessions.db, every
// fifth of them (10^5) on the chosen day. Prints the time to choose the day, to the
// first rows, to the day's count behind "Qty" and to read page by page to the last row,
// each the median of five runs, with the bound a window can take before it feels stuck.

#include "SessionsDb.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "records/ParcelsReportModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    XRay xray;
    objectRegistry.xray = &xray;
    SessionsDb db;
    if (db.outcome != Databases::Opened) {
        std::fprintf(stderr, "sessions.db did not open\n");
        return 1;
    }
    if (!QSqlQuery(db.db()).exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000) "
            "INSERT INTO parcel (parcel_id, session_name, code, device, socket, ts) SELECT i, 'S', 0, i % 8, "
            "i % 4, "
            "CASE WHEN i % 5 = 0 THEN '2026-03-02 10:00:00' ELSE '2026-03-01 10:00:00' END FROM n"))) {
        std::fprintf(stderr, "rows not written\n");
        return 1;
    }

    std::vector<double> opening, first, count, last;
    int rows = 0;
    int qty = 0;
    for (int run = 0; run < 5; ++run) {
        ParcelsReportModel report;
        QElapsedTimer timer;
        timer.start();
        report.setDateUi(QDate(2026, 3, 2));
        opening.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        report.select();
        first.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        qty = int(report.countRows());
        count.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        while (report.canFetchMore())
            report.fetchMore();
        last.push_back(timer.nsecsElapsed() / 1e6);
        rows = report.rowCount();
    }
    std::printf("parcel report, 100000 of 500000 rows on the day (median of 5)\n");
    std::printf("  day chosen      %8.1f ms (first rows, count, one more page; bound 1000 ms)\n",
                median(opening));
    std::printf("  first rows      %8.1f ms (bound 500 ms)\n", median(first));
    std::printf("  day count (Qty) %8.1f ms -> %d (bound 500 ms)\n", median(count), qty);
    std::printf("  to the last row %8.1f ms -> %d rows\n", median(last), rows);
    return rows == 100000 && qty == 100000 ? 0 : 1;
}
