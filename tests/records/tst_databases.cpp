#include "SessionsDb.h"
#include "XLogCapture.h"

#include "core/About.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <algorithm>

namespace {

// SQL wants an expression default in parentheses, but table_info reports it without them, so this
// is the text as read back. The leading blank lets it follow a column's type directly.
const QString now = QStringLiteral(" DEFAULT datetime('now')");

// Every column as "name TYPE[ NOT NULL][ DEFAULT x][ PK]", then the unique constraints,
// the other indexes and the foreign keys of a table.
QStringList describe(const QSqlDatabase &db, const QString &table)
{
    QStringList out;
    QSqlQuery query(db);
    // A row of table_info holds the name in column 1, the type in 2, the NOT NULL flag in 3, the
    // default in 4 and the place in the primary key in 5.
    query.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (query.next()) {
        QString column = query.value(1).toString() + ' ' + query.value(2).toString();
        if (query.value(3).toInt())
            column += QStringLiteral(" NOT NULL");
        // A column without a default gives SQL NULL here, while one with a default gives its
        // source text, quotes included, as in '{}'.
        if (!query.value(4).isNull())
            column += QStringLiteral(" DEFAULT ") + query.value(4).toString();
        // The value is the column's place in the key counted from 1, so 0 means it is not part of
        // it.
        if (query.value(5).toInt())
            column += QStringLiteral(" PK");
        out << column;
    }
    QSqlQuery indexes(db);
    indexes.exec(QStringLiteral("PRAGMA index_list(\"%1\")").arg(table));
    QStringList found;
    while (indexes.next()) {
        const QString origin = indexes.value(3).toString();
        // The key columns already carry PK above, so the index SQLite may make for a primary key
        // would say the same thing twice.
        if (origin == QLatin1String("pk"))
            continue;
        QSqlQuery columns(db);
        columns.exec(QStringLiteral("PRAGMA index_info(\"%1\")").arg(indexes.value(1).toString()));
        QStringList names;
        while (columns.next())
            names << columns.value(2).toString();
        // An index behind a UNIQUE constraint gets a generated name, so only its columns are
        // shown. One made by CREATE INDEX is shown with its name, as in INDEX
        // parcel_pick_at_index(pick_at).
        found << (origin == QLatin1String("u")
                      ? QStringLiteral("UNIQUE(%1)").arg(names.join(','))
                      : QStringLiteral("INDEX %1(%2)").arg(indexes.value(1).toString(), names.join(',')));
    }
    // Sorting frees the expected lists from the order in which SQLite lists the indexes. The
    // columns before them stay in table order, so a moved column still shows as a difference.
    found.sort();
    out << found;
    QSqlQuery keys(db);
    // Column 2 is the parent table, 3 the column here and 4 the parent's column, which gives for
    // example "FK pid -> parcel.parcel_id".
    keys.exec(QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(table));
    while (keys.next())
        out << QStringLiteral("FK %1 -> %2.%3")
                   .arg(keys.value(3).toString(), keys.value(2).toString(), keys.value(4).toString());
    return out;
}

QStringList tables(const QSqlDatabase &db)
{
    QStringList names;
    QSqlQuery query(db);
    // Sorting by rowid gives the order of creation in a new file. Indexes and triggers have other
    // types and stay out, but tables SQLite makes for itself are listed too.
    query.exec(QStringLiteral("select name from sqlite_master where type='table' order by rowid"));
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// What describe must give for job9, project9 and session9 alike. The columns stand in table order
// with the constraint last, because the lists are compared element by element.
QStringList scopeTable()
{
    return {QStringLiteral("name TEXT NOT NULL"),         QStringLiteral("info TEXT DEFAULT '{}'"),
            QStringLiteral("conf TEXT DEFAULT '{}'"),     QStringLiteral("qty INTEGER DEFAULT 0"),
            QStringLiteral("is_total INTEGER DEFAULT 0"), QStringLiteral("counter TEXT DEFAULT '{}'"),
            QStringLiteral("pass INTEGER DEFAULT 0"),     QStringLiteral("fail INTEGER DEFAULT 0"),
            QStringLiteral("used INTEGER DEFAULT 0"),     QStringLiteral("latest_updated_at INTEGER"),
            QStringLiteral("start_at INTEGER"),           QStringLiteral("stop_at INTEGER"),
            QStringLiteral("ts DATETIME") + now,          QStringLiteral("UNIQUE(name)")};
}

// The same for the six counter tables, in which the time in clear is the unique key instead of a
// name.
QStringList counterTable()
{
    return {QStringLiteral("clear DATETIME"),         QStringLiteral("counter TEXT"),
            QStringLiteral("pass INTEGER DEFAULT 0"), QStringLiteral("fail INTEGER DEFAULT 0"),
            QStringLiteral("used INTEGER DEFAULT 0"), QStringLiteral("ts DATETIME") + now,
            QStringLiteral("UNIQUE(clear)")};
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data is not a
// test but fills the table for the slot of the same name, which then runs once for each row.
class TstDatabases : public QObject {
    Q_OBJECT

private slots:
    void sessionsSchema_data();
    void sessionsSchema();
    void usersSchema();
    void sessionsIsWriteAheadLogged();
    void secondStartKeepsRowsAndOldTables();
    void sessionsTakesSmallPages();
    void failingStatementDoesNotStopTheScript();
    void failuresToOpen();
    void olderVersionRefusesRecordsLeftByAKill();
    void guardRefusalSaysWhatIsTrue_data();
    void guardRefusalSaysWhatIsTrue();
};

void TstDatabases::sessionsSchema_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    // Each row pairs a table with the full list describe must return for it, so an added, dropped,
    // retyped or reordered column fails the row named after that table.
    QTest::newRow("property") << "property"
                              << QStringList{"name TEXT", "value TEXT", "ts DATETIME" + now, "UNIQUE(name)"};
    for (const char *table : {"counter_hourly", "counter_shiftly", "counter_daily", "counter_weekly",
                              "counter_monthly", "counter_yearly"})
        QTest::newRow(table) << table << counterTable();
    QTest::newRow("queue")
        << "queue"
        << QStringList{"queue_id INTEGER PK", "embed INTEGER",     "pid INTEGER NOT NULL",      "loc TEXT",
                       "done INTEGER",        "ts DATETIME" + now, "FK pid -> parcel.parcel_id"};
    QTest::newRow("embed")
        << "embed"
        << QStringList{"embed_id INTEGER PK",       "embed INTEGER",   "mark TEXT",   "loc TEXT",
                       "born_at INTEGER",           "mark_at INTEGER", "pid INTEGER", "ts DATETIME" + now,
                       "FK pid -> parcel.parcel_id"};
    QTest::newRow("exception") << "exception"
                               << QStringList{"exception_id INTEGER PK",
                                              "code INTEGER NOT NULL",
                                              "info TEXT",
                                              "db INTEGER",
                                              "de INTEGER",
                                              "file TEXT",
                                              "line INTEGER",
                                              "ts DATETIME" + now};
    QTest::newRow("event") << "event" << QStringList{"event_id INTEGER PK", "event TEXT",       "type TEXT",
                                                     "when INTEGER",        "from TEXT",        "info TEXT",
                                                     "environment TEXT",    "ts DATETIME" + now};
    // The two indexes come before the foreign key because describe appends them in that order. The
    // key points at session9.name, which can serve as a parent because that column is UNIQUE
    // there.
    QTest::newRow("parcel") << "parcel"
                            << QStringList{"parcel_id INTEGER PK",
                                           "code INTEGER DEFAULT -1",
                                           "embed INTEGER",
                                           "mark INTEGER",
                                           "input INTEGER",
                                           "input_cell INTEGER",
                                           "dest_device INTEGER",
                                           "dest_socket INTEGER",
                                           "pick_at INTEGER",
                                           "in_nid INTEGER",
                                           "device INTEGER",
                                           "socket INTEGER",
                                           "start_at INTEGER",
                                           "stop_at INTEGER",
                                           "duration TEXT",
                                           "place_at INTEGER",
                                           "out_nid INTEGER",
                                           "dest_out INTEGER",
                                           "dest_cell INTEGER",
                                           "pin3d INTEGER",
                                           "output INTEGER",
                                           "output_cell INTEGER",
                                           "device_socket_offset TEXT",
                                           "output_cell_offset TEXT",
                                           "session_name TEXT NOT NULL",
                                           "ts DATETIME" + now,
                                           "INDEX parcel_pick_at_index(pick_at)",
                                           "INDEX parcel_place_at_index(place_at)",
                                           "FK session_name -> session9.name"};
    for (const char *table : {"job9", "project9", "session9"})
        QTest::newRow(table) << table << scopeTable();
    QTest::newRow("holders_change") << "holders_change" << QStringList{"seq INTEGER PK", "value TEXT"};
}

void TstDatabases::sessionsSchema()
{
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    SessionsDb sessions;
    QCOMPARE(sessions.outcome, Databases::Opened);
    // This compares the order as well as the names. queue and embed are created before parcel, and
    // parcel before session9, although they refer to them: SQLite does not look for the parent
    // table when it creates a foreign key.
    QCOMPARE(tables(sessions.db()),
             (QStringList{"property", "counter_hourly", "counter_shiftly", "counter_daily", "counter_weekly",
                          "counter_monthly", "counter_yearly", "queue", "embed", "exception", "event",
                          "parcel", "job9", "project9", "session9", "holders_change"}));
    QCOMPARE(describe(sessions.db(), table), expected);
    // Opening creates the tables but puts no rows in them, so a new file starts from zero
    // everywhere.
    QCOMPARE(sessions.column(QStringLiteral("select count(*) from \"%1\"").arg(table)), QStringList{"0"});
}

void TstDatabases::usersSchema()
{
    QTemporaryDir dir;
    QCOMPARE(Databases::open(Databases::users, dir.filePath("users.db"), ":/assets/users.sql"),
             Databases::Opened);
    {
        // The false asks for the connection as it is, without trying to open it if it were closed.
        const QSqlDatabase db = QSqlDatabase::database(Databases::users, false);
        // SQLite adds sqlite_sequence by itself when a table uses AUTOINCREMENT, so it appears in
        // the list although no script statement names it.
        QCOMPARE(tables(db), (QStringList{"Logins", "sqlite_sequence"}));
        QCOMPARE(describe(db, "Logins"),
                 (QStringList{"ID INTEGER PK", "UserName TEXT", "PasswordHash TEXT", "UNIQUE(UserName)"}));
        QSqlQuery query(db);
        // table_info does not tell AUTOINCREMENT from a plain integer key, so the stored CREATE
        // statement is searched for the word.
        QVERIFY(query.exec("select sql from sqlite_master where name='Logins'") && query.next());
        QVERIFY(query.value(0).toString().contains("AUTOINCREMENT"));
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        // The users file keeps SQLite's ordinary rollback journal, unlike the sessions file, which
        // is write-ahead logged.
        QCOMPARE(query.value(0).toString(), "delete");
        // db is const and close is not. A copy shares the same connection, so closing the copy
        // closes db as well.
        QSqlDatabase(db).close();
    }
    // Done after the block, when db and query are gone; Qt warns about removing a connection that
    // is still in use.
    QSqlDatabase::removeDatabase(Databases::users);
}

void TstDatabases::sessionsIsWriteAheadLogged()
{
    SessionsDb sessions;
    QCOMPARE(sessions.column("PRAGMA journal_mode"), QStringList{"wal"});
    // 2 is FULL: with a write-ahead log, SQLite then syncs the log at each commit, so a committed
    // row also outlasts a power cut.
    QCOMPARE(sessions.column("PRAGMA synchronous"), QStringList{"2"});

    // After a truncating checkpoint the database file alone holds the row.
    QVERIFY(QSqlQuery(sessions.db()).exec("insert into job9 (name, pass) values ('J', 7)"));
    // The insert has so far gone to the log, which shows that the checkpoint below has something
    // to move.
    QVERIFY(QFileInfo(sessions.path() + "-wal").size() > 0);
    Databases::checkpoint(Databases::Truncate);
    QCOMPARE(QFileInfo(sessions.path() + "-wal").size(), 0);
    // Only the main file is copied, without its -wal, so the row can be found in the copy only if
    // the checkpoint brought it over.
    const QString copy = sessions.dir.filePath("copy.db");
    QVERIFY(QFile::copy(sessions.path(), copy));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy");
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("select pass from job9 where name='J'") && query.next());
        QCOMPARE(query.value(0).toInt(), 7);
        db.close();
    }
    QSqlDatabase::removeDatabase("copy");
}

