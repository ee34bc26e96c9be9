#pragma once

#include <QCoroTask>

// True when the machine has no network connection at all.
QCoro::Task<bool> hasNoNetworkConnection();
