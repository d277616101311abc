/*
 * Wraps Qt's event delivery: an Ex is passed on unchanged, and another standard exception ends the
 * program through qFatal().
 */
#include "EnhancedApplication.h"

#include "core/Ex.h"

#include <exception>

EnhancedApplication::EnhancedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool EnhancedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Ex &) {
        throw;
    } catch (const std::exception &e) {
        qFatal("fatal: %s", e.what());
    }
}
