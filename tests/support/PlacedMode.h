#pragma once

#include <QThread>
#include <utility>

// A mode object living on a running thread of its own, as main places them.
template <class Mode> struct Placed {
    template <class... Args> explicit Placed(Args &&...args) : mode(std::forward<Args>(args)...)
    {
        mode.moveToThread(&thread);
        thread.start();
    }
    ~Placed()
    {
        thread.quit();
        thread.wait();
    }
    Mode mode;
    QThread thread;
};
