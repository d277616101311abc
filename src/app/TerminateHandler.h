#pragma once

// The standard terminate handler of the program: a critical box "Terminated" /
// "Terminated unexpectedly.", then the standard end of a terminate.
[[noreturn]] void terminateHandler();
