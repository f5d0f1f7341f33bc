// Records frames through the desktop recorder in real time and says after each one how many
// are in the file; the test kills this process with SIGKILL partway.
#include "core/desktop_recorder_channel.h"
#include "gstreamer/gst_recorder_backend.h"
#include "png_frames.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdio>

using namespace nidora::recorder;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: recorder_kill_driver FILE.mp4\n");
        return 2;
    }
    DesktopRecorderChannel channel(std::make_shared<GstRecorderBackend>());
    ChannelMap start;
    start.emplace("path", std::string(argv[1]));
    start.emplace("fps", 8.0);
    start.emplace("enableAudio", true);
    if (channel.handle("start", start).kind != ChannelReply::Kind::success)
        return 1;
    for (int index = 0; index < 100'000; ++index) {
        const QByteArray png = pngFrame(QSize(320, 240), index);
        ChannelMap frame;
        frame.emplace("bytes", ChannelBytes(png.begin(), png.end()));
        const ChannelReply reply = channel.handle("appendPng", frame);
        const auto* counts = reply.value.get<ChannelMap>();
        std::printf("frames %d\n", counts ? *counts->at("frames").get<std::int32_t>() : -1);
        std::fflush(stdout);
        QThread::msleep(125);
    }
    return 0;
}
