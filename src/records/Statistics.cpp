/*
 * Holds one scope's counters in memory and mirrors them to the row of that name in the table given
 * at construction. A configuration goes from newConfig through the owner's thread into applyConf,
 * which stores the old scope, reads the new one's row, swaps the fields and stores again, going
 * back if that fails. During a session a one-second timer raises the seconds while parts raise the
 * counts, and the end of the session writes the row. Two locks order this: m_rowLock spans whole
 * sequences with the database, m_lock a single access to the fields, and where both are needed
 * m_rowLock comes first.
 */
#include "records/Statistics.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/PushChannel.h"
#include "core/XRay.h"
#include "records/Databases.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Callers widen to qint64 before they add or multiply, because an int sum would already have
// overflowed before it got here. For example 3000000000 comes back as 2147483647.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A null column, broken JSON or a JSON array all give an empty object here, so such a column does
// not make reading the row fail.
QJsonObject parseObject(const QVariant &column)
{
    return QJsonDocument::fromJson(column.toByteArray()).object();
}

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Rows and JSON hold whole seconds, so a time that has been stored and read back has lost its
// milliseconds.
QDateTime fromSeconds(qint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

QJsonObject connectionInfo(const QSqlDatabase &db)
{
    return {{QStringLiteral("driver"), db.driverName()},
            {QStringLiteral("connection"), Databases::sessions},
            {QStringLiteral("databaseName"), db.databaseName()}};
}

// It never returns, so callers need no return after it. The three texts are filled in by a single
// arg call: a "%1" inside the database's error text is then left as it is and not taken for a
// place marker.
[[noreturn]] void throwQueryFailed(const QSqlDatabase &db, const QSqlQuery &query, const char *what,
                                   const char *file, int line, const char *function)
{
    QJsonObject attached = connectionInfo(db);
    attached.insert(QStringLiteral("query"), query.lastQuery());
    attached.insert(QStringLiteral("errorType"), int(query.lastError().type()));
    attached.insert(QStringLiteral("errorText"), query.lastError().text());
    // The database's own words lead: they are what an operator or a client can act on.
    exThrow(Exx::EX_SQLITE_SESSION,
            QStringLiteral("DB (%1) is not %2 properly: %3")
                .arg(Databases::sessions, QLatin1String(what), query.lastError().text()),
            attached, file, line, function);
}

// A macro so that file, line and function are those of the failing query's caller; a plain call
// would have to pass them by hand.
#define THROW_QUERY_FAILED(db, query, what)                                                                  \
    throwQueryFailed((db), (query), (what), __FILE__, __LINE__, Q_FUNC_INFO)

// Each database operation asks for the connection anew and the object keeps none: Qt allows a
// connection to be used only on the thread that opened it, and rows may be written from the run's
// thread as well as from the owner's.
QSqlDatabase openSessions()
{
    QSqlDatabase db = Databases::sessionsHere();
    if (!db.isOpen())
        EX_THROW(Exx::EX_SQLITE_SESSION,
                 QCoreApplication::translate("Records", "DB (%1) is not open.").arg(Databases::sessions),
                 connectionInfo(db));
    return db;
}

} // namespace

Statistics::Statistics(const QString &table, QObject *parent) : QObject(parent), m_table(table)
{
    m_f.startAt = QDateTime::currentDateTime();
    m_f.stopAt = m_f.startAt;
    m_f.latestUpdateAt = m_f.startAt;
    // With a blocking queued connection the emitter waits until the slot has run on the owner's
    // thread. Emitted on that thread itself it would deadlock, which is why sessionBegin and
    // sessionEnd call the slot directly there.
    connect(this, &Statistics::sessionBegun, this, &Statistics::startSessionTimer,
            Qt::BlockingQueuedConnection);
    connect(this, &Statistics::sessionEnded, this, &Statistics::stopSessionTimerAndStore,
            Qt::BlockingQueuedConnection);
    connect(this, &Statistics::newConf, this, &Statistics::onNewConf, Qt::BlockingQueuedConnection);
    // One replace that changes the name, the quantity and the configuration text emits
    // snapshotChanged three times, so a listener has to cope with repeats.
    for (void (Statistics::*changed)() :
         {&Statistics::nameChanged, &Statistics::qtyChanged, &Statistics::confRepChanged})
        connect(this, changed, this, &Statistics::snapshotChanged);
}

