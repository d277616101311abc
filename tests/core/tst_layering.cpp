#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The subsystems depend downwards only: a file includes its own subsystem and those
// below it, never one above; upward calls go through the interfaces of core, installed
// from above, or signals. A method named in a string would be a dependency neither the
// compiler nor the first check sees.
class TstLayering : public QObject {
    Q_OBJECT

private slots:
    void includesPointDownwards();
    void noMethodIsCalledByName();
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
        // A subsystem's own subfolders (the listener's stages) keep the subsystem's rank.
        const QString area = path.mid(qsizetype(sizeof(HANDLER_SOURCE_DIR "/src/")) - 1).section(QLatin1Char('/'), 0, 0);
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

void TstLayering::noMethodIsCalledByName()
{
    const QRegularExpression byName(
        QStringLiteral("invokeMethod\\s*\\([^;]*?,\\s*(?:QByteArrayLiteral\\s*\\(\\s*)?\"|"
                       "\\b(?:SLOT|SIGNAL)\\s*\\("));
    QStringList calls;
    int files = 0;
    QDirIterator it(QStringLiteral(HANDLER_SOURCE_DIR "/src"), {"*.h", "*.cpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            // A call may wrap after its first argument.
            const QString text = lines.at(i) + (i + 1 < lines.size() ? lines.at(i + 1) : QString());
            if (lines.at(i).contains(byName) ||
                (lines.at(i).contains(QLatin1String("invokeMethod")) && text.contains(byName)))
                calls << QStringLiteral("%1:%2").arg(path.section(QLatin1Char('/'), -2)).arg(i + 1);
        }
    }
    QVERIFY(files > 20);
    QCOMPARE(calls, QStringList());
}

QTEST_GUILESS_MAIN(TstLayering)
#include "tst_layering.moc"
