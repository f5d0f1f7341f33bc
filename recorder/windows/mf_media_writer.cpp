/*
 * Writes NV12 pictures and 16-bit mono sound to an MP4 file through a Media Foundation sink
 * writer, which does the encoding. Creation describes each stream twice, as stored and as fed in,
 * opens a fragmented sink or falls back to the ordinary one, and begins writing. Each write then
 * copies its bytes into a new sample for its stream. Finalizing completes the file and gives up
 * the sink writer, after which writes return false.
 */
#include "windows/mf_media_writer.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <algorithm>
#include <cstring>
#include <string>

// In mf.dll since Windows 10; mingw-w64's headers do not declare it.
extern "C" HRESULT WINAPI MFCreateFMPEG4MediaSink(IMFByteStream* byteStream, IMFMediaType* videoType,
    IMFMediaType* audioType, IMFMediaSink** sink);

namespace nidora::recorder {

namespace {

std::wstring widePath(const std::string& utf8)
{
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written.
    std::wstring wide(std::size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size()));
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

// Describes the H.264 stream in the file when encoded is true, otherwise the NV12 pictures handed
// in. An empty pointer means that some attribute could not be set.
ComPtr<IMFMediaType> videoType(const WriterSettings& settings, bool encoded)
{
    ComPtr<IMFMediaType> type;
    // The rate becomes a whole number of at least 1: 29.97 is declared as 29, and 0.5 as 1.
    // Samples carry their own times, so this does not pace them.
    const UINT32 fps = UINT32(std::max(1.0, settings.fps));
    const auto width = UINT32(settings.width), height = UINT32(settings.height);
    bool ok = SUCCEEDED(MFCreateMediaType(type.put())) && SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video))
        && SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, encoded ? MFVideoFormat_H264 : MFVideoFormat_NV12))
        && SUCCEEDED(type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive))
        && SUCCEEDED(MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, width, height))
        && SUCCEEDED(MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, fps, 1))
        && SUCCEEDED(MFSetAttributeRatio(type.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1));
    // Three bits per pixel each second, whatever the frame rate: 1920x1080 gives 6220800 bits per
    // second.
    if (ok && encoded)
        ok = SUCCEEDED(type->SetUINT32(MF_MT_AVG_BITRATE, width * height * 3));
    // NV12 has a full-height luma plane and a half-height chroma plane with the same stride, hence
    // height / 2 * 3 rows: 1080 rows at stride 1920 make 3110400 bytes.
    if (ok && !encoded)
        ok = SUCCEEDED(type->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(settings.stride)))
            && SUCCEEDED(type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1))
            && SUCCEEDED(type->SetUINT32(MF_MT_SAMPLE_SIZE, (height / 2) * 3 * UINT32(settings.stride)))
            && SUCCEEDED(type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1));
    // The move is needed because ComPtr cannot be copied and the conditional operator would
    // otherwise try to.
    return ok ? std::move(type) : ComPtr<IMFMediaType>();
}

// Both forms are fixed at 48 kHz, mono, 16 bits. PCM takes 48000 * 2 = 96000 bytes per second; AAC
// is asked for 24000, which is 192 kbit/s.
ComPtr<IMFMediaType> audioType(bool encoded)
{
    ComPtr<IMFMediaType> type;
    bool ok = SUCCEEDED(MFCreateMediaType(type.put())) && SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio))
        && SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, encoded ? MFAudioFormat_AAC : MFAudioFormat_PCM))
        && SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 1))
        && SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48'000))
        && SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16))
        && SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, encoded ? 24'000 : 96'000));
    // Payload type 0 stands for raw AAC without ADTS or other framing.
    if (ok && encoded)
        ok = SUCCEEDED(type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0));
    if (ok && !encoded)
        ok = SUCCEEDED(type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 2));
    return ok ? std::move(type) : ComPtr<IMFMediaType>();
}

} // namespace

