#pragma once

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QStringList>

// The test side of our stand-in for the camera SDK: the library itself, built with the
// tests, and the switch board it exports next to the SDK's entry points. The board is
// reached through the very copy the program loads from the installation folder, so both
// see one state.
//
// The fake's sensor image: every pixel tells where it lies. Rows are padded to 4 bytes
// with 0xee, which no straight row ever shows.
inline unsigned char fakeImvPixel(unsigned x, unsigned y)
{
    return (unsigned char)((x * 3 + y * 7) % 251);
}

class FakeImv {
public:
    // The full fake, and one that lacks IMV_Open.
    static QString fullLibrary() { return QStringLiteral(FAKE_IMV_DIR "/MVSDKmd.dll"); }
    static QString libraryWithoutOpen() { return QStringLiteral(FAKE_IMV_NOOPEN_DIR "/MVSDKmd.dll"); }

    // Copies the library into the installation folder, where the loader looks for it.
    static bool install(const QString &library, const QString &installFolder)
    {
        const QString target = QDir(installFolder).filePath(QStringLiteral("MVSDKmd.dll"));
        QFile::remove(target);
        return QFile::copy(library, target);
    }

    // Binds to the copy in the installation folder (loaded once per process).
    explicit FakeImv(const QString &installFolder)
        : m_library(QDir(installFolder).filePath(QStringLiteral("MVSDKmd.dll")))
    {
        m_library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!m_library.load())
            return;
        resolve(reset, "fakeImv_reset");
        resolve(addDevice, "fakeImv_addDevice");
        resolve(failEntry, "fakeImv_failEntry");
        resolve(setSensor, "fakeImv_setSensor");
        resolve(setConnected, "fakeImv_setConnected");
        resolve(dropTriggers, "fakeImv_dropTriggers");
        resolve(raiseLine1, "fakeImv_raiseLine1");
        resolve(addFeature, "fakeImv_addFeature");
        resolve(takeCallsText, "fakeImv_takeCalls");
        resolve(framesDelivered, "fakeImv_framesDelivered");
        resolve(handleCount, "fakeImv_handleCount");
    }
    bool isValid() const { return reset && takeCallsText && framesDelivered; }

    // Every SDK call since the last take, one a line: the entry's name, then its
    // arguments (handles as h1, h2 ...; texts as they are; numbers in decimal).
    QStringList takeCalls() const
    {
        return QString::fromUtf8(takeCallsText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Back to the start: no devices, no failures, connected, a 1280 x 1024 sensor, the
    // record emptied; handles still open are forgotten.
    void (*reset)() = nullptr;
    void (*addDevice)(int type, const char *key, const char *userId, const char *serial, const char *vendor,
                      const char *model) = nullptr;
    // From now on the named entry returns code (0 ends it) without doing anything.
    void (*failEntry)(const char *name, int code) = nullptr;
    void (*setSensor)(unsigned width, unsigned height) = nullptr;
    // Disconnected: every call fails and no frame comes, until connected again.
    void (*setConnected)(bool connected) = nullptr;
    // The next n triggers are taken and give no frame (the grab times out).
    void (*dropTriggers)(int n) = nullptr;
    // A rising edge on Line1: a frame for every camera grabbing on that source.
    void (*raiseLine1)() = nullptr;
    // A feature every camera has from now on, of a type code and a value; an enumeration
    // lists its symbols separated by "|", the first being the current one.
    void (*addFeature)(const char *name, unsigned type, const char *value) = nullptr;
    const char *(*takeCallsText)() = nullptr;
    int (*framesDelivered)() = nullptr;
    int (*handleCount)() = nullptr;

private:
    template <typename F> void resolve(F &slot, const char *name)
    {
        slot = reinterpret_cast<F>(m_library.resolve(name));
    }

    QLibrary m_library;
};
