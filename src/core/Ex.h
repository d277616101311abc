#pragma once

#include <QDateTime>
#include <QDebug>
#include <QException>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one logging category of the system's own records ("x"): info and above are on,
// debug only when the logging rules enable it.
Q_DECLARE_LOGGING_CATEGORY(lcX)

namespace Exx {
Q_NAMESPACE
QML_ELEMENT

enum EX_ERROR : qint32 {
    EX_NONERROR = 0,
    EX_GENERIC = 1,
    EX_HEIGHT = 2,
    EX_SQLITE_INITIALIZER = 3,
    EX_SQLITE_OPTION = 4,
    EX_SQLITE_PARCEL = 5,
    EX_SQLITE_SESSION = 6,
    EX_MOTION = 7,
    EX_IO_END = 8,
    EX_ADLINK = 9,
    EX_ADLINK_NO_PROBED = 10,
    EX_ADLINK_LIMIT_X = 11,
    EX_ADLINK_LIMIT_Y = 12,
    EX_ADLINK_LIMIT_Z = 13,
    EX_HUARAY = 14,
    EX_CONFIG = 15,
    EX_NETWORK = 16,
    EX_VISION = 17,
    EX_VISION_NETWORK = 18,
    EX_SENSOR = 19,
    EX_DEVICE_ICINSOCKET = 20,
    EX_DEVICE_BADRES = 21,
    EX_DEVICE_TIMEOUT = 22,
    EX_DEVICE_SHORT = 23,
    EX_DEVICE_BADACK = 24,
    EX_DEVICE_NETWORK = 25,
    EX_NEXT = 26,
    EX_AUTO_LOGIC = 27,
    EX_AUTO_CLEARING_DONE = 28,
    EX_AUTO_NO_OUTPUT_ACC = 29,
    EX_AUTO_DEV_ERROR_OTT = 30,
    EX_AUTO_JOB_DONE = 31,
    EX_AUTO_SESSION_DONE = 32,
    EX_AUTO_PROJECT_DONE = 33,
    EX_AUTO_NO_NOZZLE = 34,
    EX_USER_HALT = 35,
    EX_RANDOM = 36,
    EX_UNKNOWN = 37,
    // A run ended with parts still in sockets or on nozzles.
    EX_AUTO_PARTS_LEFT = 38,
};
Q_ENUM_NS(EX_ERROR)

// "GENERIC" for EX_GENERIC: the enumerator name without its prefix.
QString codeName(EX_ERROR error);
} // namespace Exx

// moc links a gadget's meta-object to its first base; QException has none, so an
// empty gadget stands first.
struct ExGadgetRoot {
    Q_GADGET
};

// The error record. It is a plain value everywhere; deriving from QException lets a
// record thrown inside a Qt Concurrent task reach the waiting caller unchanged.
class Ex : public ExGadgetRoot, public QException {
    Q_GADGET
    QML_VALUE_TYPE(ex)
    Q_PROPERTY(Exx::EX_ERROR error READ error CONSTANT)
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(QString brief READ brief CONSTANT)
    Q_PROPERTY(QString attached READ attached CONSTANT)
    Q_PROPERTY(QDateTime time READ time CONSTANT)
    Q_PROPERTY(QString file READ file CONSTANT)
    Q_PROPERTY(int line READ line CONSTANT)

public:
    Ex() = default;
    Ex(Exx::EX_ERROR error, const QString &code, const QString &brief, const QJsonObject &attached,
       const QDateTime &time, const QString &file, qint32 line);
    Ex(const Ex &) = default;
    Ex &operator=(const Ex &) = default;
    ~Ex() override = default;

    Exx::EX_ERROR error() const { return m_error; }
    QString code() const { return m_code; }
    QString brief() const { return m_brief; }
    // The attachment as indented JSON text, one key a line, ending with a line break.
    QString attached() const;
    QJsonObject attachedObject() const { return m_attached; }
    QDateTime time() const { return m_time; }
    QString file() const { return m_file; }
    qint32 line() const { return m_line; }

    void raise() const override { throw *this; }
    Ex *clone() const override { return new Ex(*this); }
    const char *what() const noexcept override;

    // Equal time stamps make equal records, whatever the other fields hold.
    friend bool operator==(const Ex &a, const Ex &b) { return a.m_time == b.m_time; }
    friend bool operator!=(const Ex &a, const Ex &b) { return !(a == b); }

private:
    Exx::EX_ERROR m_error = Exx::EX_NONERROR;
    QString m_code;
    QString m_brief;
    QJsonObject m_attached;
    QDateTime m_time;
    QString m_file;
    qint32 m_line = 0;
    // Made once with the record: what() may be called on a shared record from any
    // thread, so it only reads.
    QByteArray m_what = ": ";
};
Q_DECLARE_METATYPE(Ex)

QDebug operator<<(QDebug dbg, const Ex &ex);

QJsonObject exToJson(const Ex &ex);

// Text from outside (a peer's reply, a request body, a query item) in the form it may
// take in a log line or a record: at most 512 bytes, line breaks escaped.
constexpr qsizetype outsideTextLimit = 512;
QString outsideText(const QByteArray &text);
QString outsideText(const QString &text);
// A JSON value from outside in that form, as its compact JSON text (a text quoted).
QString outsideJson(const QJsonValue &value);
Ex exFromJson(const QJsonObject &json);

// Builds a record at a throw site: the code's name, now, the bare file name.
Ex exMake(Exx::EX_ERROR error, const QString &brief, const QJsonObject &attached, const char *file, int line);
// Logs the record at critical level with the throw site's location, then throws it.
[[noreturn]] void exThrow(Exx::EX_ERROR error, const QString &brief, const QJsonObject &attached,
                          const char *file, int line, const char *function);

// EX_THROW(code, brief[, attachment]): the attachment may be a braced JSON object.
#define EX_THROW(error, brief, ...)                                                                          \
    ::exThrow((error), (brief), QJsonObject(__VA_ARGS__), __FILE__, __LINE__, Q_FUNC_INFO)

// Scope trace: "Entered into:" and "Exited from:" at debug level of "x".
class EntryRaiiObject_dyn {
public:
    explicit EntryRaiiObject_dyn(const QString &text);
    ~EntryRaiiObject_dyn();
    EntryRaiiObject_dyn(const EntryRaiiObject_dyn &) = delete;
    EntryRaiiObject_dyn &operator=(const EntryRaiiObject_dyn &) = delete;

private:
    QString m_text;
};

#define ENTRY_TRACE() EntryRaiiObject_dyn entryRaiiObject__(QString::fromUtf8(Q_FUNC_INFO))
