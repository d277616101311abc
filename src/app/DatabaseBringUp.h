#pragma once

#include <QString>

// The record databases at start-up: "users.db", then "sessions.db", in the library
// folder, each brought up to the compiled-in schema. A failure shows its critical box
// (a missing script only its log line); the caller ends the program with the code
// returned.
class DatabaseBringUp {
public:
    // 0 when both are open, else -1.
    static int open(const QString &pathLib);
};
