#pragma once

#include <QtGlobal>

// The property convention: a setter stores and announces only a change, and doubles
// count as changed only beyond a relative tolerance.
template <typename T> bool sameValue(const T &a, const T &b)
{
    return a == b;
}

inline bool sameValue(double a, double b)
{
    return qFuzzyCompare(a, b);
}

// The setter of one property member under that convention, emitting name##Changed.
#define PROPERTY_RULE_SETTER(Class, Type, Name, name, member)                                                \
    void Class::set##Name(Type v)                                                                            \
    {                                                                                                        \
        if (sameValue(member, v))                                                                            \
            return;                                                                                          \
        member = v;                                                                                          \
        emit name##Changed();                                                                                \
    }
