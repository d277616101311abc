#pragma once

#include <QString>

class QJsonObject;

// What the project reload asks of the project scope, which sits above the automatic
// modes. The scope implements it; the shell hands it to the reload.
class ReloadableProject {
public:
    virtual ~ReloadableProject() = default;

    // From any thread: applied on the scope's own thread, returning once done.
    virtual void takeConf(const QJsonObject &conf) = 0;
    virtual QString label() const = 0;
    virtual QString mode() const = 0;
    virtual void setLabel(QString label) = 0;
    virtual void setMode(QString mode) = 0;
};
