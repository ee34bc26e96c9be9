#pragma once

#include <QList>
#include <QString>

#include <functional>

// The platform back-ends behind the two local stores and the application-data
// folder. Each one is prepared on its own at process start, so one broken
// back-end leaves the others working.
struct PlatformBackend
{
    QString name;
    std::function<void()> prepare; // throws std::exception on failure
};

QList<PlatformBackend> platformBackends();

void registerPlatformBackends(const QList<PlatformBackend> &backends = platformBackends());
