/*
 * Puts a thin layer between SQLite and the operating system to measure a program's disk traffic.
 * After install, SQLite opens files through open, which keeps the real file handle behind its own
 * File and gives SQLite a method table that leads here. write and sync add to the shared atomic
 * counters, and the other calls pass straight through. A caller takes now before and after the
 * work and subtracts the two; shapeSyncs can change what syncs cost in between.
 */
#pragma once

// What the program's databases write and sync, counted by a VFS of SQLite's own that is
// made the default before any database opens: it hands every call to the one it stands
// in for and counts, per kind of file, the bytes written, the syncs and the time spent
// in them. Qt's SQLite driver uses the system's libsqlite3, this one.

#include <sqlite3.h>

#include <QElapsedTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace SqliteWrites {

// Kinds is no kind of file but their number: it sizes the arrays and ends the loops, so a new kind
// goes before it and into the sums of Figures.
enum Kind { Database, Log, Other, Kinds };

struct Figures {
    std::array<quint64, Kinds> bytes{};
    std::array<quint64, Kinds> syncs{};
    std::array<quint64, Kinds> syncNs{};

    // The argument must be the older snapshot, as the values are unsigned and would wrap
    // otherwise: 12288 bytes now less 4096 earlier gives 8192.
    Figures operator-(const Figures &earlier) const
    {
        Figures d;
        for (int k = 0; k < Kinds; ++k) {
            d.bytes[k] = bytes[k] - earlier.bytes[k];
            d.syncs[k] = syncs[k] - earlier.syncs[k];
            d.syncNs[k] = syncNs[k] - earlier.syncNs[k];
        }
        return d;
    }
    quint64 allBytes() const { return bytes[Database] + bytes[Log] + bytes[Other]; }
    quint64 allSyncs() const { return syncs[Database] + syncs[Log] + syncs[Other]; }
    quint64 allSyncNs() const { return syncNs[Database] + syncNs[Log] + syncNs[Other]; }
};

namespace detail {

inline std::array<std::atomic<quint64>, Kinds> bytes{};
inline std::array<std::atomic<quint64>, Kinds> syncs{};
inline std::array<std::atomic<quint64>, Kinds> syncNs{};
// What a sync does besides being counted: skipped (a disk that never syncs), or the
// real one and this much longer (slow flash).
inline std::atomic<bool> skipSyncs{false};
inline std::atomic<int> addedSyncUs{0};
inline sqlite3_vfs *underlying = nullptr;
inline sqlite3_vfs counting{};
// Every frame of the log (its page, and the database's size when it ends a commit) and
// every sync, to the file RECORDS_WRITES_TRACE names.
inline FILE *trace = qEnvironmentVariableIsSet("RECORDS_WRITES_TRACE")
                         ? std::fopen(qgetenv("RECORDS_WRITES_TRACE").constData(), "w")
                         : nullptr;

// SQLite allocates this and the real handle as one block. base must stay first, since of casts
// SQLite's pointer straight back to File. The method table is held per file because its optional
// entries depend on the real file's.
struct File {
    sqlite3_file base;
    sqlite3_io_methods methods;
    Kind kind;
    // The real VFS's own handle begins right after this struct, in the room install adds to
    // szOsFile.
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

inline File *of(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file);
}

inline int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = of(file);
    const int rc = f->real()->pMethods->xWrite(f->real(), data, amount, offset);
    // A failed write adds nothing, even if part of it reached the file.
    if (rc == SQLITE_OK)
        bytes[f->kind] += quint64(amount);
    // A frame's header is 24 bytes, written apart from its page; the log's own header has 32 and
    // is passed over.
    if (trace && f->kind == Log && amount == 24) {
        const auto *b = static_cast<const unsigned char *>(data);
        // Both numbers are stored big-endian: bytes 0, 0, 1, 2 print as 258. The second is 0
        // unless the frame ends a commit.
        std::fprintf(trace, "frame %u %u\n", (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3],
                     (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]);
    }
    return rc;
}

