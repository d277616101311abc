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
    // The dialog's answer and the folder it was showing (a URL, as the dialog holds it).
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    const QString docs = QStringLiteral("file:///home/op/Documents");
    QTest::newRow("file URL") << "file:///home/op/Documents/cpk.csv" << docs << "/home/op/Documents/cpk.csv";
    QTest::newRow("URL with a space") << "file:///home/op/my%20maps/m.jpeg"
                                      << "file:///home/op/my%20maps"
                                      << "/home/op/my maps/m.jpeg";
    QTest::newRow("typed name") << "/home/op/Documents/typed.csv" << docs << "/home/op/Documents/typed.csv";
    QTest::newRow("'#' and '?' are part of the name") << "/home/op/a #1?.csv"
                                                      << "file:///home/op"
                                                      << "/home/op/a #1?.csv";
    QTest::newRow("colon after a slash") << "/home/op/12:30.csv"
                                         << "file:///home/op"
                                         << "/home/op/12:30.csv";
    // The dialog Qt draws glues a full path typed into its name field onto its folder.
    QTest::newRow("typed full path") << "/home/op/Documents//srv/cpk.csv" << docs << "/srv/cpk.csv";
    QTest::newRow("typed full path in a URL") << "file:///home/op/Pictures//srv/maps/m.jpeg"
                                              << "file:///home/op/Pictures"
                                              << "/srv/maps/m.jpeg";
    QTest::newRow("typed full path with a doubled slash")
        << "/home/op/Documents//srv//cpk.csv" << docs << "/srv/cpk.csv";
    QTest::newRow("name typed in the root folder") << "//cpk.csv"
                                                   << "file:///"
                                                   << "/cpk.csv";
    QTest::newRow("full path typed in the root folder") << "///srv/cpk.csv"
                                                        << "file:///"
                                                        << "/srv/cpk.csv";
    // A doubled slash inside a name typed relative to the folder stays in that folder.
    QTest::newRow("relative name with a doubled slash")
        << "/home/op/Documents/sub//cpk.csv" << docs << "/home/op/Documents/sub/cpk.csv";
    QTest::newRow("relative name with a doubled slash in a URL")
        << "file:///home/op/Documents/sub//x.csv" << docs << "/home/op/Documents/sub/x.csv";
    QTest::newRow("relative name with doubled slashes in the root folder") << "//sub//x.csv"
                                                                           << "file:///"
                                                                           << "/sub/x.csv";
    // A folder below the one shown that happens to start the same is no join.
    QTest::newRow("relative name in a longer folder")
        << "/home/op/Documents2//x.csv" << docs << "/home/op/Documents2/x.csv";
    QTest::newRow("folder as a plain path") << "/home/op/Documents//srv/cpk.csv"
                                            << "/home/op/Documents"
                                            << "/srv/cpk.csv";
    // Without the folder nothing is taken for a join.
    QTest::newRow("no folder") << "/home/op/Documents/sub//x.csv"
                               << ""
                               << "/home/op/Documents/sub/x.csv";
    QTest::newRow("another scheme") << "http://host/map.jpeg" << docs << "";
    QTest::newRow("nothing") << "" << docs << "";
}

void TstLocalPath::answerNamesAFile()
{
    QFETCH(QString, answer);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(localPathOf(answer, folder), path);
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
