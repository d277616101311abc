#pragma once

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

// One installation of the program in a folder of its own: data, home, temporary and
// installation folders, a simulated machine's config.ini, boxes that log themselves.
class Installation {
public:
    Installation()
    {
        for (const char *sub : {"share/halvorin-zn42", "home", "tmp", "inst"})
            QDir().mkpath(dir.filePath(QLatin1String(sub)));
        writeConfig(
            QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=Fake\ncamera_upper_use=Fake\n"
                           "fast_forward=1\nlog_days_to_keep=7\nremote_http_port=0\nremote_ws_port=0\n"));
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &name : system.keys()) {
            // Overrides of the machine's configuration in the caller's environment stay out.
            if (!name.startsWith(QLatin1String("tovra_"), Qt::CaseInsensitive))
                env.insert(name, system.value(name));
        }
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("share")));
        setTemporaryFolder(dir.filePath(QStringLiteral("tmp")));
        // One copy per machine: each installation holds a guard name of its own, so
        // tests running side by side do not refuse each other.
        env.insert(QStringLiteral("TOVRA_TEST_GUARD_NAME"), dir.path());
        env.insert(QStringLiteral("KASTU_HOME_PATH"), dir.filePath(QStringLiteral("inst")));
        env.insert(QStringLiteral("TOVRA_HEADLESS_BOXES"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void writeConfig(const QString &text) const
    {
        QFile file(dir.filePath(QStringLiteral("share/halvorin-zn42/config.ini")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }

    void setTemporaryFolder(const QString &folder)
    {
        temporaryFolder = folder;
        env.insert(QStringLiteral("TMPDIR"), folder);
    }

    QString logFolder() const { return QDir(temporaryFolder).filePath(QStringLiteral("tovra")); }
    QString logPath() const
    {
        return QDir(logFolder())
            .filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log");
    }

    // Every day's log, oldest first: a test that runs across midnight has its lines in two.
    QStringList dayLogs() const
    {
        const QDir folder(logFolder());
        QStringList paths;
        for (const QString &name :
             folder.entryList({QStringLiteral("????-??-??.log")}, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
        return paths;
    }

    qint64 logBytes() const
    {
        qint64 bytes = 0;
        for (const QString &path : dayLogs())
            bytes += QFileInfo(path).size();
        return bytes;
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const QString &path : dayLogs()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return lines;
    }

    QString log() const { return logLines().join(QLatin1Char('\n')); }

    int countInLog(const QString &message) const
    {
        int n = 0;
        for (const QString &line : logLines())
            n += line.contains(QStringLiteral(" > ") + message) ? 1 : 0;
        return n;
    }

    // After a close asked for by a signal: empty when the program ended with 0, stored a
    // snapshot that reads as JSON with its main sections, and never ran out of descriptors;
    // otherwise what went wrong, with the program's last lines.
    QString closeProblem(QProcess &process, const QString &snapshot, QJsonObject &json) const
    {
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            const QStringList lines = logLines();
            return QStringLiteral("ended with %1; the program's last lines:\n%2\nstandard error:\n%3")
                .arg(process.exitCode())
                .arg(lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n')),
                     QString::fromLocal8Bit(process.readAllStandardError().right(4000)));
        }
        QFile file(snapshot);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("no snapshot at ") + snapshot;
        QJsonParseError error;
        json = QJsonDocument::fromJson(file.readAll(), &error).object();
        if (error.error != QJsonParseError::NoError)
            return QStringLiteral("snapshot: ") + error.errorString();
        if (!json.contains(QStringLiteral("option")) || !json.contains(QStringLiteral("head")))
            return QStringLiteral("snapshot without its option or head section");
        if (log().contains(QStringLiteral("Too many open files")))
            return QStringLiteral("descriptors ran out");
        return {};
    }

    // The ports the program logs once both servers listen, after its event loop has
    // begun; zeros when it has not come that far within a minute.
    std::pair<int, int> servingPorts() const
    {
        static const QRegularExpression daemonStarted(
            QStringLiteral(" > daemon started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
        static const QRegularExpression wsStarted(
            QStringLiteral(" > ws started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
        // The port of the first log line that matches pattern, 0 until there is one.
        const auto loggedPort = [this](const QRegularExpression &pattern) {
            for (const QString &line : logLines())
                if (const auto match = pattern.match(line); match.hasMatch())
                    return match.captured(1).toInt();
            return 0;
        };
        int httpPort = 0;
        int wsPort = 0;
        const bool up = QTest::qWaitFor(
            [&] {
                httpPort = loggedPort(daemonStarted);
                wsPort = loggedPort(wsStarted);
                return httpPort > 0 && wsPort > 0 && countInLog(QStringLiteral("app exec get")) == 1;
            },
            60000);
        return up ? std::pair{httpPort, wsPort} : std::pair{0, 0};
    }

    void start(QProcess &process) const
    {
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(HALVORIN_EXE));
        process.start();
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString temporaryFolder;
};

// The thread id field of a log line.
QString threadIdOf(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("^.{21} .{8} <\\w+> .{9}:.{4,} +(\\d+) > "));
    return pattern.match(line).captured(1);
}
