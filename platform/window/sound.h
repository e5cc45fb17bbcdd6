#pragma once
// A WAVE sound held in memory, played without waiting. No audio device is not an error.
#include <QByteArray>
#include <QTemporaryFile>
#include <memory>

class QSoundEffect;

namespace zel::platform {

class WaveSound {
public:
    WaveSound();
    ~WaveSound();
    WaveSound(const WaveSound&) = delete;
    WaveSound& operator=(const WaveSound&) = delete;

    // False when the bytes are not a RIFF/WAVE or cannot be staged in a temporary file.
    bool Open(const QByteArray& wave);
    // Starts the sound and returns at once; does nothing when not open.
    void Play();
    bool IsOpen() const;

private:
    std::unique_ptr<QTemporaryFile> FFile;  // the player needs a file; kept while we live
    std::unique_ptr<QSoundEffect> FEffect;
};

}  // namespace zel::platform
