#pragma once

#include "Auto.h"

#include <functional>

// Runs any job handed to it under the start rule of the automatic modes, on its own
// thread. The caller clears the stop and halt requests itself.
class AutoAny : public Auto {
    Q_OBJECT

public:
    explicit AutoAny(QObject *parent = nullptr);

    // 0 when started; -1 when another mode is running, the earlier job kept.
    qint32 tryStart(const std::function<void()> &work);
    using Auto::tryStart;

protected:
    void _start() override;

private:
    std::function<void()> job;
};