// Compares and writes under one lock and tells the caller whether to emit. The emit waits until
// the lock is gone because m_lock is not recursive: a directly connected slot that calls a getter
// would otherwise block for good.
template <typename T> bool Statistics::assign(T &field, const T &value)
{
    QMutexLocker lock(&m_lock);
    if (field == value)
        return false;
    field = value;
    return true;
}

// The returned value is copied before the locker is destroyed, so even a string or a map is taken
// whole while another thread writes.
#define STATISTICS_READ(type, name, field)                                                                   \
    type Statistics::name() const                                                                            \
    {                                                                                                        \
        QMutexLocker lock(&m_lock);                                                                          \
        return field;                                                                                        \
    }
STATISTICS_READ(int, pass, m_f.pass)
STATISTICS_READ(int, fail, m_f.fail)
STATISTICS_READ(int, used, m_f.used)
STATISTICS_READ(int, uphMinUsed, m_uphMinUsed)
STATISTICS_READ(int, uphMinPass, m_uphMinPass)
STATISTICS_READ(int, qty, m_f.qty)
STATISTICS_READ(bool, isTotal, m_f.isTotal)
STATISTICS_READ(QDateTime, startAt, m_f.startAt)
STATISTICS_READ(QDateTime, stopAt, m_f.stopAt)
STATISTICS_READ(QDateTime, latestUpdateAt, m_f.latestUpdateAt)
STATISTICS_READ(qint32, rowid, m_f.rowid)
STATISTICS_READ(QString, name, m_f.name)
STATISTICS_READ(QString, confRep, m_f.confRep)
STATISTICS_READ(QJsonObject, counter, m_f.counter)
STATISTICS_READ(QJsonObject, info, m_f.info)
STATISTICS_READ(QVariantMap, conf, m_f.conf)
#undef STATISTICS_READ

#define STATISTICS_WRITE(type, setter, field, ...)                                                           \
    void Statistics::setter(type value)                                                                      \
    {                                                                                                        \
        if (assign(field, value)) {                                                                          \
            __VA_ARGS__;                                                                                     \
        }                                                                                                    \
    }
STATISTICS_WRITE(int, setPass, m_f.pass, emit passChanged(); emit uphChanged(); emit ratioChanged())
STATISTICS_WRITE(int, setFail, m_f.fail, emit failChanged(); emit uphChanged(); emit ratioChanged())
STATISTICS_WRITE(int, setUsed, m_f.used, emit usedChanged(); emit uphChanged())
STATISTICS_WRITE(int, setUphMinUsed, m_uphMinUsed, emit uphMinUsedChanged())
STATISTICS_WRITE(int, setUphMinPass, m_uphMinPass, emit uphMinPassChanged())
STATISTICS_WRITE(int, setQty, m_f.qty, emit qtyChanged())
STATISTICS_WRITE(bool, setIsTotal, m_f.isTotal, emit isTotalChanged())
STATISTICS_WRITE(const QDateTime &, setStartAt, m_f.startAt, emit startAtChanged())
STATISTICS_WRITE(const QDateTime &, setStopAt, m_f.stopAt, emit stopAtChanged())
STATISTICS_WRITE(const QDateTime &, setLatestUpdateAt, m_f.latestUpdateAt, emit latestUpdateAtChanged())
STATISTICS_WRITE(qint32, setRowid, m_f.rowid, emit rowidChanged())
STATISTICS_WRITE(const QString &, setName, m_f.name, emit nameChanged())
STATISTICS_WRITE(const QString &, setConfRep, m_f.confRep, emit confRepChanged())
#undef STATISTICS_WRITE

