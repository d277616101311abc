#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The self-test's window settings: the script, and free entries of which "counter" is
// the repetition counter that the self-test's incr advances.
class AutoTestOption : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(QString     script   READ script   WRITE setScript   NOTIFY scriptChanged)
    Q_PROPERTY(QVariantMap settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // clang-format on

public:
    explicit AutoTestOption(QObject *parent = nullptr);

    QString script() const { return m_script; }
    QVariantMap settings() const { return m_settings; }
    void setScript(const QString &script);
    void setSettings(const QVariantMap &settings);

    // Hands this element's script to the one self-test.
    Q_INVOKABLE void updated();
    // settings[name] := value as text; announced every time.
    Q_INVOKABLE void write(const QString &name, const QString &value);
    // settings[name] as text, empty when absent.
    Q_INVOKABLE QString read(const QString &name) const;

signals:
    void scriptChanged();
    void settingsChanged();

public slots:
    void onIncr();

private:
    QString m_script;
    QVariantMap m_settings;
};