void TstDatabases::secondStartKeepsRowsAndOldTables()
{
    SessionsDb sessions;
    QVERIFY(QSqlQuery(sessions.db()).exec("insert into session9 (name, pass) values ('S', 3)"));
    // An old parcel table without most of today's columns stays as it is.
    QVERIFY(QSqlQuery(sessions.db()).exec("drop table parcel"));
    QVERIFY(
        QSqlQuery(sessions.db()).exec("create table parcel (parcel_id INTEGER PRIMARY KEY, code INTEGER)"));
    QVERIFY(QSqlQuery(sessions.db()).exec("insert into parcel values (5, 0)"));
    sessions.close();

    // CREATE TABLE IF NOT EXISTS leaves the old parcel alone, so the indexes on pick_at and
    // place_at find no such columns. Both warnings are required: the test fails if either does not
    // come. The open still has to report Opened.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to execute SQL:.*parcel_pick_at_index"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to execute SQL:.*parcel_place_at_index"));
    QCOMPARE(Databases::open(Databases::sessions, sessions.path(), ":/assets/sessions.sql"),
             Databases::Opened);
    QCOMPARE(sessions.column("select pass from session9 where name='S'"), QStringList{"3"});
    QCOMPARE(sessions.column("select parcel_id || ',' || code from parcel"), QStringList{"5,0"});
    // Neither the missing columns nor the indexes were added, so the old table is exactly as it
    // was made above.
    QCOMPARE(describe(sessions.db(), "parcel"), (QStringList{"parcel_id INTEGER PK", "code INTEGER"}));
    QCOMPARE(sessions.column("select count(*) from sqlite_master where name='session9'"), QStringList{"1"});
}