Statistics::Fields Statistics::fields() const
{
    QMutexLocker lock(&m_lock);
    return m_f;
}

// All fields are swapped before the first signal, so a slot on any of them already reads the
// complete new scope. Callers hold m_rowLock from their fields() call up to here; otherwise a
// count raised in between would be overwritten by the older value in next. The counter, info and
// conf have no change signal.
void Statistics::replace(const Fields &next)
{
    Fields before;
    {
        QMutexLocker lock(&m_lock);
        before = std::exchange(m_f, next);
    }
    const bool passMoved = before.pass != next.pass;
    const bool failMoved = before.fail != next.fail;
    const bool usedMoved = before.used != next.used;
    if (passMoved)
        emit passChanged();
    if (failMoved)
        emit failChanged();
    if (usedMoved)
        emit usedChanged();
    if (passMoved || failMoved || usedMoved)
        emit uphChanged();
    if (before.qty != next.qty)
        emit qtyChanged();
    if (before.isTotal != next.isTotal)
        emit isTotalChanged();
    if (before.startAt != next.startAt)
        emit startAtChanged();
    if (before.stopAt != next.stopAt)
        emit stopAtChanged();
    if (before.latestUpdateAt != next.latestUpdateAt)
        emit latestUpdateAtChanged();
    if (before.rowid != next.rowid)
        emit rowidChanged();
    if (before.name != next.name)
        emit nameChanged();
    if (before.confRep != next.confRep)
        emit confRepChanged();
    if (passMoved || failMoved)
        emit ratioChanged();
}

// What is not copied falls back to the defaults of Fields: counts, seconds and quantity to 0, the
// configuration to empty. The two minimums for uph() are not part of Fields and so survive.
Statistics::Fields Statistics::cleared(const Fields &from, bool keepCounter)
{
    Fields next;
    next.name = from.name;
    next.info = from.info;
    if (keepCounter)
        next.counter = from.counter;
    next.startAt = QDateTime::currentDateTime();
    next.stopAt = next.startAt;
    next.latestUpdateAt = next.startAt;
    return next;
}

// A QVariantMap iterates in key order, so equal configurations give equal text. For example name
// J1 and qty 50 give "name = J1" and "qty = 50", each ending in a newline. A nested object or list
// has no string form and shows as empty.
QString Statistics::confRepOf(const QVariantMap &conf)
{
    QString rep;
    for (auto it = conf.cbegin(); it != conf.cend(); ++it)
        rep += QStringLiteral("%1 = %2\n").arg(it.key(), it.value().toString());
    return rep;
}

// At the limit it returns before any signal. storeRow clamps to the same number, so the row and
// the count stay equal there too.
void Statistics::countOne(bool passed)
{
    {
        // Read and raised in one step, and never past the int limit: a wrapped count
        // would go negative and the quantity would never be reached.
        QMutexLocker lock(&m_lock);
        qint32 &field = passed ? m_f.pass : m_f.fail;
        if (field == std::numeric_limits<qint32>::max()) {
            qCWarning(lcX) << m_table << m_f.name << (passed ? "pass" : "fail") << "count at its limit";
            return;
        }
        ++field;
    }
    if (passed)
        emit passChanged();
    else
        emit failChanged();
    emit uphChanged();
    emit ratioChanged();
}

// Passed parts per hour, rounded down: 50 passed in 600 seconds give 50 * 3600 / 600 = 300. With
// the default minimums it stays 0 below 120 seconds or 20 passes. The product needs 64 bits, since
// 600000 passes already give 2160000000.
int Statistics::uph() const
{
    QMutexLocker lock(&m_lock);
    // A configured minimum of 0 seconds must not let an empty scope divide by zero.
    if (m_f.used < m_uphMinUsed || m_f.pass < m_uphMinPass || m_f.used <= 0)
        return 0;
    return clampToInt(qint64(m_f.pass) * 3600 / m_f.used);
}

