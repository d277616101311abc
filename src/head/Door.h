#pragma once

#include <QObject>
#include <QPoint>
#include <QtQml/qqmlregistration.h>

// The door (screen) sensor: on while the watched input reads 0, followed from the card's
// once-a-second input words.
class Door : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    // clang-format off
    Q_PROPERTY(bool   isOn READ isOn WRITE setIsOn NOTIFY isOnChanged)
    Q_PROPERTY(QPoint io   READ io   CONSTANT)
    // clang-format on

public:
    explicit Door(QPoint io, QObject *parent = nullptr);

    bool isOn() const { return m_isOn; }
    void setIsOn(bool on);
    QPoint io() const { return m_io; }

signals:
    void isOnChanged();

public slots:
    void onDiChanged(qint32 boardId, qint32 groupId, qint32 data);

private:
    const QPoint m_io;
    bool m_isOn = false;
};
