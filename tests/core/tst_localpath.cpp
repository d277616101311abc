// What a file dialog's answer names, and the folders the dialogs open in.
#include "core/LocalPath.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TstLocalPath : public QObject {
    Q_OBJECT

private slots:
    void answerNamesAFile_data();
    void answerNamesAFile();
    void dialogsOpenInAFolderThatExists();
};

void TstLocalPath::answerNamesAFile_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("path");
    QTest::newRow("file URL") << "file:///home/op/Documents/cpk.csv"
                              << "/home/op/Documents/cpk.csv";
    QTest::newRow("URL with a space") << "file:///home/op/my%20maps/m.jpeg"
                                      << "/home/op/my maps/m.jpeg";
    QTest::newRow("typed name") << "/home/op/Documents/typed.csv"
                                << "/home/op/Documents/typed.csv";
    QTest::newRow("'#' and '?' are part of the name") << "/home/op/a #1?.csv"
                                                      << "/home/op/a #1?.csv";
    QTest::newRow("colon after a slash") << "/home/op/12:30.csv"
                                         << "/home/op/12:30.csv";
    // The dialog Qt draws glues a full path typed into its name field onto its folder.
    QTest::newRow("typed full path") << "/home/op/Documents//srv/cpk.csv"
                                     << "/srv/cpk.csv";
    QTest::newRow("typed full path in a URL") << "file:///home/op/Pictures//srv/maps/m.jpeg"
                                              << "/srv/maps/m.jpeg";
    QTest::newRow("typed full path with a doubled slash") << "/home/op/Documents//srv//cpk.csv"
                                                          << "/srv/cpk.csv";
    QTest::newRow("name typed in the root folder") << "//cpk.csv"
                                                   << "/cpk.csv";
    QTest::newRow("full path typed in the root folder") << "///srv/cpk.csv"
                                                        << "/srv/cpk.csv";
    QTest::newRow("another scheme") << "http://host/map.jpeg"
                                    << "";
    QTest::newRow("nothing") << ""
                             << "";
}

void TstLocalPath::answerNamesAFile()
{
    QFETCH(QString, answer);
    QFETCH(QString, path);
    QCOMPARE(localPathOf(answer), path);
}

void TstLocalPath::dialogsOpenInAFolderThatExists()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");

    // A standard folder that is missing is made.
    const QString documents = dir.filePath(QStringLiteral("home/Documents"));
    QCOMPARE(dialogFolder(QStandardPaths::DocumentsLocation), QUrl::fromLocalFile(documents));
    QVERIFY(QFileInfo(documents).isDir());
    // One that cannot be made (the home is a plain file) gives the working folder.
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("home/Documents")));
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("home")));
    QFile plain(dir.filePath(QStringLiteral("home")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QCOMPARE(dialogFolder(QStandardPaths::DocumentsLocation), QUrl::fromLocalFile(QDir::currentPath()));
    qputenv("HOME", home);

    // A folder to choose: itself, else the nearest one above it that is there.
    QCOMPARE(nearestFolder(dir.path()), QUrl::fromLocalFile(dir.path()));
    QCOMPARE(nearestFolder(dir.filePath(QStringLiteral("cv/1744273680198"))),
             QUrl::fromLocalFile(dir.path()));
    QCOMPARE(nearestFolder(dir.filePath(QStringLiteral("home/below/a/file"))),
             QUrl::fromLocalFile(dir.path()));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("cv"))));
}

QTEST_GUILESS_MAIN(TstLocalPath)
#include "tst_localpath.moc"