// A fraction from 0 to 1, not a percentage: 45 passed and 5 failed give 0.9. A scope with nothing
// counted gives 0 instead of dividing by zero.
double Statistics::ratio() const
{
    QMutexLocker lock(&m_lock);
    const qint64 total = qint64(m_f.pass) + m_f.fail;
    return total == 0 ? 0.0 : double(m_f.pass) / double(total);
}

// With qty 100, 60 passed and 10 failed, 30 remain when isTotal is set and 40 when only passed
// parts count.
int Statistics::remaining() const
{
    QMutexLocker lock(&m_lock);
    const qint64 counted = m_f.isTotal ? qint64(m_f.pass) + m_f.fail : qint64(m_f.pass);
    return clampToInt(m_f.qty - counted);
}

// Below 1 rather than equal to 0, because the count can run past the quantity. A quantity of 0 is
// therefore reached before the first part.
bool Statistics::isQtyReached() const
{
    return remaining() < 1;
}

bool Statistics::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void Statistics::checkConfig(const QJsonObject &conf)
{
    if (!conf.contains(QStringLiteral("name")))
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Records", "No name."));
    if (!conf.contains(QStringLiteral("qty")))
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Records", "No qty."));
    if (!conf.contains(QStringLiteral("is_total")))
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Records", "No is_total."));
}

void Statistics::newConfig(const QJsonObject &conf)
{
    checkConfig(conf);
    applyOnOwnerThread(conf);
}

void Statistics::applyOnOwnerThread(const QJsonObject &conf)
{
    // A blocking hop on the owner's own thread would wait for itself.
    if (onOwnerThread()) {
        applyConf(conf);
        return;
    }
    std::optional<Ex> failure;
    // The lambda may hold references to locals because this call blocks until it has run.
    // Exceptions must not travel through Qt's event loop, so the failure is carried back in the
    // optional and raised on the caller's thread.
    QMetaObject::invokeMethod(
        this, [this, &conf, &failure] { EX_CATCH_INTO(failure, applyConf(conf)); },
        Qt::BlockingQueuedConnection);
    if (failure)
        failure->raise();
}

// The slot behind newConf. Its emitter waits like a caller of newConfig but gets no failure back
// through the signal.
void Statistics::onNewConf(QJsonObject conf)
{
    XRAY_CATCH(applyConf(conf));
}

