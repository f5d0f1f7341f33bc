#pragma once

#include <QFile>
#include <QTemporaryDir>

// Writes a fixture file into a test's temporary folder and returns its path.
inline QString writeFixture(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}