// A commit writes whole pages; a new file takes small ones, an older file of larger
// pages is rewritten with them keeping every row, unless another connection is reading.
void TstDatabases::sessionsTakesSmallPages()
{
    {
        // The block ends this database before the next SessionsDb is made.
        SessionsDb fresh;
        QCOMPARE(fresh.column("PRAGMA page_size"), QStringList{"1024"});
    }
    SessionsDb sessions;
    QVERIFY(QSqlQuery(sessions.db()).exec("insert into session9 (name, pass) values ('S', 3)"));
    sessions.close();
    // A copy of it to be made with 4 KiB pages and logged, as an older version left it.
    {
        QSqlDatabase source = QSqlDatabase::addDatabase("QSQLITE", "source");
        source.setDatabaseName(sessions.path());
        QVERIFY(source.open());
        // VACUUM INTO writes a fresh, compact copy and leaves the source as it is, so older.db
        // starts with the row S and no log beside it.
        QVERIFY(QSqlQuery(source).exec("VACUUM INTO '" + sessions.dir.filePath("older.db") + "'"));
        source.close();
    }
    QSqlDatabase::removeDatabase("source");
    // The first pass lets the rewrite go through on kept.db. The second keeps a reader on held.db,
    // so the rewrite must be given up and the file used as it is.
    for (const bool heldByAnother : {false, true}) {
        const QString file = sessions.dir.filePath(heldByAnother ? "held.db" : "kept.db");
        // VACUUM INTO refuses a target that already exists and is not empty.
        QFile::remove(file);
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "copy");
            copy.setDatabaseName(sessions.dir.filePath("older.db"));
            QVERIFY(copy.open());
            QSqlQuery query(copy);
            // On an existing file a new page size takes effect only with the VACUUM that follows,
            // and not at all while the file is write-ahead logged. That is why the log is switched
            // on later, on the finished copy.
            QVERIFY(query.exec("PRAGMA page_size=4096"));
            QVERIFY(query.exec("VACUUM"));
            QVERIFY(query.exec("VACUUM INTO '" + file + "'"));
            copy.close();
        }
        QSqlDatabase::removeDatabase("copy");
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(file);
        QVERIFY(other.open());
        QSqlQuery look(other);
        // WAL mode is stored in the file, so it still holds for the connections that open it
        // later. The page size is read back to be sure the case starts from 4096.
        QVERIFY(look.exec("PRAGMA journal_mode=WAL") && look.exec("PRAGMA page_size") && look.next());
        QCOMPARE(look.value(0).toInt(), 4096);
        // Ends the pending read, so that the connection can be closed or begin a transaction of
        // its own.
        look.finish();
        // Another connection in the middle of a read.
        if (heldByAnother)
            QVERIFY(look.exec("BEGIN") && look.exec("select count(*) from session9") && look.next());
        else
            other.close();
        // Created after the setup, so that it records what the open below logs.
        XLogCapture log;
        QCOMPARE(Databases::open(Databases::sessions, file, ":/assets/sessions.sql"), Databases::Opened);
        // Why, in SQLite's words or the program's own, never the driver's.
        const QString said = file + (heldByAnother ? QStringLiteral(": pages of 4096 bytes kept: database is locked")
                                                   : QStringLiteral(": pages of 1024 bytes now"));
        QStringList pages;
        for (const XLogCapture::Record &record : log.records())
            if (record.text.startsWith(file + ":"))
                pages << record.text;
        // Exactly one message about this file may appear, with exactly these words; a second one
        // or a different reason fails and is printed.
        QVERIFY2(pages == QStringList{said}, qPrintable(pages.join('\n')));
        const QSqlDatabase db = QSqlDatabase::database(Databases::sessions, false);
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA page_size") && query.next());
        QCOMPARE(query.value(0).toInt(), heldByAnother ? 4096 : 1024);
        // The page size cannot be changed while the log is on, so this makes sure the file is
        // logged again after the rewrite.
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(query.exec("select pass from session9 where name='S'") && query.next());
        QCOMPARE(query.value(0).toInt(), 3);
        query.finish();
        look.finish();
        QSqlDatabase::database(Databases::sessions, false).close();
        QSqlDatabase::removeDatabase(Databases::sessions);
        other.close();
        // other lives until the end of the loop body, so it is emptied by assignment to let go of
        // the connection before its name is removed. The next pass adds the same name again.
        other = {};
        QSqlDatabase::removeDatabase("other");
    }
}