void Statistics::applyConf(const QJsonObject &conf)
{
    // A part being recorded meanwhile waits, and is counted in the scope it was placed
    // under or in the new one, never lost between them.
    QMutexLocker row(&m_rowLock);
    // The key under which the time of acceptance is kept inside the configuration. It is taken out
    // before comparing, as two otherwise equal posts would differ by it.
    const QString stampKey = QStringLiteral("~");
    const QString name = conf.value(QStringLiteral("name")).toString();
    // The scope in use posted again as it stands changes nothing, and writes nothing: a
    // scope shown is a scope stored (one whose store failed is not taken up).
    {
        // The live quantity and counting mode are compared as well as the configurations: if J1
        // was posted with qty 50 and setQty has since made it 60, posting 50 again is not skipped
        // and brings the 50 back.
        const Fields now = fields();
        QJsonObject held = QJsonObject::fromVariantMap(now.conf);
        QJsonObject posted = conf;
        const bool stamped = held.contains(stampKey);
        held.remove(stampKey);
        posted.remove(stampKey);
        if (name == now.name && stamped && held == posted &&
            conf.value(QStringLiteral("qty")).toInt() == now.qty &&
            conf.value(QStringLiteral("is_total")).toBool() == now.isTotal)
            return;
    }
    // Synced before the change is answered, also while a run's start defers the syncs of
    // its own rows: a power cut right after the answer keeps the new scope's row (and
    // the start's rows before it in the log).
    const Databases::SyncedCommits synced;
    // The scope being left keeps what it counted since its last store (a new job
    // posted during a run); a failed store leaves this scope as it was.
    store();
    // Kept whole as the state to return to if the new scope cannot be stored.
    const Fields before = fields();
    Fields next = before;
    // The scope in use, posted again, keeps its counts as they stand: a run counting
    // toward its quantity goes on where it was.
    if (name != before.name) {
        // A name without a row starts from zero with only info carried over. A name with a row
        // goes on from it: J2 left at 40 passed resumes at 40, while its quantity and counting
        // mode are set from the posted configuration below.
        next = cleared(before, false);
        next.name = name;
        if (std::optional<Fields> stored = readRow(next))
            next = *stored;
    }
    // Only a whole JSON number is taken; text such as "50" reads as 0.
    next.qty = conf.value(QStringLiteral("qty")).toInt();
    // Only a JSON boolean counts: the number 1 reads as false.
    next.isTotal = conf.value(QStringLiteral("is_total")).toBool();
    // A configuration the same but for its stamp is no change: it keeps the stamp it
    // has, so a line controller posting its job again and again stores nothing new.
    const QVariant stamp = next.conf.value(stampKey);
    // next.conf is still the configuration last held under this name, read from its row if the
    // name has changed. Returning to an earlier job with the same configuration therefore keeps
    // that job's old stamp.
    QJsonObject held = QJsonObject::fromVariantMap(next.conf);
    QJsonObject posted = conf;
    held.remove(stampKey);
    posted.remove(stampKey);
    next.conf = conf.toVariantMap();
    next.conf.insert(
        stampKey, held == posted && stamp.isValid() ? stamp : QVariant(QDateTime::currentSecsSinceEpoch()));
    next.confRep = confRepOf(next.conf);
    // The fields have to be taken over before the store, because store() writes what the object
    // holds and not next. If it throws, the old fields are put back, with their change signals,
    // before the failure goes on to the caller.
    replace(next);
    try {
        // A scope shown is a scope stored: one that cannot be written is not taken up.
        store();
    } catch (...) {
        replace(before);
        throw;
    }

    // The push clients are told that something changed, not what: they read the scope.
    const QJsonObject notice{
        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("type"), QStringLiteral("newConf")}}}};
    // Reached only when the store went through, so a client that reads the scope on this notice
    // does not meet one that is then taken back.
    if (PushChannel *ws = objectRegistry.ws)
        ws->push(notice);
}

// Changes no field itself: the caller decides whether to take the result. No row is an empty
// result, a failing query an exception. The table name is put into the text because SQL cannot
// bind an identifier; the scope's name is bound. Whatever is not read from a column keeps base's
// value.
std::optional<Statistics::Fields> Statistics::readRow(const Fields &base) const
{
    QSqlDatabase db = openSessions();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("select * from %1 where name=:name;").arg(m_table)))
        THROW_QUERY_FAILED(db, query, "prepared");
    query.bindValue(QStringLiteral(":name"), base.name);
    if (!query.exec())
        THROW_QUERY_FAILED(db, query, "executed");
    if (!query.next())
        return std::nullopt;
    qCInfo(lcX) << "statistics found:" << query.numRowsAffected() << "for" << base.name;
    Fields row = base;
    row.name = query.value(QStringLiteral("name")).toString();
    row.info = parseObject(query.value(QStringLiteral("info")));
    row.conf = parseObject(query.value(QStringLiteral("conf"))).toVariantMap();
    row.qty = query.value(QStringLiteral("qty")).toInt();
    row.isTotal = query.value(QStringLiteral("is_total")).toInt() != 0;
    row.counter = parseObject(query.value(QStringLiteral("counter")));
    row.pass = query.value(QStringLiteral("pass")).toInt();
    row.fail = query.value(QStringLiteral("fail")).toInt();
    row.used = query.value(QStringLiteral("used")).toInt();
    row.latestUpdateAt = fromSeconds(query.value(QStringLiteral("latest_updated_at")).toInt());
    row.startAt = fromSeconds(query.value(QStringLiteral("start_at")).toInt());
    row.stopAt = fromSeconds(query.value(QStringLiteral("stop_at")).toInt());
    return row;
}

