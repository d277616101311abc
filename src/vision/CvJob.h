#pragma once

#include "core/Ack.h"

#include <QImage>
#include <atomic>
#include <memory>

class Cv;

// One match taken now and made later, maybe on another thread. Copies share the status
// and the images' pixels. Status: -2 made, -1 being matched, 0 matched (the ack is
// written before); users may store codes of their own afterwards.
struct CvJob {
    std::shared_ptr<std::atomic<int>> status = std::make_shared<std::atomic<int>>(-2);
    Ack ack;
    Cv *cv = nullptr;
    QImage target;
    QImage templ;
    qint64 parcelId = -1;
    qint64 nozzleId = -1;
};
