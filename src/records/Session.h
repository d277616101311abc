#pragma once

#include "records/Statistics.h"

// One production run: the run opens a new session at its start, named by the start
// time, recording the project and the job then current.
class Session : public Statistics {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit Session(QObject *parent = nullptr);

public slots:
    // Opens the session's configuration (a failure goes to XRay and the session begins
    // all the same), then starts counting production time.
    void sessionBegin() override;
};
