/*
 * Swaps each counter atomically, so writing the value already held sends no signal.
 */
#include "Conv.h"

Conv::Conv(QObject *parent) : QObject(parent) {}

void Conv::setQuantity(int quantity)
{
    if (m_quantity.exchange(quantity) != quantity)
        emit quantityChanged();
}

void Conv::setCount(int count)
{
    if (m_count.exchange(count) != count)
        emit countChanged();
}
