#pragma once

#include <QMetaObject>
#include <QObject>

class QJSEngine;

// Whether a meta-call of this kind, on the calling thread, comes from the engine's side.
bool qmlEdgeGuards(QMetaObject::Call call);
// Hands the failure being handled to the sink and leaves the call's result at its
// default value; inside a script run the script sees the failure as its own error.
void qmlEdgeReport(QObject *object, QMetaObject::Call call, int id, void **argv);

// Marks the calling thread as inside a guarded meta-call for as long as it lives: a
// machine object that a guarded call reaches through a meta-call of its own on this
// thread leaves its failure to the outer guard.
class QmlEdgeCall {
public:
    QmlEdgeCall();
    ~QmlEdgeCall();
    QmlEdgeCall(const QmlEdgeCall &) = delete;
    QmlEdgeCall &operator=(const QmlEdgeCall &) = delete;
};

// While one of these lives, engine runs a script on the calling thread (a mode's
// thread, not the interface's): the calls the script makes into machine objects are
// guarded as the interface's are, and a failure ends the script with an error carrying
// its brief, which the script may catch. An exception unwinding through the script
// engine's frames leaves the engine unusable.
class ScriptEdge {
public:
    explicit ScriptEdge(QJSEngine *engine);
    ~ScriptEdge();
    ScriptEdge(const ScriptEdge &) = delete;
    ScriptEdge &operator=(const ScriptEdge &) = delete;

private:
    QJSEngine *const m_outer;
};

// The edge between the QML engine and a machine object. The engine reaches an object's
// invokables and property writes through its virtual meta-call; a failure thrown there
// would unwind through the engine's own frames, which are not built for it. So a call
// made on the user-interface thread through the meta-call reports its failure to the
// error sink and returns a default result. C++ callers call the member functions
// directly and still get the Ex.
//
// Every object handed to QML as a singleton or to a script engine as a global is made as
// QmlEdge<Class>; it is its class in every other respect (same meta-object, same casts).
template <class T> class QmlEdge final : public T {
public:
    using T::T;

    int qt_metacall(QMetaObject::Call call, int id, void **argv) override
    {
        if (!qmlEdgeGuards(call))
            return T::qt_metacall(call, id, argv);
        const QmlEdgeCall inside;
        try {
            return T::qt_metacall(call, id, argv);
        } catch (...) {
            qmlEdgeReport(this, call, id, argv);
            return -1;
        }
    }
};
