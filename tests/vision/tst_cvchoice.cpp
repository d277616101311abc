/*
 * Checks which matcher class a configured text selects, and the whole set built from a settings
 * file. One test hands Cv::create a text at a time; the other writes an ini file, loads it through
 * Config and compares the list from Cv::createAll place by place. Both read the class name from
 * the meta object, so they see what was really built behind the Cv pointer.
 */
#include "core/Config.h"
#include "vision/Cv.h"
#include "vision/CvTemplate.h"
#include "vision/CvTemplateWithAngle.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TstCvChoice : public QObject {
    Q_OBJECT

private slots:
    void classOfValue_data();
    void classOfValue();
    void thirteenMatchersFromConfig();
};

void TstCvChoice::classOfValue_data()
{
    QTest::addColumn<QString>("algo");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("without angle") << "cv_algo_without_angle" << QByteArray("CvTemplate");
    QTest::newRow("with angle") << "cv_algo_with_angle" << QByteArray("CvTemplateWithAngle");
    // Only the exact text selects CvTemplate; this and the following rows, down to a single
    // trailing blank, all fall back to CvTemplateWithAngle.
    QTest::newRow("key missing") << "default" << QByteArray("CvTemplateWithAngle");
    QTest::newRow("wrong case") << "CV_ALGO_WITHOUT_ANGLE" << QByteArray("CvTemplateWithAngle");
    QTest::newRow("trailing blank") << "cv_algo_without_angle " << QByteArray("CvTemplateWithAngle");
    QTest::newRow("empty") << "" << QByteArray("CvTemplateWithAngle");
    QTest::newRow("other") << "cv_algo_feature" << QByteArray("CvTemplateWithAngle");
}

void TstCvChoice::classOfValue()
{
    QFETCH(QString, algo);
    QFETCH(QByteArray, className);
    std::unique_ptr<Cv> matcher(Cv::create(QStringLiteral("Ring"), algo));
    QCOMPARE(QByteArray(matcher->metaObject()->className()), className);
    QCOMPARE(matcher->objectName(), QStringLiteral("Ring"));
    // Without a parent the caller is the sole owner, here the unique_ptr.
    QVERIFY(!matcher->parent());
}

void TstCvChoice::thirteenMatchersFromConfig()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile ini(path);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Five of the thirteen names have a key, and two of these, SocketCell by its case and
    // OnTheFlyR by its text, miss the exact spelling. The other eight have none and must fall back
    // too.
    ini.write("[General]\nshimmed_card=true\n"
              "[cv]\nRefPoint=cv_algo_without_angle\nRing=cv_algo_with_angle\n"
              "SocketCell=Cv_Algo_Without_Angle\nCPKMark=cv_algo_without_angle\nOnTheFlyR=nonsense\n");
    // Closing writes out the buffered text before Config reads the file.
    ini.close();
    Config config(path);

    const QList<Cv *> matchers = Cv::createAll(config);
    const QStringList names = {"RefPoint",    "Ring",     "SocketCell", "FootPrint",  "ReelInCell",
                               "ReelOutCell", "Identity", "NGCorner",   "BareNozzle", "CPKMark",
                               "RallyPoint",  "OnTheFly", "OnTheFlyR"};
    QCOMPARE(matchers.size(), 13);
    for (int i = 0; i < matchers.size(); ++i) {
        QCOMPARE(matchers[i]->objectName(), names[i]);
        QVERIFY(!matchers[i]->parent());
        const bool single = names[i] == QLatin1String("RefPoint") || names[i] == QLatin1String("CPKMark");
        QCOMPARE(QByteArray(matchers[i]->metaObject()->className()),
                 single ? QByteArray("CvTemplate") : QByteArray("CvTemplateWithAngle"));
    }
    QCOMPARE(qobject_cast<CvTemplate *>(matchers[0])->name(), QStringLiteral("RefPoint"));
    QCOMPARE(qobject_cast<CvTemplateWithAngle *>(matchers[12])->name(), QStringLiteral("OnTheFlyR"));
    qDeleteAll(matchers);
}

QTEST_GUILESS_MAIN(TstCvChoice)
#include "tst_cvchoice.moc"