void TstDatabases::failingStatementDoesNotStopTheScript()
{
    SessionsDb sessions;
    QSqlDatabase db = sessions.db();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to execute SQL:.*no_such_table.*Error:"));
    // Four pieces in a row: a good statement, an empty one, an index on a table that does not
    // exist, and a good one. A count of 2 shows that b was created although the statement before
    // it failed.
    Databases::runScript(db, "CREATE TABLE IF NOT EXISTS a (x);\n  ;\nCREATE INDEX IF NOT EXISTS i ON "
                             "no_such_table (y);\n\n CREATE TABLE IF NOT EXISTS b (y);\n");
    QCOMPARE(sessions.column("select count(*) from sqlite_master where name in ('a', 'b')"),
             QStringList{"2"});
}

void TstDatabases::failuresToOpen()
{
    QTemporaryDir dir;
    // A file in a folder that does not exist cannot be created.
    QCOMPARE(
        Databases::open(Databases::sessions, dir.filePath("missing/sessions.db"), ":/assets/sessions.sql"),
        Databases::NotOpened);
    // Frees the name after the failed open, so that the next attempt starts without a connection
    // left from this one.
    QSqlDatabase::removeDatabase(Databases::sessions);

    QTest::ignoreMessage(QtCriticalMsg, "Failed to open sessions.sql");
    // Here the folder exists and only the script is missing, which must be told apart from a file
    // that cannot be opened.
    QCOMPARE(Databases::open(Databases::sessions, dir.filePath("sessions.db"), ":/assets/nothing.sql"),
             Databases::NoScript);
    QSqlDatabase::database(Databases::sessions, false).close();
    QSqlDatabase::removeDatabase(Databases::sessions);
}