// Returns null on any failure; what was opened by then is released by the ComPtrs as they go out
// of scope.
std::unique_ptr<MfMediaWriter> MfMediaWriter::create(const WriterSettings& settings)
{
    if (settings.width <= 0 || settings.height <= 0)
        return nullptr;
    ComPtr<IMFMediaType> videoOut = videoType(settings, true);
    ComPtr<IMFMediaType> videoIn = videoType(settings, false);
    ComPtr<IMFMediaType> audioOut, audioIn;
    // Without audio both types stay empty, and the null audioOut tells the fragmented sink to make
    // no sound track.
    if (settings.withAudio) {
        audioOut = audioType(true);
        audioIn = audioType(false);
        if (!audioOut || !audioIn)
            return nullptr;
    }
    if (!videoOut || !videoIn)
        return nullptr;

    ComPtr<IMFAttributes> attributes;
    ComPtr<IMFByteStream> file;
    ComPtr<IMFMediaSink> sink;
    auto writer = std::unique_ptr<MfMediaWriter>(new MfMediaWriter);
    const std::wstring path = widePath(settings.path);
    // Hardware encoders are left out, and throttling is off so that WriteSample does not block
    // when samples arrive faster than they are encoded.
    if (FAILED(MFCreateAttributes(attributes.put(), 2))
        || FAILED(attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 0))
        || FAILED(attributes->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, 1)))
        return nullptr;
    // An existing file at this path is replaced. The calls are chained, so a failure in any of
    // them leads to the fallback.
    if (SUCCEEDED(MFCreateFile(MF_ACCESSMODE_READWRITE, MF_OPENMODE_DELETE_IF_EXIST, MF_FILEFLAGS_NONE, path.c_str(), file.put()))
        && SUCCEEDED(MFCreateFMPEG4MediaSink(file.get(), videoOut.get(), audioOut.get(), sink.put()))
        && SUCCEEDED(MFCreateSinkWriterFromMediaSink(sink.get(), attributes.get(), writer->writer.put()))) {
        // The fragmented sink numbers its streams in the order of the types it was given.
        writer->videoStream = 0;
        writer->audioStream = 1;
    } else {
        // No fragmented MP4 sink on this system: the ordinary one, chosen from the file name.
        if (sink)
            sink->Shutdown();
        // The sink and the byte stream are let go before the same path is opened again below.
        sink.reset();
        file.reset();
        if (FAILED(MFCreateSinkWriterFromURL(path.c_str(), nullptr, attributes.get(), writer->writer.put()))
            || FAILED(writer->writer->AddStream(videoOut.get(), &writer->videoStream))
            || (settings.withAudio && FAILED(writer->writer->AddStream(audioOut.get(), &writer->audioStream))))
            return nullptr;
    }
    writer->withAudio = settings.withAudio;
    // Input types can be set only once the streams exist, and have to be in place before
    // BeginWriting. A missing encoder for the conversion shows up here.
    if (FAILED(writer->writer->SetInputMediaType(writer->videoStream, videoIn.get(), nullptr)))
        return nullptr;
    if (settings.withAudio && FAILED(writer->writer->SetInputMediaType(writer->audioStream, audioIn.get(), nullptr)))
        return nullptr;
    if (FAILED(writer->writer->BeginWriting()))
        return nullptr;
    return writer;
}

// The bytes are copied, so the caller may reuse its memory on return. Time and duration are in
// Media Foundation's 100 ns units: a frame at 8 fps lasts 1250000.
bool MfMediaWriter::writeSample(DWORD stream, const void* data, std::size_t size, std::int64_t time, std::int64_t duration)
{
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFSample> sample;
    BYTE* target = nullptr;
    // The writer is null after finalize(), which turns late writes into a plain false.
    if (!writer || FAILED(MFCreateMemoryBuffer(DWORD(size), buffer.put())) || FAILED(buffer->Lock(&target, nullptr, nullptr)))
        return false;
    std::memcpy(target, data, size);
    buffer->Unlock();
    // A new buffer has a current length of 0, so without SetCurrentLength the sample would count
    // as empty.
    return SUCCEEDED(buffer->SetCurrentLength(DWORD(size))) && SUCCEEDED(MFCreateSample(sample.put()))
        && SUCCEEDED(sample->AddBuffer(buffer.get())) && SUCCEEDED(sample->SetSampleTime(time))
        && SUCCEEDED(sample->SetSampleDuration(duration)) && SUCCEEDED(writer->WriteSample(stream, sample.get()));
}

bool MfMediaWriter::writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration)
{
    return writeSample(videoStream, nv12, size, time, duration);
}

bool MfMediaWriter::writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration)
{
    // Count is in samples and the buffer in bytes: 480 samples are 960 bytes. A writer created
    // without audio refuses sound, as it has no stream for it.
    return withAudio && writeSample(audioStream, samples, count * sizeof(std::int16_t), time, duration);
}

bool MfMediaWriter::finalize()
{
    if (!writer)
        return false;
    const bool done = SUCCEEDED(writer->Finalize());
    // Released even when finalizing failed, so a second call returns false instead of finalizing
    // again.
    writer.reset();
    return done;
}

} // namespace nidora::recorder
