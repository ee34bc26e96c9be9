#pragma once

#include <QByteArray>
#include <QFile>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif

// Figures of this process as the kernel counts them: a field of
// /proc/self/status, 0 when it cannot be read. The benchmarks are built and
// run on Linux; elsewhere they compile, with what the system offers in its place.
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
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return double(counters.WorkingSetSize) / (1024.0 * 1024.0);
#else
    return procStatusField("VmRSS") / 1024.0;
#endif
}

// The most resident memory since the process started or since the last
// resetPeakResident(), in MiB.
inline double peakResidentMiB()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
    return procStatusField("VmHWM") / 1024.0;
#endif
}

// Starts the peak over from the resident memory now (Linux: "5" into
// /proc/self/clear_refs). Where that cannot be done the peak stays the
// process's own, which only ever overstates a step's peak.
inline void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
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
