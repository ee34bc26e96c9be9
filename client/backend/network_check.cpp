#include "backend/network_check.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

QCoro::Task<bool> hasNoNetworkConnection()
{
    // The platform's own view of reachability wins where it has one; without
    // a backend, any interface that is up, running and not loopback counts.
    if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend()) {
        const auto reachability = QNetworkInformation::instance()->reachability();
        if (reachability != QNetworkInformation::Reachability::Unknown)
            co_return reachability == QNetworkInformation::Reachability::Disconnected;
    }
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack))
            co_return false;
    }
    co_return true;
}