// A program killed or cut off leaves the holders' checkpoint as a whole row and the
// changes since it; a version before this one read the whole row and the first change
// only. On such records an older version's statements (as that version makes them, on a
// connection of its own) find no checkpoint it could take for the picture and may write
// nothing: no trial row of a run's start, no part's row or count, no checkpoint of its
// own and no removal of this one. This version reads it whole and writes on; once it has
// closed (the checkpoint removed), the older version writes as before.
void TstDatabases::olderVersionRefusesRecordsLeftByAKill()
{
    SessionsDb sessions;
    // The guard's triggers fire per row, so the count statement below needs a session S to hit. An
    // update that matches no row would succeed and prove nothing.
    QVERIFY(QSqlQuery(sessions.db()).exec("insert into session9 (name, pass) values ('S', 1)"));
    QVERIFY(HolderCheckpoint::clear().isEmpty());
    const auto picture = [](int part) {
        return QJsonObject{{"nozzles", QJsonArray{part, -2, -2, -2}}, {"at", part}};
    };
    // The first write stores the whole picture and the next three add one change each, so four
    // writes leave three rows in holders_change. Reading must put them together into picture 4.
    for (int part = 1; part <= 4; ++part)
        HolderCheckpoint::write(picture(part));
    QCOMPARE(sessions.column("select count(*) from holders_change"), QStringList{"3"});
    QCOMPARE(HolderCheckpoint::read(), std::optional<QJsonObject>(picture(4)));

    struct Statement {
        const char *what;
        const char *sql;
    };
    // One statement for each kind of write, with the words to print if it is not refused. Together
    // they touch parcel, job9, session9, property and holders_change, by insert, update and
    // delete.
    const Statement older[] = {
        {"a run's trial row", "insert into parcel (session_name) values ('.')"},
        {"a part's row", "insert or replace into parcel (parcel_id, session_name) values (99, 'S')"},
        {"a job's row", "insert or replace into job9 (name, pass) values ('J', 5)"},
        {"a count", "update session9 set pass = pass + 1 where name = 'S'"},
        {"its own checkpoint", "insert or replace into property (name, value) values ('holders', '{}')"},
        {"the close's removal", "delete from property where name = 'holders'"},
        {"the change's removal", "delete from holders_change"},
    };
    // Runs the given work on a separate connection to the same file. The block ends db before its
    // name is removed, so the helper can be called twice.
    const auto asOlder = [&sessions](const std::function<void(QSqlDatabase &)> &use) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
            db.setDatabaseName(sessions.path());
            QVERIFY(db.open());
            use(db);
            db.close();
        }
        QSqlDatabase::removeDatabase("older");
    };
    asOlder([&older](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The row must exist but must not parse as a JSON object, since an object is what the
        // older version would take for a checkpoint.
        QVERIFY(query.exec("select value from property where name = 'holders'") && query.next());
        QVERIFY2(!QJsonDocument::fromJson(query.value(0).toByteArray()).isObject(),
                 qPrintable(query.value(0).toString().left(60)));
        for (const Statement &statement : older) {
            QVERIFY2(!query.exec(QLatin1String(statement.sql)), statement.what);
            // databaseText is SQLite's own part of the error, which holds the guard's words.
            // Checking them makes sure the guard refused the statement and not, say, a misspelt
            // column.
            QVERIFY2(query.lastError().databaseText().contains("start it and close it"),
                     qPrintable(query.lastError().text()));
        }
    });
    // Nothing of the checkpoint went, and this version writes on.
    QCOMPARE(HolderCheckpoint::read(), std::optional<QJsonObject>(picture(4)));
    // The guard must stop other connections only; the program's own, open on the same file all
    // along, still counts as writable.
    QCOMPARE(Databases::writability().state, RunRecords::Writability::Writable);
    HolderCheckpoint::write(picture(5));
    QCOMPARE(HolderCheckpoint::read(), std::optional<QJsonObject>(picture(5)));

    // Closed: the older version finds no checkpoint and writes as ever.
    QVERIFY(HolderCheckpoint::clear().isEmpty());
    asOlder([&older](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The same statements, now without a checkpoint, must all succeed. The trial row's session
        // '.' has no row in session9, which passes because SQLite does not enforce foreign keys
        // unless a connection turns that on.
        for (const Statement &statement : older)
            QVERIFY2(query.exec(QLatin1String(statement.sql)), statement.what);
    });
}

