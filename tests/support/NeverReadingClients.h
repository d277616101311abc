#pragma once

#include "CrowdClients.h"

// A child process with count connections to port on loopback, each with a small receive
// buffer, that sends requests and never reads an answer; it writes a byte to done once
// all are sent and ends with its parent. With ownAddresses each comes from an address of
// its own.
inline pid_t neverReadingClients(quint16 port, int count, const QByteArray &requests, int done,
                                 bool ownAddresses = false)
{
    Crowd crowd;
    crowd.opening = requests;
    crowd.ownAddresses = ownAddresses;
    return crowdClients(port, count, crowd, done);
}