inline int sync(sqlite3_file *file, int flags)
{
    File *f = of(file);
    QElapsedTimer clock;
    clock.start();
    // A skipped sync reports success, so SQLite carries on as if the data were on disk.
    const int rc = skipSyncs.load() ? SQLITE_OK : f->real()->pMethods->xSync(f->real(), flags);
    if (const int us = addedSyncUs.load(); us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    // Read after the sleep, so the added delay counts as sync time, also when the real sync is
    // skipped. Failed syncs are counted too.
    syncNs[f->kind] += quint64(clock.nsecsElapsed());
    ++syncs[f->kind];
    if (trace)
        std::fprintf(trace, "sync %d\n", int(f->kind));
    return rc;
}

// Every other call as it is.
#define SQLITE_WRITES_FORWARD(name, ...)                                                                     \
    return of(file)->real()->pMethods->name(of(file)->real(), ##__VA_ARGS__)
inline int close(sqlite3_file *file)
{
    SQLITE_WRITES_FORWARD(xClose);
}
inline int read(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    SQLITE_WRITES_FORWARD(xRead, data, amount, offset);
}
inline int truncate(sqlite3_file *file, sqlite3_int64 size)
{
    SQLITE_WRITES_FORWARD(xTruncate, size);
}
inline int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    SQLITE_WRITES_FORWARD(xFileSize, size);
}
inline int lock(sqlite3_file *file, int level)
{
    SQLITE_WRITES_FORWARD(xLock, level);
}
inline int unlock(sqlite3_file *file, int level)
{
    SQLITE_WRITES_FORWARD(xUnlock, level);
}
inline int checkReservedLock(sqlite3_file *file, int *out)
{
    SQLITE_WRITES_FORWARD(xCheckReservedLock, out);
}
inline int fileControl(sqlite3_file *file, int op, void *arg)
{
    SQLITE_WRITES_FORWARD(xFileControl, op, arg);
}
inline int sectorSize(sqlite3_file *file)
{
    SQLITE_WRITES_FORWARD(xSectorSize);
}
inline int deviceCharacteristics(sqlite3_file *file)
{
    SQLITE_WRITES_FORWARD(xDeviceCharacteristics);
}
inline int shmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    SQLITE_WRITES_FORWARD(xShmMap, page, size, extend, out);
}
inline int shmLock(sqlite3_file *file, int offset, int n, int flags)
{
    SQLITE_WRITES_FORWARD(xShmLock, offset, n, flags);
}
inline void shmBarrier(sqlite3_file *file)
{
    of(file)->real()->pMethods->xShmBarrier(of(file)->real());
}
inline int shmUnmap(sqlite3_file *file, int deleteFlag)
{
    SQLITE_WRITES_FORWARD(xShmUnmap, deleteFlag);
}
inline int fetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    SQLITE_WRITES_FORWARD(xFetch, offset, amount, out);
}
inline int unfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    SQLITE_WRITES_FORWARD(xUnfetch, offset, page);
}
#undef SQLITE_WRITES_FORWARD

inline int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    File *f = of(file);
    // Leaves base.pMethods null until the real open has succeeded; SQLite calls no methods, not
    // even close, on a file without them.
    std::memset(f, 0, sizeof(File));
    const int rc = underlying->xOpen(underlying, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK || !f->real()->pMethods)
        return rc;
    // Rollback journals and temporary files, among others, fall under Other.
    f->kind = (flags & SQLITE_OPEN_MAIN_DB) ? Database : (flags & SQLITE_OPEN_WAL) ? Log : Other;
    const sqlite3_io_methods *real = f->real()->pMethods;
    // The real version and the null entries are kept, so SQLite sees just the abilities of the
    // real file; without xShmMap, for instance, it would not share a log's index.
    f->methods = {real->iVersion,
                  close,
                  read,
                  write,
                  truncate,
                  sync,
                  fileSize,
                  lock,
                  unlock,
                  checkReservedLock,
                  fileControl,
                  sectorSize,
                  deviceCharacteristics,
                  real->xShmMap ? shmMap : nullptr,
                  real->xShmLock ? shmLock : nullptr,
                  real->xShmBarrier ? shmBarrier : nullptr,
                  real->xShmUnmap ? shmUnmap : nullptr,
                  real->xFetch ? fetch : nullptr,
                  real->xUnfetch ? unfetch : nullptr};
    f->base.pMethods = &f->methods;
    return rc;
}

} // namespace detail

inline int traceStatement(unsigned, void *, void *statement, void *sql)
{
    const char *text = static_cast<const char *>(sql);
    // The comparison is case-sensitive and looks at the start only: "Select" or a leading space
    // still gets traced.
    if (detail::trace && text && std::strncmp(text, "PRAGMA", 6) != 0 && std::strncmp(text, "select", 6) != 0 &&
        std::strncmp(text, "SELECT", 6) != 0)
        std::fprintf(detail::trace, "sql %.160s\n", text);
    (void)statement;
    return 0;
}

// Has the signature of an extension's entry point, which SQLite calls for each connection it
// opens.
inline int traceConnection(sqlite3 *db, const char **, const void *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

// Stands in for the default VFS from now on; before the first database opens.
inline bool install()
{
    if (detail::trace)
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceConnection));
    using namespace detail;
    // Must run once: a second call would find counting as the default and make it forward to
    // itself.
    underlying = sqlite3_vfs_find(nullptr);
    if (!underlying)
        return false;
    // The copy keeps the real VFS's other functions and its pAppData, so deletes, for instance, go
    // to it directly and uncounted.
    counting = *underlying;
    counting.zName = "counting";
    // With a File of 168 bytes and a real handle of 120, SQLite allocates 288 for each file.
    counting.szOsFile = int(sizeof(File)) + underlying->szOsFile;
    counting.xOpen = open;
    return sqlite3_vfs_register(&counting, 1) == SQLITE_OK;
}

// Every sync from now on skipped, or made addedMs longer.
inline void shapeSyncs(bool skip, double addedMs)
{
    detail::skipSyncs = skip;
    // Milliseconds to whole microseconds: 2.5 becomes 2500. Zero or less adds no delay.
    detail::addedSyncUs = int(addedMs * 1000);
}

// Each counter is read by itself, so while other threads write, the figures may not belong to one
// instant.
inline Figures now()
{
    Figures f;
    for (int k = 0; k < Kinds; ++k) {
        f.bytes[k] = detail::bytes[k].load();
        f.syncs[k] = detail::syncs[k].load();
        f.syncNs[k] = detail::syncNs[k].load();
    }
    return f;
}

} // namespace SqliteWrites
