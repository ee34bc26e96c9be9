#pragma once

#include <QByteArray>
#include <QFile>

// Figures of this process as the kernel counts them (Linux only, like the
// benchmarks): a field of /proc/self/status, 0 when it cannot be read.
inline double procStatusField(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// Resident memory now, in MiB.
inline double residentMiB()
{
    return procStatusField("VmRSS") / 1024.0;
}

// With VARN_BENCH_SMAPS set, copies this process's memory map (/proc/self/smaps)
// to that file, to see which mappings a resident figure is made of.
inline void keepMemoryMap()
{
    const QString path = qEnvironmentVariable("VARN_BENCH_SMAPS");
    if (path.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile copy(path);
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        copy.write(smaps.readAll());
}

// Threads alive now: each HTTP client runs one of its own while it lives.
inline double threadCount()
{
    return procStatusField("Threads");
}
