#pragma once

class QJsonObject;

// The remote interface's push channel, which sits above the records: a scope tells the
// clients through this. The push server implements it and the shell installs it once
// (objectRegistry.ws).
class PushChannel {
public:
    virtual ~PushChannel() = default;

    // From any thread; the notice goes out on the channel's own thread.
    virtual void push(const QJsonObject &notice) = 0;
};
