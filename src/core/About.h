#pragma once

#include <QObject>
#include <QString>

// clang-format off
#define ABOUT_PROPERTIES(X) \
    X(version)              \
    X(build)                \
    X(date)                 \
    X(time)                 \
    X(company)              \
    X(product)              \
    X(model)                \
    X(opencv)               \
    X(qt)
// clang-format on

// What was built, when, and against which library versions.
class About : public QObject {
    Q_OBJECT
#define ABOUT_PROPERTY(name) Q_PROPERTY(QString name READ name CONSTANT)
    ABOUT_PROPERTIES(ABOUT_PROPERTY)
#undef ABOUT_PROPERTY

public:
    explicit About(QObject *parent = nullptr);

    // The build's own mark beside the version (its commit, or a build number; "unknown"
    // for a build from sources without their history): the property build.
    static QString buildMark();

#define ABOUT_GETTER(name)                                                                                   \
    QString name() const                                                                                     \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }
    ABOUT_PROPERTIES(ABOUT_GETTER)
#undef ABOUT_GETTER

private:
#define ABOUT_MEMBER(name) QString m_##name;
    ABOUT_PROPERTIES(ABOUT_MEMBER)
#undef ABOUT_MEMBER
};
