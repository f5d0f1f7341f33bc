// The portable core of the desktop recorder over a fake backend: the channel's replies, counts,
// picture conversion, timing and sound handling.
#include "core/argument_readers.h"
#include "core/audio_mixdown.h"
#include "core/desktop_recorder_channel.h"
#include "core/media_timing.h"
#include "core/nv12_converter.h"
#include "fake_recorder_backend.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace nidora::recorder;

// Lets QTest keep a ChannelValue in a data table and fetch it again. It has to stand outside any
// namespace and before the first use as a column type.
Q_DECLARE_METATYPE(nidora::recorder::ChannelValue)

namespace {

// Gives an empty map when the reply carries no map, so the helpers below can look up keys in any
// reply.
ChannelMap counts(const ChannelReply& reply)
{
    const auto* map = reply.value.get<ChannelMap>();
    return map ? *map : ChannelMap();
}

// -1 means that the reply has no count, which keeps an error apart from a recording with 0 frames.
// The count has to be stored as std::int32_t, since the result of get is used without a check.
int frames(const ChannelReply& reply)
{
    const auto map = counts(reply);
    const auto found = map.find("frames");
    return found == map.end() ? -1 : *found->second.get<std::int32_t>();
}

// A missing key also reads as false, so a check for false does not show that the reply had the
// key.
bool hasAudio(const ChannelReply& reply)
{
    const auto map = counts(reply);
    const auto found = map.find("hasAudio");
    return found != map.end() && *found->second.get<bool>();
}

// Sound is off unless a test asks for it, while the channel itself turns it on when the key is
// missing. An empty track leaves the key out altogether instead of sending an empty name, and that
// is how tests reach the channel's choice of recording.
ChannelMap startArguments(const std::string& path, const std::string& track = {}, bool audio = false, double fps = 8)
{
    ChannelMap arguments;
    arguments.emplace("path", path);
    arguments.emplace("fps", fps);
    arguments.emplace("enableAudio", audio);
    if (!track.empty())
        arguments.emplace("videoTrackId", track);
    return arguments;
}

// Wraps the bytes as an appendPng argument. As in startArguments, an empty track means that the
// key is absent.
ChannelMap frame(std::vector<std::uint8_t> bytes, const std::string& track = {})
{
    ChannelMap arguments;
    arguments.emplace("bytes", ChannelBytes(std::move(bytes)));
    if (!track.empty())
        arguments.emplace("videoTrackId", track);
    return arguments;
}

ChannelMap trackOnly(const std::string& track)
{
    ChannelMap arguments;
    arguments.emplace("videoTrackId", track);
    return arguments;
}

// A sine of about 421 Hz, the same in both channels, so mixing down to mono keeps its level. 441
// frames are 10 ms and hold about four periods, enough to reach the peak. An amplitude of 0 gives
// a packet that is quiet without carrying the silent flag.
LoopbackPacket floatStereo44k(float amplitude, std::size_t frameCount = 441)
{
    LoopbackPacket packet{SampleFormat::float32, 2, 44'100, frameCount, false, {}};
    std::vector<float> samples(frameCount * 2);
    for (std::size_t i = 0; i < frameCount; ++i)
        samples[2 * i] = samples[2 * i + 1] = amplitude * float(std::sin(double(i) * 0.06));
    packet.data.resize(samples.size() * 4);
    std::memcpy(packet.data.data(), samples.data(), packet.data.size());
    return packet;
}

// One opaque colour for the whole picture, with the bytes of a pixel in the order blue, green,
// red, alpha.
BgraPicture solid(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    BgraPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = b;
        picture.pixels[i + 1] = g;
        picture.pixels[i + 2] = r;
        picture.pixels[i + 3] = 255;
    }
    return picture;
}

} // namespace

// The first half checks the core's plain functions with numbers worked out by hand. The second
// half sends calls through the channel and compares the replies with what the fake backend logged.
// Each of those tests makes its own backend and channel, so no recording carries over from one to
// the next.
class TestRecorderCore : public QObject
{
    Q_OBJECT

private slots:
    void numberReader_data()
    {
        QTest::addColumn<ChannelValue>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("int32") << ChannelValue(std::int32_t(6)) << 6.0;
        // Needs more than 32 bits but fits a double exactly, so a reader that narrows the value on
        // the way would be caught.
        QTest::newRow("int64") << ChannelValue(std::int64_t(1) << 40) << double(std::int64_t(1) << 40);
        QTest::newRow("double") << ChannelValue(6.5) << 6.5;
        QTest::newRow("true") << ChannelValue(true) << 1.0;
        QTest::newRow("false") << ChannelValue(false) << 0.0;
        // 8 is the fallback that numberReader passes. Text is not parsed, so "12" does not become
        // 12.
        QTest::newRow("text is not a number") << ChannelValue(std::string("12")) << 8.0;
        QTest::newRow("null") << ChannelValue() << 8.0;
    }
    void numberReader()
    {
        QFETCH(ChannelValue, value);
        QFETCH(double, expected);
        ChannelMap arguments;
        arguments.emplace("fps", value);
        QCOMPARE(readNumber(arguments, "fps", 8), expected);
        // A missing key gives the same fallback as a value of the wrong type.
        QCOMPARE(readNumber(ChannelMap(), "fps", 8), 8.0);
    }

