#pragma once

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <span>

// The machine code chosen from the executable's name at start-up; 32 by default.
void initMachineCode();
int machineCode();
// The choice itself: exeFileName is the executable's file name without its folder.
// A name beginning with "tovra" is replaced by the variable TOVRA when that exists.
int machineCodeFor(const QString &exeFileName, const QProcessEnvironment &env);
// The same choice in a given model-code table, defaultCode when no row matches.
struct ModelCode {
    const char *model;
    int code;
};
int machineCodeFor(const QString &exeFileName, const QProcessEnvironment &env,
                   std::span<const ModelCode> table, int defaultCode);

// The process's temporary folder: the one TMPDIR names (made when missing), else "/tmp"
// when that cannot be made or TMPDIR is unset. main points TMPDIR at it first thing, so
// the log, the pathTemp property and every temporary file agree on one folder.
QString temporaryFolder();

// clang-format off
#define SYS_PROPERTIES(X)                        \
    X(QString,   pathBin)                        \
    X(QString,   pathInst)                       \
    X(QString,   pathWork)                       \
    X(QString,   pathLib)                        \
    X(QString,   pathTemp)                       \
    X(QString,   machineUserName)                \
    X(QString,   machineHostName)                \
    X(QString,   machineModelNorm)               \
    X(QString,   machineVendor)                  \
    X(QString,   machineProducedBy)              \
    X(QDateTime, machineProducedAt)              \
    X(QString,   machineSerialNumber)            \
    X(int,       machineAgentCode)               \
    X(QString,   machineAgentNameLong)           \
    X(QString,   machineAgentNameShort)          \
    X(int,       machineCode)                    \
    X(QString,   machineModel)
// clang-format on

// Where the program lives and which machine it is; fixed once constructed. The
// application name must be set before, since the data folder is named after it.
class Sys : public QObject {
    Q_OBJECT
#define SYS_PROPERTY(type, name) Q_PROPERTY(type name READ name CONSTANT)
    SYS_PROPERTIES(SYS_PROPERTY)
#undef SYS_PROPERTY

public:
    explicit Sys(QObject *parent = nullptr);

#define SYS_GETTER(type, name)                                                                               \
    type name() const                                                                                        \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }
    SYS_PROPERTIES(SYS_GETTER)
#undef SYS_GETTER

private:
#define SYS_MEMBER(type, name) type m_##name{};
    SYS_PROPERTIES(SYS_MEMBER)
#undef SYS_MEMBER
};