void Statistics::load()
{
    // Held from the read to the replacement, so that no count is stored and raised in between and
    // then overwritten by the older row.
    QMutexLocker row(&m_rowLock);
    if (std::optional<Fields> stored = readRow(fields()))
        replace(*stored);
}

void Statistics::store()
{
    storeRow(0, 0);
}

void Statistics::storeCounted(bool passed)
{
    storeRow(passed ? 1 : 0, passed ? 0 : 1);
}

// The extra counts go into the row only: with 41 passed and morePass 1 the row gets 42, and the
// object shows 41 until countOne runs. A caller that does both holds rowLock() across them; as the
// lock is recursive, it can be taken again here, as also when applyConf stores.
void Statistics::storeRow(int morePass, int moreFail)
{
    QMutexLocker row(&m_rowLock);
    // One consistent picture of the row, even while the run's thread counts on.
    const Fields f = fields();
    // The one guard for every scope: a scope without a name has no row (its name column
    // may not be empty), and that is no failure.
    if (f.name.isEmpty())
        return;
    QSqlDatabase db = openSessions();
    QSqlQuery query(db);
    // In SQLite this replaces the old row of a unique name as a whole instead of updating it, so a
    // column left out of the list would fall back to its default.
    if (!query.prepare(
            QStringLiteral("insert or replace into %1 (name, info, conf, qty, is_total, counter, pass, "
                           "fail, used, latest_updated_at, start_at, stop_at) values(:name, :info, "
                           ":conf, :qty, :is_total, :counter, :pass, :fail, :used, "
                           ":latest_updated_at, :start_at, :stop_at);")
                .arg(m_table)))
        THROW_QUERY_FAILED(db, query, "prepared");
    query.bindValue(QStringLiteral(":name"), f.name);
    query.bindValue(QStringLiteral(":info"), jsonBytes(f.info));
    query.bindValue(QStringLiteral(":conf"), jsonBytes(QJsonObject::fromVariantMap(f.conf)));
    query.bindValue(QStringLiteral(":qty"), f.qty);
    query.bindValue(QStringLiteral(":is_total"), f.isTotal);
    query.bindValue(QStringLiteral(":counter"), jsonBytes(f.counter));
    query.bindValue(QStringLiteral(":pass"), clampToInt(qint64(f.pass) + morePass));
    query.bindValue(QStringLiteral(":fail"), clampToInt(qint64(f.fail) + moreFail));
    query.bindValue(QStringLiteral(":used"), f.used);
    query.bindValue(QStringLiteral(":latest_updated_at"), f.latestUpdateAt.toSecsSinceEpoch());
    query.bindValue(QStringLiteral(":start_at"), f.startAt.toSecsSinceEpoch());
    query.bindValue(QStringLiteral(":stop_at"), f.stopAt.toSecsSinceEpoch());
    if (!query.exec())
        THROW_QUERY_FAILED(db, query, "executed");
    qCInfo(lcX) << "store" << db.connectionName();
}

// The database raises the number in one statement, with no read before it that could go stale. The
// two-argument min of SQLite keeps the count at the int limit, as countOne does.
void Statistics::countInRow(const QString &table, const QString &name, bool passed)
{
    if (name.isEmpty())
        return;
    QSqlDatabase db = openSessions();
    QSqlQuery query(db);
    const QString column = passed ? QStringLiteral("pass") : QStringLiteral("fail");
    if (!query.prepare(QStringLiteral("update %1 set %2 = min(%2 + 1, %3) where name = :name;")
                           .arg(table, column)
                           .arg(std::numeric_limits<qint32>::max())))
        THROW_QUERY_FAILED(db, query, "prepared");
    query.bindValue(QStringLiteral(":name"), name);
    if (!query.exec())
        THROW_QUERY_FAILED(db, query, "executed");
}

