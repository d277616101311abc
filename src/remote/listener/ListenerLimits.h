#pragma once

#include <QtGlobal>
#include <algorithm>

// The figures the HTTP listener keeps, each named once here and once on the remote page's
// listener table; the stages read them from here.
struct ListenerLimits {
    // Descriptors of client connections the port holds at once: the process's file limit
    // less a reserve for the rest of the program (databases, logs, the push channel, the
    // store written at shut-down) of a quarter of it and at least reserveFilesLeast, and at
    // most boundMost.
    static constexpr int reserveFilesLeast = 128;
    static constexpr int boundMost = 4000;
    // Connections the system queues for accepting: a crowd connecting at once would
    // otherwise make it drop a line controller's connect, whose client tries again only a
    // second later.
    static constexpr int listenBacklog = 4096;
    // With no descriptor left in the program (the rest of it holds them), taking up pauses
    // this long rather than trying again at once and without end.
    static constexpr int acceptPauseMs = 250;
    // The system holds a new connection until its first bytes come, for at most about this
    // long (it rounds up to its own resends of the connect's answer: 1, 3, 7, 15 s); then it
    // is taken up without them, as silent.
    static constexpr int firstBytesS = 3;
    // A connection taken up with nothing yet from an address the token's requests came from
    // lately (a system flooded with connects hands connections over before their bytes) has
    // this long to send its request before a newcomer with nothing whole may take its place:
    // the line controller's connection is not the one that goes for the crowd's newest.
    static constexpr qint64 expectedMs = firstBytesS * 1000;
    // Addresses remembered for that, and how long after the token's last request from one.
    static constexpr int tokenAddressesMost = 32;
    static constexpr qint64 tokenAddressMs = 10 * 60 * 1000;
    // What one such address may hold expected at once: as many as it held of the token's
    // connections at once lately, and at most this many. Every local process of a station
    // connects from the line controller's own address: past that, a crowd from there is
    // ranked as the crowd it is.
    static constexpr int expectedPerAddressMost = 16;
    // Bytes of a new connection looked at before it is let in.
    static constexpr int peekBytes = 4096;
    // Places at the bound kept for connections being judged and for the token and halts: an
    // eighth of the bound, at most this many.
    static constexpr int doorPlacesMost = 16;
    // A client that has taken none of the answers waiting for it for this long is stalled:
    // it gives up its place for a newcomer with a whole request.
    static constexpr qint64 stallMs = 1000;

    static constexpr qint64 headBytes = 64 * 1024;
    // A request head has this long from its first byte, however its bytes trickle in.
    static constexpr int headMs = 10000;
    // A connection with nothing in flight and no byte moved for this long is closed.
    static constexpr int idleMs = 30000;
    // Requests one connection may send ahead of their answers; more close it.
    static constexpr int requestsAhead = 64;

    // Bytes of bodies being read or served, over all connections; a body that would pass
    // this is refused before it is kept. The server copies a body as it parses it, so one
    // body of the largest size a route allows is served at a time.
    static constexpr qint64 bodyBudgetBytes = 48 * 1024 * 1024;
    // A body must be complete this long after its head, plus bodyMsPerChunk for every
    // bodyChunkBytes it announced: each byte a trickling client sends would otherwise keep
    // its share of the budget for ever.
    static constexpr int bodyBaseMs = 10000;
    static constexpr int bodyMsPerChunk = 1000;
    static constexpr qint64 bodyChunkBytes = 64 * 1024;
    static constexpr qint64 bodyLimitMs(qint64 length)
    {
        return bodyBaseMs +
               (std::max<qint64>(0, length) + bodyChunkBytes - 1) / bodyChunkBytes * bodyMsPerChunk;
    }
    // A refused client gets this long to finish sending what it announced before its
    // connection is closed; its bytes are read and dropped meanwhile.
    static constexpr int drainMs = 5000;

    // Answers not yet taken by one client; past this nothing more is served to it.
    static constexpr qint64 unsentPerClientBytes = 1024 * 1024;
    // Answers not yet taken, over all connections. Past half of it, a connection that has
    // answers waiting is served nothing more until it takes them; past all of it, those
    // holding answers are closed, those without the token first, down to three quarters.
    static constexpr qint64 unsentAllBytes = 64 * 1024 * 1024;
    // Answers one step of the run queue may make that their clients do not take at once,
    // for clients without the token: a crowd that never reads is served a little at a time,
    // and the event loop comes round to everyone else between.
    static constexpr qint64 unreadPerStepBytes = 1024 * 1024;
    // Counted for each connection held in what a crowd makes the program hold, with the
    // answers not taken (its objects and the server's, what was read and written for it:
    // 10-30 KiB measured beside crowds). Once that has fallen by FreedMemory's step, the crowd
    // gone, the memory is handed back: the allocator would keep it for good.
    static constexpr qint64 heapPerConnectionBytes = 32 * 1024;
    // Bytes taken from a client at a time, and what its socket buffers meanwhile.
    static constexpr qint64 readChunkBytes = 64 * 1024;
    // What the system may hold of one connection's answers: past it they wait in this
    // process, where the bounds above apply.
    static constexpr int sendBufferBytes = 64 * 1024;

    // One step of the run queue, or of taking up and opening connections, before the event
    // loop reads what came meanwhile (a halt among it).
    static constexpr int stepMs = 10;
    // Of a step, what requests that are not urgent get, and what reading connections other
    // than the token's gets, while connections wait to be taken up or opened.
    static constexpr int plainShareMs = 2;
    // While thousands of connections are read and served, the system's queue of connections
    // not accepted is looked at this often, not only in the acceptor's own turns.
    static constexpr int takeUpEveryMs = 2;
};
