#pragma once

#include <QString>
#include <QStringList>

namespace nidora::media {

// Engine-wide settings, filled by the application from its configuration when the engine is
// created. The engine itself reads no files and no environment (except NIDORA_MEDIA_DEBUG, see
// MediaEngine).
struct MediaEngineOptions {
    enum class CaptureSource {
        TestPattern, // moving test pattern and a tone: deterministic, for tests and demos
        Devices,     // camera and microphone when present, test sources otherwise
    };
    enum class TestAudio { Tone, Silence };

    CaptureSource captureSource = CaptureSource::TestPattern;
    TestAudio testAudio = TestAudio::Tone;

    // Addresses libnice gathers on. Empty: every interface (production). A loopback-only
    // network gathers nothing unless this names 127.0.0.1, which then restricts gathering to it.
    QStringList iceLocalAddresses;

    // Receive jitter buffer; webrtcbin's own default (200 ms) is tuned for the open internet.
    int jitterBufferLatencyMs = 50;

    // Play received audio on the default output device. Off for headless tests.
    bool playRemoteAudio = true;

    // Incoming-media liveness: no packet for this long turns a connected peer "disconnected",
    // and for the second one "failed". webrtcbin alone never notices a vanished peer.
    int disconnectedAfterMs = 3000;
    int failedAfterMs = 30000;

    // Test pattern only: noise instead of the moving ball. No encoder compresses it, so a sender
    // spends all the bitrate it is allowed, as a busy real scene does: what rate control on a
    // slow link needs to be measured.
    bool noiseTestPattern = false;

    // Test pattern only: draw a binary frame counter into each frame (see FrameStamp).
    bool stampFrameCounter = false;
    // Test pattern only: draw the capture time instead (FrameStamp::clockStamp), for a viewer in
    // another process. Wins over the counter.
    bool stampCaptureTime = false;

    // Generate the DTLS certificate in the background when the engine is created, so the first
    // offer does not pay for it.
    bool warmUpCertificate = true;
};

} // namespace nidora::media