    void boolStringAndBytesReaders()
    {
        ChannelMap arguments;
        arguments.emplace("flag", std::int32_t(1));
        arguments.emplace("on", false);
        arguments.emplace("text", std::string("a/b.mp4"));
        arguments.emplace("number", 3.0);
        arguments.emplace("bytes", ChannelBytes{1, 2});
        QCOMPARE(readBool(arguments, "flag", true), true); // 1 is not a boolean: the fallback
        QCOMPARE(readBool(arguments, "on", true), false);
        QCOMPARE(readString(arguments, "text"), std::string("a/b.mp4"));
        // The wrong type gives an empty string, the same as no text at all. The channel can
        // therefore refuse a number as path with the same message as a missing path.
        QCOMPARE(readString(arguments, "number"), std::string());
        QVERIFY(readBytes(arguments, "bytes"));
        QCOMPARE(readBytes(arguments, "bytes")->size(), std::size_t(2));
        QVERIFY(!readBytes(arguments, "text"));
    }

    // Durations are in units of 100 ns, so one second is 10,000,000. Rates below 1 or above 30 are
    // moved to the nearest bound first: 60 becomes 30, and 10,000,000 / 30 gives 333,333.
    void frameTiming_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("clamped");
        QTest::addColumn<qint64>("duration");
        QTest::newRow("8") << 8.0 << 8.0 << qint64(1'250'000);
        // 10,000,000 / 6 is 1,666,666.67; the fraction is cut off, not rounded up.
        QTest::newRow("6 truncates") << 6.0 << 6.0 << qint64(1'666'666);
        QTest::newRow("4") << 4.0 << 4.0 << qint64(2'500'000);
        QTest::newRow("0.5 is 1") << 0.5 << 1.0 << qint64(10'000'000);
        QTest::newRow("60 is 30") << 60.0 << 30.0 << qint64(333'333);
        // NaN is neither below nor above a bound, as every ordered comparison with it is false, so
        // it needs a rule of its own.
        QTest::newRow("not a number is 8") << std::numeric_limits<double>::quiet_NaN() << 8.0 << qint64(1'250'000);
        QTest::newRow("infinity is 30") << std::numeric_limits<double>::infinity() << 30.0 << qint64(333'333);
    }
    void frameTiming()
    {
        QFETCH(double, fps);
        QFETCH(double, clamped);
        QFETCH(qint64, duration);
        QCOMPARE(clampFps(fps), clamped);
        // Gets the raw rate, not the clamped one, so this also shows that frameDuration limits the
        // rate itself.
        QCOMPARE(frameDuration(fps), duration);
    }

    void audioTiming()
    {
        QCOMPARE(audioTicks(48'000), ticksPerSecond);
        // 441 · 10,000,000 / 48,000 is exactly 91,875, so nothing is lost here; one sample, 208.33
        // ticks, shows the cut.
        QCOMPARE(audioTicks(441), qint64(91'875));
        QCOMPARE(audioTicks(1), qint64(208)); // truncated
        QCOMPARE(audioSamplesForVideo(8, frameDuration(8)), qint64(48'000));
        // The cut in the frame duration carries on: 1,666,666 ticks are 7,999.997 samples, which
        // gives 7,999 and not 8,000.
        QCOMPARE(audioSamplesForVideo(1, frameDuration(6)), qint64(7'999));
    }

    // Expected values are in video range, where black is 16 and white 235 in luma, and 128 in both
    // colour planes means no colour.
    void nv12Colours_data()
    {
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::newRow("white") << 255 << 255 << 255 << 235 << 128 << 128;
        QTest::newRow("black") << 0 << 0 << 0 << 16 << 128 << 128;
        QTest::newRow("red") << 0 << 0 << 255 << 82 << 90 << 240;
        QTest::newRow("green") << 0 << 255 << 0 << 144 << 54 << 34;
        QTest::newRow("blue") << 255 << 0 << 0 << 41 << 240 << 110;
    }
    void nv12Colours()
    {
        QFETCH(int, b);
        QFETCH(int, g);
        QFETCH(int, r);
        const BgraPicture picture = solid(2, 2, std::uint8_t(b), std::uint8_t(g), std::uint8_t(r));
        const int stride = nv12Stride(2);
        // The buffer starts with a value that no expected result uses, so a byte the converter
        // left untouched shows up.
        std::vector<std::uint8_t> out(nv12Size(stride, 2), 0xaa);
        convertToNv12(picture, stride, out.data());
        QTEST(int(out[0]), "y");
        // The second pixel of the second row. Rows lie a stride apart, 16 bytes here, not the
        // picture's width of 2.
        QTEST(int(out[stride + 1]), "y");
        // The colour plane begins after two luma rows, with U and V side by side. The four pixels
        // of the picture share this one pair.
        QTEST(int(out[2 * stride]), "u");
        QTEST(int(out[2 * stride + 1]), "v");
    }

    void nv12LayoutPadsRowsAndAveragesBlocks()
    {
        // 4 × 2: the left 2 × 2 block has one white pixel among three black ones.
        BgraPicture picture = solid(4, 2, 0, 0, 0);
        // Turns just the first pixel white, all four of its bytes.
        std::memset(picture.pixels.data(), 255, 4);
        const int stride = nv12Stride(4);
        // Rows are padded up to a multiple of 16 bytes: 4 becomes 16, 640 stays as it is and 642
        // becomes 656.
        QCOMPARE(stride, 16);
        QCOMPARE(nv12Stride(640), 640);
        QCOMPARE(nv12Stride(642), 656);
        std::vector<std::uint8_t> out(nv12Size(stride, 2), 0xaa);
        // Two luma rows and one colour row, since colour has half the rows: 3 · 16 bytes.
        QCOMPARE(out.size(), std::size_t(48));
        convertToNv12(picture, stride, out.data());
        QCOMPARE(int(out[0]), 235);
        QCOMPARE(int(out[1]), 16);
        QCOMPARE(int(out[4]), 0); // padding past the width is zeroed
        QCOMPARE(int(out[stride + 15]), 0);
        // Block average 63 (255 / 4, truncated) in every channel: grey, no colour.
        QCOMPARE(int(out[2 * stride]), 128);
        QCOMPARE(int(out[2 * stride + 1]), 128);
        // Four pixels across need two U and V pairs, bytes 0..3 of the colour row, so byte 4 is
        // padding and has to be zero.
        QCOMPARE(int(out[2 * stride + 4]), 0);
    }

    // Each target pixel takes the source pixel at x · source width / target width, cut to a whole
    // number, and likewise for y. Nothing is blended, so the results are source values.
    void nearestNeighbourScaling()
    {
        // A 3 × 2 source with pixel values 0..5 (in the blue byte).
        BgraPicture source{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0)};
        for (int i = 0; i < 6; ++i)
            source.pixels[i * 4] = std::uint8_t(i);
        const auto blueAt = [](const BgraPicture& p, int x, int y) { return int(p.pixels[(y * p.width + x) * 4]); };

        const BgraPicture down = scaleNearest(source, 2, 1);
        QCOMPARE(blueAt(down, 0, 0), 0);
        QCOMPARE(blueAt(down, 1, 0), 1); // x = 1 · 3 / 2 = 1

        const BgraPicture up = scaleNearest(source, 6, 4);
        QCOMPARE(blueAt(up, 5, 0), 2); // 5 · 3 / 6 = 2
        // x = 3 · 3 / 6 = 1 and y = 3 · 2 / 4 = 1, which is pixel 1 · 3 + 1 = 4 of the source.
        QCOMPARE(blueAt(up, 3, 3), 4); // source (1, 1)
        QCOMPARE(blueAt(up, 0, 1), 0);
        // Row 2 of 4 maps to source row 2 · 2 / 4 = 1, whose first value is 3, while row 1 above
        // still maps to row 0.
        QCOMPARE(blueAt(up, 0, 2), 3);
    }

    void mixDown()
    {
        LoopbackPacket ints{SampleFormat::int16, 2, 48'000, 2, false, {}};
        // The second pair adds up to 65,534, which does not fit 16 bits, so the sum has to be made
        // in a wider type before it is halved.
        const std::int16_t interleaved[] = {3, -4, 32767, 32767};
        ints.data.assign(reinterpret_cast<const std::uint8_t*>(interleaved), reinterpret_cast<const std::uint8_t*>(interleaved) + sizeof interleaved);
        QCOMPARE(mixDownToMono(ints), (std::vector<std::int16_t>{0, 32767})); // -1 / 2 truncates to 0

        LoopbackPacket floats{SampleFormat::float32, 2, 48'000, 3, false, {}};
        const float samples[] = {0.5f, 0.25f, 3.0f, 2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
        floats.data.assign(reinterpret_cast<const std::uint8_t*>(samples), reinterpret_cast<const std::uint8_t*>(samples) + sizeof samples);
        // The second frame averages 2.5 and is held at 32,767. In the third, NaN counts as 0:
        // -0.25 · 32767 = -8191.75, which rounds to -8192.
        QCOMPARE(mixDownToMono(floats), (std::vector<std::int16_t>{12288, 32767, -8192})); // 0.375 · 32767 rounds to 12288

        LoopbackPacket shortData = ints;
        // Claims three frames over data for two, 8 bytes where 12 are needed. The whole packet is
        // given up instead of reading past its end.
        shortData.frames = 3;
        QVERIFY(mixDownToMono(shortData).empty());
        LoopbackPacket unsupported = ints;
        unsupported.format = SampleFormat::unsupported;
        QVERIFY(mixDownToMono(unsupported).empty());
    }

    void resampling()
    {
        // 10 ms at 44,100 Hz, which has to become 480 samples at 48,000 Hz. Each output sample
        // moves on by 44,100 / 48,000 = 0.91875 input samples.
        std::vector<std::int16_t> ramp(441);
        for (int i = 0; i < 441; ++i)
            ramp[i] = std::int16_t(i * 10);
        const auto out = resampleTo48k(ramp, 44'100);
        QCOMPARE(out.size(), std::size_t(480));
        QCOMPARE(out[0], std::int16_t(0));
        QCOMPARE(out[1], std::int16_t(9)); // p = 0.91875: 0 + 10 · 0.91875, rounded
        // The last position is 479 · 0.91875 = 440.08, just beyond the final input index of 440.
        QCOMPARE(out.back(), std::int16_t(4400)); // the last input sample repeats past the end
        // One sample at double the rate would come to half a sample, so the length is raised to
        // one.
        QCOMPARE(resampleTo48k({7}, 96'000), (std::vector<std::int16_t>{7})); // at least one sample
        QCOMPARE(resampleTo48k({1, 2, 3}, 48'000), (std::vector<std::int16_t>{1, 2, 3}));
        // Steps of half a sample read positions 0, 0.5, 1 and 1.5. The last has no right
        // neighbour, so 200 is repeated.
        QCOMPARE(resampleTo48k({100, 200}, 24'000), (std::vector<std::int16_t>{100, 150, 200, 200}));
    }

    // The size of a sample counts, not its sign, and 180 itself is still quiet. A single louder
    // sample is enough.
    void audibleThreshold()
    {
        QVERIFY(!isAudible({180, -180, 0}));
        QVERIFY(isAudible({0, 181}));
        QVERIFY(isAudible({-181}));
    }

    // The rows follow the order of the channel's checks: the method name, then the map, then the
    // needed key, then the track. Each row breaks one of them, which ties the message to that
    // check.
    void badCallsGiveTheirErrors_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<ChannelValue>("argument");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const int error = int(ChannelReply::Kind::error);
        ChannelMap emptyPath;
        emptyPath.emplace("path", std::string());
        ChannelMap pathNotText;
        pathNotText.emplace("path", std::int32_t(5));
        ChannelMap bytesAsText;
        // The content begins like a PNG but its type is text. The type decides, so the call gets
        // the same error as one without bytes.
        bytesAsText.emplace("bytes", std::string("\x89PNG....."));
        QTest::newRow("start without a map") << "start" << ChannelValue(std::string("x.mp4")) << error << "bad_args" << "map required";
        QTest::newRow("start without a path") << "start" << ChannelValue(ChannelMap()) << error << "bad_args" << "path required";
        QTest::newRow("start with an empty path") << "start" << ChannelValue(emptyPath) << error << "bad_args" << "path required";
        QTest::newRow("start with a number as path") << "start" << ChannelValue(pathNotText) << error << "bad_args" << "path required";
        QTest::newRow("appendPng without a map") << "appendPng" << ChannelValue() << error << "bad_args" << "map required";
        QTest::newRow("appendPng without bytes") << "appendPng" << ChannelValue(ChannelMap()) << error << "bad_args" << "bytes required";
        QTest::newRow("appendPng with empty bytes") << "appendPng" << ChannelValue(frame({})) << error << "bad_args" << "bytes required";
        QTest::newRow("appendPng with text") << "appendPng" << ChannelValue(bytesAsText) << error << "bad_args" << "bytes required";
        QTest::newRow("appendPng for a track never started")
            << "appendPng" << ChannelValue(frame(FakeRecorderBackend::png(64, 48), "ghost")) << error << "bad_args"
            << "unknown videoTrackId";
        QTest::newRow("stop for a track never started")
            << "stop" << ChannelValue(trackOnly("ghost")) << error << "bad_args" << "unknown videoTrackId";
        QTest::newRow("another method") << "pause" << ChannelValue(ChannelMap()) << int(ChannelReply::Kind::notImplemented) << "" << "";
        // Names are matched whole, so one that begins with "stop" is still unknown. The argument
        // is null here, yet the answer is not "map required", so the name is looked at first.
        QTest::newRow("a longer name") << "stopNow" << ChannelValue() << int(ChannelReply::Kind::notImplemented) << "" << "";
    }
    void badCallsGiveTheirErrors()
    {
        QFETCH(QString, method);
        QFETCH(ChannelValue, argument);
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        const ChannelReply reply = channel.handle(method.toStdString(), argument);
        QTEST(int(reply.kind), "kind");
        QTEST(QString::fromStdString(reply.code), "code");
        QTEST(QString::fromStdString(reply.message), "message");
        // None of the refused calls may have asked the backend for a file.
        QVERIFY(backend->attempts.empty());
    }

    void startReplies()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        const ChannelReply withAudio = channel.handle("start", startArguments("a.mp4", "t", true));
        QCOMPARE(int(withAudio.kind), int(ChannelReply::Kind::success));
        // The map from counts is a temporary and get points into it, so the value is read in the
        // same statement.
        QCOMPARE(*counts(withAudio).at("hasAudioTrack").get<bool>(), true);
        ChannelMap defaults;
        defaults.emplace("path", std::string("b.mp4"));
        // Just a path is enough: with enableAudio left out, the reply promises a sound track.
        QCOMPARE(*counts(channel.handle("start", defaults)).at("hasAudioTrack").get<bool>(), true);
        QVERIFY(backend->attempts.empty()); // no file before the first picture

        backend->startupWorks = false;
        DesktopRecorderChannel failing(backend);
        const ChannelReply failed = failing.handle("start", startArguments("c.mp4"));
        QCOMPARE(int(failed.kind), int(ChannelReply::Kind::error));
        QCOMPARE(failed.code, std::string("start_failed"));
        QCOMPARE(failed.message, std::string("Could not start desktop recorder"));
    }

    // Bytes without a PNG signature are dropped before decoding, and pictures the decoder refuses
    // are dropped after it. Either way the reply is a normal one with the old count, and the next
    // good picture goes on in the same file.
    void framesThatAreNotPicturesChangeNothing()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        // Before any start: counts of nothing, and nothing decoded.
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), 0);
        channel.handle("start", startArguments("a.mp4"));
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), 1);
        // Taken after one good picture, so the comparison below shows that the two bad signatures
        // cost no decoding at all.
        const int decodesBefore = backend->decodes;
        auto seven = FakeRecorderBackend::png(64, 48);
        // One byte shorter than the PNG signature, so a check that compares 8 bytes without
        // looking at the length would read past the end.
        seven.resize(7);
        auto notPng = FakeRecorderBackend::png(64, 48);
        notPng[1] = 'J';
        for (const auto& bytes : {seven, notPng})
            QCOMPARE(frames(channel.handle("appendPng", frame(bytes))), 1);
        QCOMPARE(backend->decodes, decodesBefore);
        // A signature over something undecodable, a 1 × 1 picture, a huge one: decoded, dropped.
        auto truncated = FakeRecorderBackend::png(64, 48);
        // Keeps the full signature but ends inside the size fields; the fake decoder wants 20
        // bytes.
        truncated.resize(12);
        for (const auto& bytes : {truncated, FakeRecorderBackend::png(1, 1), FakeRecorderBackend::png(100'000, 100'000),
                 FakeRecorderBackend::png(0, 48)})
            QCOMPARE(frames(channel.handle("appendPng", frame(bytes))), 1);
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), 2);
        QCOMPARE(backend->writers.size(), std::size_t(1));
        // The count in the replies and the frames handed to the writer agree, so no dropped
        // picture reached the file.
        QCOMPARE(backend->writers[0]->frames.size(), std::size_t(2));
    }

    // NV12 shares one colour pair among 2 × 2 pixels, so the odd first size is cut down to even
    // numbers. The second picture has another shape as well and is still fitted to that size.
    void firstPictureFixesTheSize()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("odd.mp4", "t", false, 6));
        channel.handle("appendPng", frame(FakeRecorderBackend::png(641, 481)));
        channel.handle("appendPng", frame(FakeRecorderBackend::png(1280, 720, 0xffffffff)));
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 2);
        QCOMPARE(backend->writers.size(), std::size_t(1));
        const auto& writer = *backend->writers[0];
        QCOMPARE(writer.settings.width, 640);
        QCOMPARE(writer.settings.height, 480);
        QCOMPARE(writer.settings.stride, 640);
        QCOMPARE(writer.settings.fps, 6.0);
        QCOMPARE(writer.settings.path, std::string("odd.mp4"));
        // 640 · 480 luma bytes and half as many for colour make 460,800, the same as 640 · 720.
        QCOMPARE(writer.frames[1].size(), std::size_t(640 * 720)); // scaled down to 640 × 480
        QCOMPARE(int(writer.frames[1][0]), 235); // the white second picture
        // Times come from the frame number and the rate, not from a clock: frame 1 starts at one
        // frame duration, 10,000,000 / 6 cut to 1,666,666.
        QCOMPARE(writer.frameTimes, (std::vector<std::int64_t>{0, 1'666'666}));
        QVERIFY(writer.finalized);
    }

    void stopRepeatsCountsUntilTheNextStart()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        // A stop before any start is no error when it names no track; it answers with counts of
        // zero.
        const ChannelReply first = channel.handle("stop", ChannelValue());
        QCOMPARE(frames(first), 0);
        QCOMPARE(hasAudio(first), false);
        channel.handle("start", startArguments("a.mp4"));
        for (int i = 0; i < 3; ++i)
            channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)));
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 3);
        // The second stop finds nothing to close and repeats the last result.
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 3);
        channel.handle("start", startArguments("b.mp4"));
        // The start alone resets the count: the old 3 is gone although no picture came in.
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 0);
    }

    void secondStartClosesTheOpenFile()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("a.mp4", "t"));
        channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "t"));
        channel.handle("start", startArguments("b.mp4", "t"));
        // Checked before the next picture arrives, so it is the start call itself that has to
        // close the old file.
        QVERIFY(backend->writers[0]->finalized);
        // The count begins again, and this picture, not the one in the first file, sets the size
        // of the new file.
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(32, 24), "t"))), 1);
        QCOMPARE(backend->writers[1]->settings.path, std::string("b.mp4"));
        QCOMPARE(backend->writers[1]->settings.width, 32);
    }

    // Uses another picture size for each camera and counts both sides after mixed calls, so a
    // frame sent to the wrong recording changes a number. Track-2 has to be started last, because
    // the calls without a track below rely on it.
    void eachTrackHasItsOwnRecording()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("cam1.mp4", "track-1"));
        channel.handle("start", startArguments("cam2.mp4", "track-2"));
        channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "track-1"));
        channel.handle("appendPng", frame(FakeRecorderBackend::png(32, 24), "track-2"));
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "track-1"))), 2);
        // Without the key, a call goes to the recording started last.
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(32, 24)))), 2);
        QCOMPARE(frames(channel.handle("stop", trackOnly("track-1"))), 2);
        QVERIFY(backend->writers[0]->finalized);
        QVERIFY(!backend->writers[1]->finalized); // the other camera goes on
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(32, 24), "track-2"))), 3);
        // Without a track this stops track-2, the recording started last: its own two named frames
        // and the one sent without a name.
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 3);
        QCOMPARE(backend->writers[0]->settings.path, std::string("cam1.mp4"));
        QCOMPARE(backend->writers[0]->frames.size(), std::size_t(2));
        QCOMPARE(backend->writers[1]->settings.path, std::string("cam2.mp4"));
        QCOMPARE(backend->writers[1]->frames.size(), std::size_t(3));
    }

    // A stopped track becomes unknown again, so a frame that was still on its way cannot reopen
    // and overwrite the finished file. Calls without a track are more lenient and get the last
    // counts back.
    void stopForgetsTheRecording()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("cam1.mp4", "track-1"));
        channel.handle("start", startArguments("cam2.mp4", "track-2"));
        channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "track-1"));
        QCOMPARE(frames(channel.handle("stop", trackOnly("track-1"))), 1);
        // A late frame or a second stop for the stopped track is refused and opens nothing.
        for (const auto& [method, argument] : {std::pair{"appendPng", ChannelValue(frame(FakeRecorderBackend::png(64, 48), "track-1"))},
                 std::pair{"stop", ChannelValue(trackOnly("track-1"))}}) {
            const ChannelReply refused = channel.handle(method, argument);
            QCOMPARE(int(refused.kind), int(ChannelReply::Kind::error));
            QCOMPARE(refused.code, std::string("bad_args"));
            QCOMPARE(refused.message, std::string("unknown videoTrackId"));
        }
        // Still just the first file: track-2 has started but has had no picture, and the refused
        // calls opened nothing.
        QCOMPARE(backend->writers.size(), std::size_t(1));
        // The other camera goes on; the stopped one starts again into a new file.
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "track-2"))), 1);
        channel.handle("start", startArguments("cam1-next.mp4", "track-1"));
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "track-1"))), 1);
        // Writers are listed in the order of their first pictures, which puts the restarted track
        // at index 2.
        QCOMPARE(backend->writers.size(), std::size_t(3));
        QCOMPARE(backend->writers[2]->settings.path, std::string("cam1-next.mp4"));
        // Without a name, a call after the last recording stopped gets that recording's counts.
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 1);
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), 1);
        // The picture sent after the stop got a count in reply but was not written.
        QCOMPARE(backend->writers[2]->frames.size(), std::size_t(1));
    }

    // Covers two failures on one channel. A path that cannot be written loses the frames but not
    // the recording, and a missing audio encoder costs just the sound.
    void writerFailures()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        // No writer for the path: every frame is dropped, the recording stays armed.
        channel.handle("start", startArguments("/unwritable/a.mp4", "t", true));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), 0);
        const ChannelReply stopped = channel.handle("stop", ChannelValue());
        QCOMPARE(frames(stopped), 0);
        QCOMPARE(hasAudio(stopped), false);
        QVERIFY(backend->writers.empty());

        // No audio encoder: the same file without sound.
        backend->audioEncoderWorks = false;
        // Drops the attempts of the unwritable path, so the count below belongs to the second
        // recording alone.
        backend->attempts.clear();
        channel.handle("start", startArguments("b.mp4", "t", true));
        QCOMPARE(frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), 1);
        // First a request with sound, which the fake refuses, then the same file without it. Just
        // the second one gives a writer.
        QCOMPARE(backend->attempts.size(), std::size_t(2));
        QVERIFY(backend->attempts[0].withAudio);
        QVERIFY(!backend->writers[0]->settings.withAudio);
        // Makes five frames in all, well past the third one, after which a capture would have
        // started.
        for (int i = 0; i < 4; ++i)
            channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)));
        QCOMPARE(backend->loopbackOpens, 0); // no audio stream, no capture
    }

    // Goes on to five frames because the capture is due after the third; fewer would pass even if
    // the setting were ignored.
    void withoutAudioNoCaptureStarts()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("a.mp4", "t", false));
        for (int i = 0; i < 5; ++i)
            channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)));
        QCOMPARE(frames(channel.handle("stop", ChannelValue())), 5);
        QCOMPARE(backend->loopbackOpens, 0);
        QVERIFY(!backend->writers[0]->settings.withAudio);
        QCOMPARE(backend->writers[0]->audioSamples, qint64(0));
    }

    // Follows three packets from the capture to the file: a quiet one, one flagged silent and a
    // loud one. They are queued before the capture opens, so the fake source hands them out as
    // soon as it is asked.
    void capturedSoundReachesTheFile()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("a.mp4", "t", true));
        backend->queuePacket(floatStereo44k(0.0f)); // quiet: written, not audible
        // Its size fits the format, 441 frames of two 4-byte samples, so the flag alone is the
        // reason to skip it.
        backend->queuePacket(LoopbackPacket{SampleFormat::float32, 2, 44'100, 441, true, std::vector<std::uint8_t>(441 * 8)});
        backend->queuePacket(floatStereo44k(0.5f));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(hasAudio(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))), false);
        QCOMPARE(backend->loopbackOpens, 0); // the capture starts after the third frame
        channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)));
        // An empty queue means the capture has taken the packets, not yet that the sound is in the
        // file, hence the second wait.
        QTRY_COMPARE(backend->pendingPackets(), std::size_t(0));
        // Each retry evaluates the expression again and so appends another frame. The number of
        // frames is therefore not fixed, and the next line takes it from a reply.
        QTRY_VERIFY(hasAudio(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)))));
        const int written = frames(channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48))));
        const ChannelReply stopped = channel.handle("stop", ChannelValue());
        QVERIFY(hasAudio(stopped));
        const auto& writer = *backend->writers[0];
        QVERIFY(writer.settings.withAudio);
        QVERIFY(writer.audioTimesContinuous);
        // Two captured packets (the silent-flagged one is skipped), each 441 → 480 samples,
        // then silence up to the end of the video.
        QVERIFY(writer.audioSamples >= 960);
        // At 8 fps each frame needs 6,000 samples, so ten frames would call for at least 60,000.
        QVERIFY(writer.audioSamples >= audioSamplesForVideo(written, frameDuration(8)));
    }

    // The files of one recording share one sound capture, opened or failed once; the recording's
    // end closes it. A start over an open file counts as the next file too.
    void oneSoundCapturePerRecording_data()
    {
        QTest::addColumn<bool>("loopbackWorks");
        QTest::newRow("sound server") << true;
        QTest::newRow("no sound server") << false;
    }

    void oneSoundCapturePerRecording()
    {
        QFETCH(bool, loopbackWorks);
        auto backend = std::make_shared<FakeRecorderBackend>();
        backend->loopbackWorks = loopbackWorks;
        DesktopRecorderChannel channel(backend);
        ChannelMap nextSegment = trackOnly("t");
        // Marks a stop as the end of one file in a recording that goes on, so that the capture
        // stays open for the next file.
        nextSegment.insert_or_assign("nextSegment", true);
        // Four frames take each file past the third, the point where a capture would be opened if
        // the recording had none yet.
        const auto recordSegment = [&](const std::string& path) {
            channel.handle("start", startArguments(path, "t", true));
            for (int i = 0; i < 4; ++i)
                channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "t"));
        };
        // The second round shows that a finished recording leaves nothing behind: a new one opens
        // its own capture, or tries again after a failure.
        for (int recording = 1; recording <= 2; ++recording) {
            recordSegment("a.mp4");
            // Waits, since the capture opens apart from the call that triggers it. The fake counts
            // the attempt even when it fails.
            QTRY_COMPARE(backend->loopbackOpens, recording);
            QCOMPARE(frames(channel.handle("stop", ChannelValue(nextSegment))), 4);
            recordSegment("b.mp4");
            // Follows b.mp4 without a stop, which is the start over an open file.
            recordSegment("c.mp4");
            QCOMPARE(frames(channel.handle("stop", ChannelValue(nextSegment))), 4);
            recordSegment("d.mp4");
            QCOMPARE(frames(channel.handle("stop", trackOnly("t"))), 4);
            // Four files and still one attempt, so a failed opening is not tried again for each
            // file either.
            QCOMPARE(backend->loopbackOpens, recording);
            // Read without waiting: stop has to have closed the source by the time it returns.
            QCOMPARE(backend->openLoopbacks.load(), 0);
        }
        // Two recordings of four files each.
        QCOMPARE(backend->writers.size(), std::size_t(8));
    }

    // A segment's end that is never followed by its next start: the final stop still closes the capture.
    void finalStopAfterASegmentEndClosesTheCapture()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        DesktopRecorderChannel channel(backend);
        ChannelMap nextSegment = trackOnly("t");
        nextSegment.insert_or_assign("nextSegment", true);
        channel.handle("start", startArguments("a.mp4", "t", true));
        for (int i = 0; i < 4; ++i)
            channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48), "t"));
        // The source has to be really open before the segment ends, or the checks below would
        // prove nothing.
        QTRY_COMPARE(backend->openLoopbacks.load(), 1);
        QCOMPARE(frames(channel.handle("stop", ChannelValue(nextSegment))), 4);
        QCOMPARE(backend->openLoopbacks.load(), 1);
        // There is no open file any more, but the track is still known: the call repeats the count
        // of 4 and lets the capture go.
        QCOMPARE(frames(channel.handle("stop", trackOnly("t"))), 4);
        QCOMPARE(backend->openLoopbacks.load(), 0);
        // The final stop also made the channel forget the track, so naming it once more is an
        // error.
        QCOMPARE(int(channel.handle("stop", trackOnly("t")).kind), int(ChannelReply::Kind::error));
    }

    // With no sound source the recorder has to write the silence itself, or the sound track would
    // end long before the video.
    void silenceKeepsTheAudioTrackUpWithTheVideo()
    {
        auto backend = std::make_shared<FakeRecorderBackend>();
        backend->loopbackWorks = false; // no output device
        DesktopRecorderChannel channel(backend);
        channel.handle("start", startArguments("a.mp4", "t", true));
        for (int i = 0; i < 8; ++i)
            channel.handle("appendPng", frame(FakeRecorderBackend::png(64, 48)));
        // Waits until opening the source has been tried and has failed, so the silence below is
        // not just what is written before a capture starts.
        QTRY_COMPARE(backend->loopbackOpens, 1);
        // A second of video: the track trails by at most half a second while recording ...
        QVERIFY(backend->writers[0]->audioSamples >= 48'000 - DesktopStreamRecorder::maxAudioLagSamples);
        const ChannelReply stopped = channel.handle("stop", ChannelValue());
        // ... and ends with the video; only silence, so no sound to report.
        QCOMPARE(backend->writers[0]->audioSamples, qint64(48'000));
        // The pieces of silence have to join without gap or overlap, just like captured sound.
        QVERIFY(backend->writers[0]->audioTimesContinuous);
        QCOMPARE(hasAudio(stopped), false);
    }
};

// The fake pictures need no QImage, so a core application without a display is enough; it still
// runs the event loop that the waiting macros use.
QTEST_GUILESS_MAIN(TestRecorderCore)
#include "test_recorder_core.moc"
