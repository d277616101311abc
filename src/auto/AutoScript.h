#pragma once

#include <QString>
#include <optional>

class QObject;
class QQmlEngine;

// The script engine of the self-check and the self-test: one JavaScript engine for the
// life of its mode, whose global object holds the machine objects under fixed names,
// so what one run's script leaves there is there for the next. The engine follows its
// mode to the mode's thread and is used only there.
class AutoScript {
public:
    // owner: the mode; quitText: what a quit request of a script logs.
    AutoScript(QObject *owner, const QString &quitText);
    ~AutoScript();
    AutoScript(const AutoScript &) = delete;
    AutoScript &operator=(const AutoScript &) = delete;

    // activeObject, config, head, option, vision, door, clamp0 to clamp7, p0 to p7 and
    // ray, in this order; missing objects read as null in the script.
    void installMachine();
    // One more global; the object stays the application's.
    void install(const char *name, QObject *object);

    // What an uncaught error of a script is: its line (from 1) and its text form.
    struct Uncaught {
        int line = 0;
        QString text;
        // "Uncaught exception at line" + line + ":" + text, nothing added between.
        QString report() const;
    };
    // How a script ended: stopped by the operator, or on its own, perhaps with an error.
    struct Outcome {
        bool stopped = false;
        std::optional<Uncaught> uncaught;
    };
    // Evaluates script as a file without name whose first line is 1. A halt request cuts
    // it short and ends here with EX_USER_HALT; a stop request cuts it short as well (a
    // script that loops without asking for it could not be ended from the screen), and
    // a move it has commanded ends at its target first.
    Outcome run(const QString &script);

    QQmlEngine *engine() const { return m_engine; }

private:
    QQmlEngine *m_engine;
};