// Adds to what is held, so a run's counters must be passed once: a second call with the same ones
// counts them twice. The sums are made per unit and per socket: held pass counts [3, 5] and
// incoming [1, 0] give [4, 5].
void Statistics::setCounter(const QJsonObject &counters)
{
    const QString adapterKey = QStringLiteral("adapter");
    const QString countKeys[] = {QStringLiteral("pass"), QStringLiteral("fail"), QStringLiteral("redo")};
    QMutexLocker lock(&m_lock);
    // A JSON object iterates its keys in ascending order.
    for (auto entry = counters.begin(); entry != counters.end(); ++entry) {
        const QString &key = entry.key();
        QJsonObject in = entry.value().toObject();
        // A unit seen for the first time is taken over as it came, so the gaps are filled here to
        // give it all four members.
        for (const QString &member : {countKeys[0], countKeys[1], countKeys[2], adapterKey}) {
            if (!in.contains(member))
                in.insert(member, QJsonValue::Null);
        }
        if (!m_f.counter.contains(key)) {
            m_f.counter.insert(key, in);
            continue;
        }
        QJsonObject cur = m_f.counter.value(key).toObject();
        for (const QString &member : countKeys) {
            const QJsonArray incoming = in.value(member).toArray();
            if (!cur.contains(member)) {
                cur.insert(member, incoming);
                continue;
            }
            // Positions stand for sockets, so arrays of different length cannot be added: held [3,
            // 5] against incoming [1, 1, 1] stays [3, 5].
            QJsonArray stored = cur.value(member).toArray();
            if (stored.size() != incoming.size()) {
                qCWarning(lcX) << key << member << "socket count changed" << stored.size() << "to"
                               << incoming.size() << ", counts dropped";
                continue;
            }
            if (stored.isEmpty())
                continue;
            for (qsizetype i = 0; i < stored.size(); ++i)
                stored[i] = clampToInt(qint64(incoming.at(i).toInt()) + stored.at(i).toInt());
            cur.insert(member, stored);
        }
        // A different adapter is only logged: the held one stays and the counts above have been
        // added all the same.
        if (cur.contains(adapterKey)) {
            const QString stored = cur.value(adapterKey).toString();
            const QString incoming = in.value(adapterKey).toString();
            if (stored != incoming)
                qCWarning(lcX) << key << "adapter changed" << stored << "to" << incoming;
        } else {
            cur.insert(adapterKey, in.value(adapterKey));
        }
        // cur is a copy, as Qt's JSON values are; without this the sums would be lost.
        m_f.counter.insert(key, cur);
    }
}

// This and the other io functions below are virtual and do nothing in this class; the database
// work is in store() and load().
int Statistics::ioStore()
{
    return 0;
}

int Statistics::ioLoad()
{
    return 0;
}

int Statistics::ioOpen()
{
    return 0;
}

int Statistics::ioClose()
{
    return 0;
}

int Statistics::ioReset()
{
    return 0;
}

int Statistics::ioWait()
{
    return 0;
}

// Clearing the name is what protects the row: storeRow skips a scope without a name, whereas under
// the old name the next store would write the zeros over its counts.
int Statistics::reset()
{
    QMutexLocker row(&m_rowLock);
    // The factory reset keeps the per-unit counters and every row of the table.
    Fields next = cleared(fields(), true);
    next.name.clear();
    replace(next);
    return 0;
}

void Statistics::sessionBegin()
{
    qCInfo(lcX) << m_table << "start";
    if (onOwnerThread())
        startSessionTimer();
    else
        emit sessionBegun();
}

void Statistics::sessionEnd()
{
    // Both times are set before the stop, because stopping also writes the row and they belong in
    // it.
    const QDateTime now = QDateTime::currentDateTime();
    setStopAt(now);
    setLatestUpdateAt(now);
    qCInfo(lcX) << m_table << "end";
    if (onOwnerThread())
        stopSessionTimerAndStore();
    else
        emit sessionEnded();
}

