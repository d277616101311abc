#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The self-check's settings as the tool window fills them: the script (empty for the
// fixed sequence) and the tolerances of the checks, in millimetres.
class AutoAuditOption : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(QString script            READ script            WRITE setScript            NOTIFY scriptChanged)
    Q_PROPERTY(double  allowedDiffX      READ allowedDiffX      WRITE setAllowedDiffX      NOTIFY allowedDiffXChanged)
    Q_PROPERTY(double  allowedDiffY      READ allowedDiffY      WRITE setAllowedDiffY      NOTIFY allowedDiffYChanged)
    Q_PROPERTY(double  allowedDiffNozzle READ allowedDiffNozzle WRITE setAllowedDiffNozzle NOTIFY allowedDiffNozzleChanged)
    Q_PROPERTY(double  heightingUpperZ   READ heightingUpperZ   WRITE setHeightingUpperZ   NOTIFY heightingUpperZChanged)
    Q_PROPERTY(double  heightingLowerZ   READ heightingLowerZ   WRITE setHeightingLowerZ   NOTIFY heightingLowerZChanged)
    Q_PROPERTY(double  allowedDiffZ      READ allowedDiffZ      WRITE setAllowedDiffZ      NOTIFY allowedDiffZChanged)
    // clang-format on

public:
    explicit AutoAuditOption(QObject *parent = nullptr);

    // The range the tool window offers for every tolerance; values outside are clamped,
    // values that are no number are refused.
    static constexpr double minTolerance = 0.0;
    static constexpr double maxTolerance = 10.0;

    QString script() const { return m_script; }
    double allowedDiffX() const { return m_allowedDiffX; }
    double allowedDiffY() const { return m_allowedDiffY; }
    double allowedDiffNozzle() const { return m_allowedDiffNozzle; }
    double heightingUpperZ() const { return m_heightingUpperZ; }
    double heightingLowerZ() const { return m_heightingLowerZ; }
    double allowedDiffZ() const { return m_allowedDiffZ; }

    void setScript(const QString &script);
    void setAllowedDiffX(double value);
    void setAllowedDiffY(double value);
    void setAllowedDiffNozzle(double value);
    void setHeightingUpperZ(double value);
    void setHeightingLowerZ(double value);
    void setAllowedDiffZ(double value);

    // Hands this element's values to the one self-check.
    Q_INVOKABLE void updated();

signals:
    void scriptChanged();
    void allowedDiffXChanged();
    void allowedDiffYChanged();
    void allowedDiffNozzleChanged();
    void heightingUpperZChanged();
    void heightingLowerZChanged();
    void allowedDiffZChanged();

private:
    void setTolerance(double &member, double value, void (AutoAuditOption::*changed)());

    QString m_script;
    double m_allowedDiffX = 2.0;
    double m_allowedDiffY = 2.0;
    double m_allowedDiffNozzle = 1.0;
    double m_heightingUpperZ = 2.0;
    double m_heightingLowerZ = 2.0;
    double m_allowedDiffZ = 2.0;
};
