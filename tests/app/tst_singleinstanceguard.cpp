#include "app/SingleInstanceGuard.h"

#include <QTemporaryDir>
#include <QTest>

class TstSingleInstanceGuard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keyHash();
    void secondHolderIsRefused();
    void releaseFreesTheMachine();
    void differentKeysDoNotExclude();
    void unusableLockFolderRefuses();

private:
    QTemporaryDir m_tmp;
};

void TstSingleInstanceGuard::initTestCase()
{
    // The lock lives in the temporary folder; this test keeps its own.
    QVERIFY(m_tmp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
}

void TstSingleInstanceGuard::keyHash()
{
    // SHA-1 of "some_random_key_sharedmemKey" and of "abc" (the FIPS 180 example).
    QCOMPARE(SingleInstanceGuard::generateKeyHash(QStringLiteral("some_random_key"),
                                                  QStringLiteral("_sharedmemKey")),
             QStringLiteral("623f0940745f8d0e7e56846c17dd31b8fc7048ac"));
    QCOMPARE(SingleInstanceGuard::generateKeyHash(QStringLiteral("a"), QStringLiteral("bc")),
             QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // Key and salt are joined as UTF-8 bytes.
    QCOMPARE(SingleInstanceGuard::generateKeyHash(QStringLiteral("上"), QString()),
             SingleInstanceGuard::generateKeyHash(QString(), QStringLiteral("上")));
}

void TstSingleInstanceGuard::secondHolderIsRefused()
{
    SingleInstanceGuard first(QStringLiteral("some_random_key"));
    SingleInstanceGuard second(QStringLiteral("some_random_key"));
    QCOMPARE(first.lockFilePath(), second.lockFilePath());
    QVERIFY(first.lockFilePath().startsWith(m_tmp.path()));
    QVERIFY(first.tryToRun());
    QVERIFY(first.tryToRun());
    QVERIFY(!second.tryToRun());
    QVERIFY(!second.isHolding());
}

void TstSingleInstanceGuard::releaseFreesTheMachine()
{
    SingleInstanceGuard second(QStringLiteral("k"));
    {
        SingleInstanceGuard first(QStringLiteral("k"));
        QVERIFY(first.tryToRun());
        QVERIFY(!second.tryToRun());
        first.release();
        QVERIFY(!first.isHolding());
        QVERIFY(second.tryToRun());
        second.release();
        QVERIFY(first.tryToRun());
    }
    // The destructor releases as well.
    QVERIFY(second.tryToRun());
}

void TstSingleInstanceGuard::differentKeysDoNotExclude()
{
    SingleInstanceGuard a(QStringLiteral("one"));
    SingleInstanceGuard b(QStringLiteral("two"));
    QVERIFY(a.lockFilePath() != b.lockFilePath());
    QVERIFY(a.tryToRun());
    QVERIFY(b.tryToRun());
}

void TstSingleInstanceGuard::unusableLockFolderRefuses()
{
    // A temporary "folder" that is a plain file.
    const QString notAFolder = m_tmp.filePath(QStringLiteral("plain"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    SingleInstanceGuard guard(QStringLiteral("some_random_key"));
    qputenv("TMPDIR", saved);
    QVERIFY(!guard.tryToRun());
}

QTEST_GUILESS_MAIN(TstSingleInstanceGuard)
#include "tst_singleinstanceguard.moc"
