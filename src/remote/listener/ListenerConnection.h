#pragma once

#include "ConnectionTable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <unordered_map>

class DaemonSocket;

// One request framed and waiting for its turn, or a canned answer in its place.
struct PendingRequest {
    QByteArray request;       // for the server; empty for a canned answer
    QByteArray authorization; // taken out of the request's head
    QByteArray answer;        // a canned answer written in the request's turn
    bool closeAfter = false;  // the connection ends with this answer
    qint64 budget = 0;        // body bytes counted against the budget
    bool urgent = false;
};

// What the listener knows of one open connection: the request being framed, those framed
// and waiting, what the server holds, what the client has not taken yet, and the clocks
// that end slow or idle ones.
struct ListenerConnection {
    ConnectionTable::Id id = 0;
    enum State { Head, Body, Drain } state = Head;
    // Bytes read from the client and not framed yet, from inboxAt on.
    QByteArray inbox;
    qsizetype inboxAt = 0;
    QByteArray head;
    int lineLength = 0;
    QByteArray request; // the head and body being assembled
    QByteArray authorization;
    qint64 remaining = 0;
    qint64 budget = 0;     // of the request being assembled
    qint64 heldBudget = 0; // of the request the server holds meanwhile
    bool closeAfter = false;
    bool closeAfterHeld = false;
    // More requests came ahead of the held one's answer than a connection may send: they
    // were dropped unserved, what else comes is read away, and the connection ends once the
    // held one is answered (it may be applied already: its client hears of it).
    bool overrun = false;
    bool discardBody = false;
    bool yields = false; // the body being assembled gives way to authorised ones
    // The token's: a request of its came with the token, or a whole line of a head begun
    // carried it. Served ahead of those without, never closed for room.
    bool authorised = false;
    bool urgent = false; // the request being assembled
    // Its stream is read ahead of the others, and it is counted among the token's
    // connections from its address.
    bool readFirst = false;
    // Since the head of the body being read; invalid outside one.
    QElapsedTimer bodyStarted;
    qint64 bodyMs = 0;
    // Of the answers written to the client, those it has not taken yet, as last seen.
    qint64 unsent = 0;
    QList<PendingRequest> ready;
    qint64 readyBytes = 0;
    bool held = false;
    // What is held is a read (nobody needs it once its client went), of a request of HTTP/1.1
    // (which may be written an interim answer), and whether the client was written one.
    bool heldRead = false;
    bool servedHttp11 = false;
    bool askedListening = false;
    // The client shut its side: what it sent whole is answered, then the connection ends.
    bool sendingEnded = false;
    bool gone = false;
    bool closing = false;
    bool answeredRefusal = false;
    bool queued = false;
    // The server has it: a connection it does not have yet is neither read nor closed
    // before it is told.
    bool announced = false;
    // A request of its was handed to the server.
    bool served = false;
    QElapsedTimer lastActivity;
    // Since the first byte of the head being read; invalid between requests.
    QElapsedTimer headStarted;

    ConnectionTable::Holding holding() const
    {
        ConnectionTable::Holding h;
        h.begun = !request.isEmpty() || !head.isEmpty() || state == Body || inboxAt < inbox.size() ||
                  headStarted.isValid();
        h.sent = h.begun || served || !ready.isEmpty();
        h.whole = !ready.isEmpty();
        h.held = held;
        h.answering = unsent > 0;
        // A refused request's connection ends once its answer is out: nothing is in flight.
        h.served = served || answeredRefusal;
        h.token = authorised;
        h.halt = !ready.isEmpty() && ready.first().urgent;
        return h;
    }
};

// The open connections, by the socket the server reads; node-based, so a reference to one
// stays valid while others come and go.
using ListenerConnections = std::unordered_map<DaemonSocket *, ListenerConnection>;
