#pragma once

#include <QObject>
#include <atomic>

// The target and the progress of a conversion run. The run counts from its thread,
// the remote interface and the conversion bar write from theirs.
class Conv : public QObject {
    Q_OBJECT
    Q_PROPERTY(int quantity READ quantity WRITE setQuantity NOTIFY quantityChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)

public:
    explicit Conv(QObject *parent = nullptr);

    int quantity() const { return m_quantity.load(); }
    void setQuantity(int quantity);
    int count() const { return m_count.load(); }
    void setCount(int count);

signals:
    void quantityChanged();
    void countChanged();

private:
    std::atomic<int> m_quantity{0};
    std::atomic<int> m_count{0};
};
