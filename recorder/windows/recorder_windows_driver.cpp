// Drives the Windows desktop recorder without a host window: start, the same PNG N times, stop.
// Prints the counts of every reply. Used as a build check, and run under wine where present.
#include "core/desktop_recorder_channel.h"
#include "core/nv12_converter.h"
#include "windows/mf_recorder_backend.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

using namespace nidora::recorder;

namespace {

int framesOf(const ChannelReply& reply)
{
    const auto* map = reply.value.get<ChannelMap>();
    const auto found = map ? map->find("frames") : ChannelMap::const_iterator();
    return map && found != map->end() ? *found->second.get<std::int32_t>() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: recorder_windows_driver FRAME.png OUT.mp4 COUNT\n");
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    ChannelBytes png((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const int count = std::atoi(argv[3]);

    // What this system's backend can do, step by step, before the channel runs it.
    auto backend = std::make_shared<MfRecorderBackend>();
    std::printf("startup %s\n", backend->startup() ? "ok" : "failed");
    const auto picture = backend->decodePng(png.data(), png.size());
    std::printf("decode %dx%d\n", picture ? picture->width : 0, picture ? picture->height : 0);
    if (picture) {
        WriterSettings probe{std::string(argv[2]) + ".probe.mp4", picture->width, picture->height, nv12Stride(picture->width), 8, false};
        auto writer = backend->createWriter(probe);
        std::printf("writer %s\n", writer ? "ok" : "failed");
        if (writer)
            writer->finalize();
    }
    std::fflush(stdout);

    DesktopRecorderChannel channel(backend);
    ChannelMap start;
    start.emplace("path", std::string(argv[2]));
    start.emplace("fps", 8.0);
    start.emplace("enableAudio", false);
    const ChannelReply started = channel.handle("start", start);
    if (started.kind != ChannelReply::Kind::success) {
        std::printf("start failed: %s %s\n", started.code.c_str(), started.message.c_str());
        return 1;
    }
    int frames = 0;
    for (int i = 0; i < count; ++i) {
        ChannelMap frame;
        frame.emplace("bytes", png);
        frames = framesOf(channel.handle("appendPng", frame));
    }
    const int stopped = framesOf(channel.handle("stop", ChannelValue()));
    std::printf("frames %d stopped %d\n", frames, stopped);
    return stopped == count ? 0 : 1;
}
