#pragma once

#include <QCoroTask>
#include <QString>

// The three endpoint settings. loadConfig assigns them once at start-up, before
// anything that talks to the backend exists; afterwards they never change.
class Config
{
public:
    static inline QString apiUrl;
    static inline QString webSocketUrl;
    static inline QString imageBaseUrl;

    static const QString defaultApiUrl;
    static const QString defaultWebSocketUrl;
    static const QString defaultImageBaseUrl;

    // Never fails: an unusable file falls back to the built-in defaults.
    static QCoro::Task<> loadConfig();

    // The folder that holds the application's "assets/" folder. It is the
    // executable's folder; tests point it elsewhere.
    static QString assetRoot();
    static void setAssetRoot(const QString &folder);
};
