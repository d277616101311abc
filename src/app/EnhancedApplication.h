#pragma once

#include <QApplication>

// The application object: the widget application with a last line of defence in
// event delivery.
class EnhancedApplication : public QApplication {
    Q_OBJECT

public:
    EnhancedApplication(int &argc, char **argv);

    // A standard exception that escapes an event handler ends the program with a
    // fatal record "fatal: <what>" in the log. The machine error record is left to
    // the terminate handler: every edge of the program catches it on its own.
    bool notify(QObject *receiver, QEvent *event) override;
};
