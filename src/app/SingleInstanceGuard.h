#pragma once

#include "core/UnsafeVariables.h"

#include <QString>

// Lets one copy of the program run per machine. The running copy binds a socket to an
// abstract name made from the key: the kernel keeps the name for the process, whatever
// its temporary folder or user, and drops it with the process however it ends, so no
// leftover file and no killed copy ever locks the next one out.
class SingleInstanceGuard {
public:
    // The variable that moves the name, for tests that start several copies at once.
    static constexpr const char *nameVariable = UnsafeVariables::testGuardName;

    explicit SingleInstanceGuard(const QString &key);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when this copy may run (it now holds the name); false when another copy
    // holds it or the name cannot be taken.
    bool tryToRun();
    void release();
    bool isHolding() const { return m_fd >= 0; }

    // SHA-1 of the UTF-8 bytes of key followed by those of salt, lower-case hex.
    static QString generateKeyHash(const QString &key, const QString &salt);

    QString key() const { return m_key; }
    // The abstract socket name held, without its leading zero byte.
    QString name() const { return m_name; }

private:
    QString m_key;
    QString m_sharedmemKey;
    QString m_name;
    int m_fd = -1;
};
