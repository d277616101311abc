#pragma once

#include "records/Statistics.h"

// A production order: opened from the job window or the remote interface; its
// configuration records the project it was opened under.
class Job : public Statistics {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit Job(QObject *parent = nullptr);

    // The job window's entry: failures go to XRay, never back into the interface.
    Q_INVOKABLE void newConfUi(QString name, int qty, bool isTotal);
};
