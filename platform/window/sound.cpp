#include "platform/window/sound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace zel::platform {

namespace {

bool LooksLikeWave(const QByteArray& bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
}

}  // namespace

WaveSound::WaveSound() = default;
WaveSound::~WaveSound() = default;

bool WaveSound::Open(const QByteArray& wave)
{
    FEffect.reset();
    FFile.reset();
    if (!LooksLikeWave(wave)) return false;
    auto file = std::make_unique<QTemporaryFile>(QStringLiteral("zel-sound-XXXXXX.wav"));
    if (!file->open() || file->write(wave) != wave.size() || !file->flush()) return false;
    FFile = std::move(file);
    // Without an output device there is nothing to play on; the sound stays open and
    // Play() simply does nothing, as on a PC without speakers.
    if (QMediaDevices::defaultAudioOutput().isNull()) return true;
    FEffect = std::make_unique<QSoundEffect>();
    FEffect->setSource(QUrl::fromLocalFile(FFile->fileName()));
    return true;
}

void WaveSound::Play()
{
    if (FEffect) FEffect->play();
}

bool WaveSound::IsOpen() const
{
    return FFile != nullptr;
}

}  // namespace zel::platform