// What a writer that is not this program is told while the checkpoint row stands, be it
// another program (a site's sqlite3 changing a quantity or adding a row while the
// program runs) or an older version of the program: the two cannot be told apart, and
// the words say what is true of both, name the build to start and are in the language
// the program runs in. The words of the build before (or of another language) are
// replaced when this build opens the records.
void TstDatabases::guardRefusalSaysWhatIsTrue_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("before"); // the guard's words before this build opened the records
    QTest::addColumn<QString>("language");
    const QString trial = QStringLiteral("insert into parcel (session_name) values ('.')");
    QTest::newRow("another program: a job's quantity") << "update job9 set qty = qty + 1 where name = 'J'"
                                                       << "this build's"
                                                       << "en";
    // The row has nothing to do with the checkpoint and is refused all the same: the guard covers
    // the whole property table, not just the holders row.
    QTest::newRow("another program: a property row")
        << "insert into property (name, value) values ('note', 'x')"
        << "this build's"
        << "en";
    QTest::newRow("an older version: a run's trial row") << trial << "the build before's"
                                                         << "en";
    QTest::newRow("an older version: its close") << "delete from property where name = 'holders'"
                                                 << "the build before's"
                                                 << "en";
    // The language is the one the program runs in when it opens the records; the refused
    // connection has no say in it.
    QTest::newRow("an older version in the Chinese window") << trial << "this build's"
                                                            << "zh_CN";
}

