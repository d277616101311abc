#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The subsystems depend downwards only: a file includes its own subsystem and those
// below it, never one above; upward calls go through objectRegistry or signals.
class TstLayering : public QObject {
    Q_OBJECT

private slots:
    void includesPointDownwards();
};

void TstLayering::includesPointDownwards()
{
    // Lower rank is further down; equal ranks are siblings.
    const QHash<QString, int> rank{
        {"core", 0},   {"card", 1}, {"driver", 2},  {"media", 3},  {"head", 3}, {"device", 3},
        {"vision", 4}, {"auto", 5}, {"records", 6}, {"remote", 7}, {"app", 8},
    };
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"(?:\\.\\./)?([a-z]+)/"),
                                     QRegularExpression::MultilineOption);
    QStringList upward;
    int files = 0;
    QDirIterator it(QStringLiteral(HANDLER_SOURCE_DIR "/src"), {"*.h", "*.cpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString area = path.section(QLatin1Char('/'), -2, -2);
        if (!rank.contains(area))
            continue;
        ++files;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = include.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            if (rank.contains(target) && rank.value(target) > rank.value(area))
                upward << QStringLiteral("%1 includes %2").arg(path.section(QLatin1Char('/'), -2), target);
        }
    }
    QVERIFY(files > 20);
    QCOMPARE(upward, QStringList());
}

QTEST_GUILESS_MAIN(TstLayering)
#include "tst_layering.moc"
