#pragma once

#include <QString>

// Lets one copy of the program run per machine. The running copy holds an exclusive
// lock on a file named from the key; the kernel drops the lock with the process,
// however it ends, so a killed copy never locks the next one out.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString &key);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when this copy may run (it now holds the lock); false when another copy
    // holds it or the lock cannot be taken.
    bool tryToRun();
    void release();
    bool isHolding() const { return m_fd >= 0; }

    // SHA-1 of the UTF-8 bytes of key followed by those of salt, lower-case hex.
    static QString generateKeyHash(const QString &key, const QString &salt);

    QString key() const { return m_key; }
    QString lockFilePath() const { return m_lockFilePath; }

private:
    QString m_key;
    QString m_sharedmemKey;
    QString m_lockFilePath;
    int m_fd = -1;
};