void TstDatabases::guardRefusalSaysWhatIsTrue()
{
    QFETCH(QString, statement);
    QFETCH(QString, before);
    QFETCH(QString, language);
    // Declared outside the block because the records must outlast the first SessionsDb and be
    // opened again by the second.
    QTemporaryDir folder;
    {
        SessionsDb sessions(folder.path());
        QVERIFY(QSqlQuery(sessions.db()).exec("insert into job9 (name, qty) values ('J', 8)"));
        QVERIFY(HolderCheckpoint::clear().isEmpty());
        // A single write is enough to leave the checkpoint row that the guard looks for, and
        // nothing clears it before the block ends.
        HolderCheckpoint::write(QJsonObject{{"nozzles", QJsonArray{7, -2, -2, -2}}});
        if (before == QLatin1String("the build before's")) {
            // The guard as the build before wrote it: the same triggers, other words.
            QSqlQuery query(sessions.db());
            // Six tables by three kinds of write make 18 triggers, with names such as
            // older_version_guard_job9_update.
            for (const char *table : {"parcel", "job9", "project9", "session9", "property", "holders_change"})
                for (const char *write : {"INSERT", "UPDATE", "DELETE"}) {
                    const QString name = QStringLiteral("older_version_guard_%1_%2")
                                             .arg(QLatin1String(table), QString::fromLatin1(write).toLower());
                    // There is no IF EXISTS, so this also fails if opening the records did not
                    // create a trigger of that name.
                    QVERIFY(query.exec(QStringLiteral("DROP TRIGGER %1").arg(name)));
                    // The trigger refuses a write when two things hold: the writing connection has
                    // cell_size_check off, which is SQLite's default, and the holders value begins
                    // with '['. The setting belongs to a connection and not to the file, so it can
                    // tell one writer from another.
                    QVERIFY2(query.exec(
                                 QStringLiteral(
                                     "CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN (SELECT cell_size_check FROM "
                                     "pragma_cell_size_check) = 0 AND EXISTS (SELECT 1 FROM property WHERE "
                                     "name = 'holders' AND substr(value, 1, 1) = '[') BEGIN SELECT "
                                     "RAISE(ABORT, 'a newer version of the program was stopped on these "
                                     "records and only it reads where it left the parts: start that version "
                                     "and close it before this one'); END")
                                     .arg(name, QLatin1String(write), QLatin1String(table))),
                             qPrintable(query.lastError().text()));
                }
        }
    }
    // Installed before the records are opened below, because the open writes the guard's words
    // into the file in the language of that moment.
    QTranslator translator;
    if (language != QLatin1String("en")) {
        QVERIFY(translator.load(QStringLiteral(":/i18n/tovra_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
    }
    // A failed check returns from the function at once, so the removal is tied to the scope;
    // otherwise later tests could run in the other language.
    const auto untranslated = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
    // This build opens the records, and is killed: the checkpoint row stands.
    SessionsDb sessions(folder.path());
    QCOMPARE(sessions.outcome, Databases::Opened);

    // Kept outside the block, since the text is compared after the connection it came from has
    // been removed.
    QString refusal;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
        db.setDatabaseName(sessions.path());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(!query.exec(statement), qPrintable(statement));
        // Read before finish and close, while the query still holds the error of the refused
        // statement.
        refusal = query.lastError().databaseText();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("outside");
    const QString build = About::buildMark();
    // The English words are compared whole, with this build's mark filled in. In the rows that
    // planted the other wording, this also proves that opening replaced it.
    if (language == QLatin1String("en")) {
        QCOMPARE(refusal,
                 QStringLiteral("halvorin-zn42 build %1 (or a later build) is running on these records, or "
                                "was stopped on them by a kill or a power cut and not closed since; until it "
                                "closes, only it writes them: an older version may misread where it left the "
                                "parts, and another program writing them cannot be told from one. Close it "
                                "(after a kill: start it and close it), then try again.")
                     .arg(build));
    } else {
        // A translation is not compared word for word. It must keep the program's name and the
        // build mark, must not contain the English "running", and must have at least one character
        // from U+4E00 up, where the common Chinese characters begin.
        QVERIFY2(
            refusal.contains(QStringLiteral("halvorin-zn42")) && refusal.contains(build) &&
                !refusal.contains(QStringLiteral("running")) &&
                std::any_of(refusal.cbegin(), refusal.cend(), [](QChar c) { return c.unicode() >= 0x4e00; }),
            qPrintable(refusal));
    }
    // Nothing was written, and the program writes on.
    QCOMPARE(sessions.column("select qty from job9 where name = 'J'"), QStringList{"8"});
    QCOMPARE(sessions.column("select count(*) from property where name = 'note'"), QStringList{"0"});
    QCOMPARE(Databases::writability().state, RunRecords::Writability::Writable);
    // Takes the checkpoint away as a proper close would, and an empty result means that nothing
    // went wrong.
    QVERIFY(HolderCheckpoint::clear().isEmpty());
}

// Creates a QCoreApplication without a window system, which is enough for the SQL driver plugin
// and the translator used here.
QTEST_GUILESS_MAIN(TstDatabases)
#include "tst_databases.moc"
