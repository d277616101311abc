#include "LifeCycle.h"

QObject *machineLifeCycle = nullptr;
