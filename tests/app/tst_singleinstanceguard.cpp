/*
 * Checks that guards built from the same key exclude each other, that a hold can be given up and
 * taken again, and which surroundings change a guard's name. The guards compete inside one
 * process, so a refusal shows up as a false return from tryToRun(). The tests share one
 * environment variable that feeds into the name: initTestCase() sets it before the first guard is
 * built, and a test that changes it has to put it back.
 */
#include "app/SingleInstanceGuard.h"

#include <QDir>
#include <QFileInfo>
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
    void temporaryFolderDoesNotMatter();
    void movedNameDoesNotExclude();

private:
    // Lives as long as the test object, so its path stays unique to this run while serving as the
    // name and as the parent of the TMPDIR folders.
    QTemporaryDir m_tmp;
};

void TstSingleInstanceGuard::initTestCase()
{
    // A name of this test's own, so a running program or another test is not in the way.
    QVERIFY(m_tmp.isValid());
    qputenv(SingleInstanceGuard::nameVariable, QFile::encodeName(m_tmp.path()));
}

void TstSingleInstanceGuard::keyHash()
{
    // SHA-1 of "some_random_key_sharedmemKey" and of "abc" (the FIPS 180 example).
    QCOMPARE(SingleInstanceGuard::generateKeyHash(QStringLiteral("some_random_key"),
                                                  QStringLiteral("_sharedmemKey")),
             QStringLiteral("623f0940745f8d0e7e56846c17dd31b8fc7048ac"));
    // Split as "a" and "bc", the input still hashes as "abc": nothing is put between key and salt.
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
    QCOMPARE(first.name(), second.name());
    QVERIFY(first.tryToRun());
    // Asking again while holding succeeds; the holder is not refused by its own hold.
    QVERIFY(first.tryToRun());
    QVERIFY(!second.tryToRun());
    QVERIFY(!second.isHolding());
}

void TstSingleInstanceGuard::releaseFreesTheMachine()
{
    // Declared outside the block so that it outlives first and can try again after first is
    // destroyed.
    SingleInstanceGuard second(QStringLiteral("k"));
    {
        SingleInstanceGuard first(QStringLiteral("k"));
        QVERIFY(first.tryToRun());
        QVERIFY(!second.tryToRun());
        first.release();
        QVERIFY(!first.isHolding());
        QVERIFY(second.tryToRun());
        second.release();
        // Taken again so that first still holds at the closing brace; otherwise the last check
        // would pass without the destructor doing anything.
        QVERIFY(first.tryToRun());
    }
    // The destructor releases as well.
    QVERIFY(second.tryToRun());
}

void TstSingleInstanceGuard::differentKeysDoNotExclude()
{
    SingleInstanceGuard a(QStringLiteral("one"));
    SingleInstanceGuard b(QStringLiteral("two"));
    QVERIFY(a.name() != b.name());
    QVERIFY(a.tryToRun());
    QVERIFY(b.tryToRun());
}

void TstSingleInstanceGuard::temporaryFolderDoesNotMatter()
{
    // Copies started with different temporary folders, one of them missing, still
    // exclude each other: the name is the machine's, not the folder's.
    QVERIFY(QDir(m_tmp.path()).mkdir(QStringLiteral("a")));
    qputenv("TMPDIR", QFile::encodeName(m_tmp.filePath(QStringLiteral("a"))));
    SingleInstanceGuard first(QStringLiteral("some_random_key"));
    QVERIFY(first.tryToRun());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.filePath(QStringLiteral("missing"))));
    SingleInstanceGuard second(QStringLiteral("some_random_key"));
    QVERIFY(!second.tryToRun());
    // The third case has no TMPDIR at all, while first still holds.
    qunsetenv("TMPDIR");
    SingleInstanceGuard third(QStringLiteral("some_random_key"));
    QVERIFY(!third.tryToRun());
    // Nothing was written to either folder.
    QVERIFY(QDir(m_tmp.filePath(QStringLiteral("a"))).isEmpty());
    QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral("missing"))));
}

void TstSingleInstanceGuard::movedNameDoesNotExclude()
{
    SingleInstanceGuard first(QStringLiteral("some_random_key"));
    QVERIFY(first.tryToRun());
    qputenv(SingleInstanceGuard::nameVariable, "another test");
    SingleInstanceGuard moved(QStringLiteral("some_random_key"));
    // Put back before the checks, since a failing one returns at once and would leave later tests
    // the other name. It also shows that moved keeps the name it was built with.
    qputenv(SingleInstanceGuard::nameVariable, QFile::encodeName(m_tmp.path()));
    QVERIFY(moved.name() != first.name());
    QVERIFY(moved.tryToRun());
}

QTEST_GUILESS_MAIN(TstSingleInstanceGuard)
#include "tst_singleinstanceguard.moc"
