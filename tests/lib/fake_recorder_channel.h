#pragma once

#include "platform/method_channel.h"

#include <QCoroFuture>

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// A desktop recorder that writes stand-in files: each accepted frame appends its PNG to the
// file of the current "start". Tests script which frames it accepts and how "stop" ends.
class FakeRecorderChannel : public nidora::MethodChannel
{
public:
    struct Call
    {
        QString method;
        QVariantMap arguments;
    };

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        calls.append({method, arguments});
        if (method == QLatin1String("start")) {
            path = arguments.value("path").toString();
            frames = 0;
            ++starts;
            co_return QVariantMap{{"hasAudioTrack", arguments.value("enableAudio")}};
        }
        if (method == QLatin1String("appendPng")) {
            if (acceptFrames && acceptFrames(starts)) {
                QFile file(path);
                if (!path.isEmpty() && writesFiles(starts) && file.open(QIODevice::Append))
                    file.write(bytesPerFrame < 0 ? arguments.value("bytes").toByteArray() : QByteArray(bytesPerFrame, 'x'));
                ++frames;
            }
            co_return QVariantMap{{"frames", frames}, {"hasAudio", frames > 2}};
        }
        if (method == QLatin1String("stop")) {
            if (stopGate) {
                const QFuture<void> gate = stopGate->future();
                co_await gate;
            }
            if (!stopError.isEmpty())
                throw nidora::MethodChannelError(QStringLiteral("stop_failed"), stopError);
            co_return QVariantMap{{"frames", frames}, {"hasAudio", false}};
        }
        throw nidora::MethodNotImplementedError(method);
    }

    int count(const QString& method) const
    {
        int n = 0;
        for (const Call& call : calls)
            n += call.method == method;
        return n;
    }
    QStringList methods() const
    {
        QStringList names;
        for (const Call& call : calls)
            names.append(call.method);
        return names;
    }

    // Frames of the n-th start (from 1) are accepted when this says so.
    std::function<bool(int start)> acceptFrames = [](int) { return true; };
    // False: frames of that start are counted but never reach its file (a full disk).
    std::function<bool(int start)> writesFiles = [](int) { return true; };
    int bytesPerFrame = -1; // -1: the PNG itself
    QString stopError;
    // While set and unfinished, "stop" waits for it: a recorder still closing its file.
    std::shared_ptr<QPromise<void>> stopGate;
    QList<Call> calls;
    QString path;
    int frames = 0;
    int starts = 0;
};
