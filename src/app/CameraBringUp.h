#pragma once

class Config;

// The cameras at start-up: when a camera position is configured "Huaray", the camera SDK
// must load and find cameras; each failure shows its critical box and the caller ends
// the program with the code returned. Simulated cameras need nothing.
class CameraBringUp {
public:
    // 0 when the cameras can be made, else 2.
    static int checkSdk(const Config &config);
};
