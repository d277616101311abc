/*
 * Defines the registry, whose pointers stay null until they are written.
 */
#include "ObjectRegistry.h"

ObjectRegistry objectRegistry;