// A QObject's timer can be started and stopped only on the thread the object lives on, hence the
// hop in sessionBegin and sessionEnd.
void Statistics::startSessionTimer()
{
    m_timerId = startTimer(1000, Qt::CoarseTimer);
    qCInfo(lcX) << "timer started for" << m_table;
    // The scope has its row from the start: a program killed before the run's first
    // part still finds the session it was in.
    XRAY_CATCH(store());
}

// The order matters: the timer stops first so that the stored seconds are final, and the
// checkpoint comes last so that it can take in the row just stored.
void Statistics::stopSessionTimerAndStore()
{
    if (m_timerId != 0)
        killTimer(m_timerId);
    qCInfo(lcX) << "timer stopped for" << m_table;
    XRAY_CATCH(store());
    // A copy of sessions.db alone then holds every row of the run.
    Databases::checkpoint(Databases::Passive);
}

// Counts the ticks that arrive, so the seconds advance only while the owner's event loop runs. The
// rate changes without a new part: 50 passed give 300 per hour at 600 seconds and 299 at 601.
void Statistics::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        qCCritical(lcX) << "diff timerId" << m_timerId << event->timerId();
        return;
    }
    {
        QMutexLocker lock(&m_lock);
        ++m_f.used;
    }
    emit usedChanged();
    emit uphChanged();
}

int Statistics::toJson(QJsonObject &json)
{
    QMutexLocker lock(&m_lock);
    json.insert(QStringLiteral("name"), m_f.name);
    json.insert(QStringLiteral("info"), m_f.info);
    json.insert(QStringLiteral("conf"), QJsonObject::fromVariantMap(m_f.conf));
    json.insert(QStringLiteral("qty"), m_f.qty);
    json.insert(QStringLiteral("is_total"), m_f.isTotal);
    json.insert(QStringLiteral("counter"), m_f.counter);
    json.insert(QStringLiteral("pass"), m_f.pass);
    json.insert(QStringLiteral("fail"), m_f.fail);
    json.insert(QStringLiteral("used"), m_f.used);
    // The JSON key is "last_updated_at" while the table column is "latest_updated_at"; fromJson
    // reads the JSON spelling, so both methods must change together.
    json.insert(QStringLiteral("last_updated_at"), m_f.latestUpdateAt.toSecsSinceEpoch());
    json.insert(QStringLiteral("start_at"), m_f.startAt.toSecsSinceEpoch());
    json.insert(QStringLiteral("stop_at"), m_f.stopAt.toSecsSinceEpoch());
    return 0;
}

// Takes only the keys that are present: an object with just "pass" changes the pass count and
// leaves the rest. It writes nothing to the database; the next store does.
int Statistics::fromJson(const QJsonObject &json)
{
    const auto has = [&json](const char *key) { return json.contains(QLatin1String(key)); };
    const auto value = [&json](const char *key) { return json.value(QLatin1String(key)); };
    QMutexLocker row(&m_rowLock);
    Fields next = fields();
    if (has("name"))
        next.name = value("name").toString();
    if (has("info"))
        next.info = value("info").toObject();
    if (has("conf"))
        next.conf = value("conf").toObject().toVariantMap();
    if (has("qty"))
        next.qty = value("qty").toInt();
    if (has("is_total"))
        next.isTotal = value("is_total").toBool();
    if (has("counter"))
        next.counter = value("counter").toObject();
    if (has("pass"))
        next.pass = value("pass").toInt();
    if (has("fail"))
        next.fail = value("fail").toInt();
    if (has("used"))
        next.used = value("used").toInt();
    if (has("last_updated_at"))
        next.latestUpdateAt = fromSeconds(value("last_updated_at").toInt());
    if (has("start_at"))
        next.startAt = fromSeconds(value("start_at").toInt());
    if (has("stop_at"))
        next.stopAt = fromSeconds(value("stop_at").toInt());
    // Derived from the configuration and not part of the JSON, so it is rebuilt even when "conf"
    // is absent.
    next.confRep = confRepOf(next.conf);
    replace(next);
    return 0;
}
