/*
 * Works out where the program lives, which machine it runs on and which folder takes its temporary
 * files. initMachineCode picks a code from the executable's name and keeps it in a process-wide
 * atomic, which machineCode reads back. The Sys constructor copies that code once, next to the
 * paths and the user and host names, so initMachineCode has to run before a Sys is built.
 */
#include "Sys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <atomic>

namespace {
constexpr int defaultMachineCode = 32;

constexpr ModelCode modelCodes[] = {
    {"halvorin-zn42", 32},
};

std::atomic<int> chosenMachineCode{defaultMachineCode};
} // namespace

// Cuts the name at its first dot, lets the environment replace it, then takes the first row that
// matches exactly, case included. "halvorin-zn42.exe" is looked up as "halvorin-zn42".
int machineCodeFor(const QString &exeFileName, const QProcessEnvironment &env,
                   std::span<const ModelCode> table, int defaultCode)
{
    QString name = exeFileName.section(QLatin1Char('.'), 0, 0);
    if (name.startsWith(QLatin1String("tovra")) && env.contains(QStringLiteral("TOVRA")))
        name = env.value(QStringLiteral("TOVRA"));
    for (const ModelCode &row : table) {
        if (name == QLatin1String(row.model))
            return row.code;
    }
    return defaultCode;
}

int machineCodeFor(const QString &exeFileName, const QProcessEnvironment &env)
{
    return machineCodeFor(exeFileName, env, modelCodes, defaultMachineCode);
}

void initMachineCode()
{
    chosenMachineCode = machineCodeFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                       QProcessEnvironment::systemEnvironment());
}

int machineCode()
{
    return chosenMachineCode.load();
}

QString temporaryFolder()
{
    const QString fallback = QStringLiteral("/tmp");
    const QString named = qEnvironmentVariable("TMPDIR");
    if (named.isEmpty())
        return fallback;
    // Qt answers an empty temporary path for a folder that does not exist, which would
    // put temporary files under the working folder.
    if (!QFileInfo(named).isDir() && !QDir().mkpath(named))
        return fallback;
    // Symbolic links are resolved here. An empty answer means the folder cannot be resolved, and
    // the fallback is used.
    const QString canonical = QFileInfo(named).canonicalFilePath();
    return canonical.isEmpty() ? fallback : canonical;
}

Sys::Sys(QObject *parent) : QObject(parent)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // USERNAME is the Windows name; Unix sessions carry USER.
    if (env.contains(QStringLiteral("USERNAME")))
        m_machineUserName = env.value(QStringLiteral("USERNAME"));
    else
        m_machineUserName = env.value(QStringLiteral("USER"));

    m_pathBin = QCoreApplication::applicationDirPath();
    const QString home = env.contains(QStringLiteral("KASTU_HOME_PATH"))
                             ? env.value(QStringLiteral("KASTU_HOME_PATH"))
                             : m_pathBin + QStringLiteral("/..");
    // absolutePath also removes the "..": a program in /opt/app/bin with no override gives
    // /opt/app.
    m_pathInst = QDir(home).absolutePath();
    m_pathWork = m_pathInst;
    // The leading :: selects the free function. Without it the name would mean this class's
    // getter, which returns m_machineCode itself, still 0 here.
    m_machineCode = ::machineCode();

    // The second entry is the machine-wide folder on Windows and the first system data
    // folder here; a platform that offers fewer keeps its last one.
    const QStringList libs = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    // For an empty list this asks for index -1, which value answers with an empty string.
    m_pathLib = libs.size() >= 2 ? libs.at(1) : libs.value(libs.size() - 1);
    m_pathTemp = temporaryFolder();
    m_machineHostName = QSysInfo::machineHostName();

    m_machineModelNorm = QStringLiteral("n/a");
    m_machineModel = QStringLiteral("n/a");
    m_machineVendor = QStringLiteral("DRAVIK");
    m_machineProducedBy = QStringLiteral("DRAVIK");
    m_machineProducedAt = QDateTime::currentDateTime();
    m_machineAgentCode = 0;
}
