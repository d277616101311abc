#pragma once

#include <QMetaObject>
#include <QObject>

// Whether a meta-call of this kind, on the calling thread, comes from the engine's side.
bool qmlEdgeGuards(QMetaObject::Call call);
// Hands the failure being handled to the sink and leaves the call's result at its
// default value.
void qmlEdgeReport(QObject *object, QMetaObject::Call call, int id, void **argv);

// The edge between the QML engine and a machine object. The engine reaches an object's
// invokables and property writes through its virtual meta-call; a failure thrown there
// would unwind through the engine's own frames, which are not built for it. So a call
// made on the user-interface thread through the meta-call reports its failure to the
// error sink and returns a default result. C++ callers call the member functions
// directly and still get the Ex.
//
// Every object handed to QML as a singleton is made as QmlEdge<Class>; it is its class in
// every other respect (same meta-object, same casts).
template <class T> class QmlEdge final : public T {
public:
    using T::T;

    int qt_metacall(QMetaObject::Call call, int id, void **argv) override
    {
        if (!qmlEdgeGuards(call))
            return T::qt_metacall(call, id, argv);
        try {
            return T::qt_metacall(call, id, argv);
        } catch (...) {
            qmlEdgeReport(this, call, id, argv);
            return -1;
        }
    }
};
