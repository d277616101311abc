#include "QmlEdge.h"

#include "XRay.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaMethod>
#include <QThread>

namespace {
// The script engine running on this thread, and how deep this thread is in guarded calls.
thread_local QJSEngine *scriptEngine = nullptr;
thread_local int guardedDepth = 0;
} // namespace

QmlEdgeCall::QmlEdgeCall()
{
    ++guardedDepth;
}

QmlEdgeCall::~QmlEdgeCall()
{
    --guardedDepth;
}

ScriptEdge::ScriptEdge(QJSEngine *engine) : m_outer(scriptEngine)
{
    scriptEngine = engine;
}

ScriptEdge::~ScriptEdge()
{
    scriptEngine = m_outer;
}

bool qmlEdgeGuards(QMetaObject::Call call)
{
    if (call != QMetaObject::InvokeMetaMethod && call != QMetaObject::WriteProperty)
        return false;
    // A script's call into a machine object; what that object calls in turn keeps its
    // failures for its C++ caller.
    if (scriptEngine)
        return guardedDepth == 0;
    // The engine lives on the user-interface thread; property writes by name from the
    // server's thread keep their failures for the route that made them.
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void qmlEdgeReport(QObject *object, QMetaObject::Call call, int id, void **argv)
{
    const QMetaObject *meta = object->metaObject();
    QByteArray what = meta->className();
    if (call == QMetaObject::InvokeMetaMethod) {
        const QMetaMethod method = meta->method(id);
        what += "::" + method.methodSignature();
        // The result was never assigned: the engine gets the type's default value.
        if (const QMetaType type = method.returnMetaType();
            argv && argv[0] && type.isValid() && type.id() != QMetaType::Void) {
            type.destruct(argv[0]);
            type.construct(argv[0]);
        }
    } else {
        what += "::" + QByteArray(meta->property(id).name());
    }
    const Ex ex = xrayReportCurrentException(what.constData(), __FILE__, __LINE__);
    if (scriptEngine)
        scriptEngine->throwError(ex.brief());
}
