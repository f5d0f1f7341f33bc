/*
 * Checks recordings through command-line tools and turns their text output into numbers a test can
 * compare. The JSON from ffprobe is split into video and audio streams, while the frame count and
 * the peak level come from decoding the file. A tool that cannot run gives empty output, which
 * ends up as empty lists, 0 or -1000 instead of an error, so tests check the stream counts before
 * they index.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// What ffprobe and gst-discoverer-1.0 read from a written file.
struct MediaFileProbe
{
    struct Stream
    {
        QString codec;
        int width = 0;
        int height = 0;
        int channels = 0;
        int sampleRate = 0;
        int packets = 0;
        double duration = 0;
    };

    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        // ffmpeg reports the volume on standard error, so maxVolume depends on this merge. For
        // ffprobe it means that an error message spoils the JSON: the lists stay empty and raw
        // shows the message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.waitForFinished(60'000);
        return QString::fromUtf8(process.readAll());
    }

    static MediaFileProbe of(const QString& path)
    {
        MediaFileProbe probe;
        const QString json = run(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_packets", "-show_entries",
                "stream=codec_type,codec_name,width,height,channels,sample_rate,nb_read_packets,duration:format=duration", "-of",
                "json", path});
        const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
        for (const auto& item : root.value("streams").toArray()) {
            const QJsonObject stream = item.toObject();
            // ffprobe writes the sample rate, packet count and duration as JSON strings, so they
            // go through toString first. A key the stream lacks, such as the width of a sound
            // track, becomes 0.
            Stream info{stream.value("codec_name").toString(), stream.value("width").toInt(), stream.value("height").toInt(),
                stream.value("channels").toInt(), stream.value("sample_rate").toString().toInt(),
                stream.value("nb_read_packets").toString().toInt(), stream.value("duration").toString().toDouble()};
            if (stream.value("codec_type").toString() == QLatin1String("video"))
                probe.video.append(info);
            else if (stream.value("codec_type").toString() == QLatin1String("audio"))
                probe.audio.append(info);
        }
        probe.duration = root.value("format").toObject().value("duration").toString().toDouble();
        probe.raw = json;
        return probe;
    }

    // Video frames that decode, start to end.
    static int decodedFrames(const QString& path)
    {
        return run(QStringLiteral("ffprobe"), {"-v", "quiet", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                                 "stream=nb_read_frames", "-of", "csv=p=0", path})
            .trimmed()
            .toInt();
    }

    // Peak level of the audio track in dB (0 is full scale), from decoding all of it.
    static double maxVolume(const QString& path)
    {
        const QString out = run(QStringLiteral("ffmpeg"), {"-nostdin", "-i", path, "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"});
        const int at = out.indexOf(QLatin1String("max_volume: "));
        // The search text is 12 characters long, so "max_volume: -20.1 dB" gives -20.1. Without
        // that text the result is -1000, far below any level a test accepts.
        return at < 0 ? -1000 : out.mid(at + 12).section(' ', 0, 0).toDouble();
    }

    QList<Stream> video;
    QList<Stream> audio;
    double duration = 0;
    QString raw;
};
