/*
 * Fills the three endpoint settings from assets/config.json, or from the built-in defaults when
 * reading, decoding or parsing throws. The file is looked up under assetRoot(), so setAssetRoot()
 * has to come before loadConfig() to have an effect.
 */
#include "stores/config.h"

#include "base/failure.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

const QString Config::defaultApiUrl = QStringLiteral("https://api.varn.example");
const QString Config::defaultWebSocketUrl = QStringLiteral("wss://api.varn.example");
const QString Config::defaultImageBaseUrl = QStringLiteral("https://api.varn.example/uploads/");

namespace {

// Built on first use, and returned by reference so that setAssetRoot() can write through it.
QString &assetRootOverride()
{
    static QString folder;
    return folder;
}

// The asset reader: shipped files live in "assets/" beside the executable and
// nowhere else, so a stray file in the working directory is never picked up.
QByteArray readAsset(const QString &name)
{
    QFile file(Config::assetRoot() + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        throw varn::Failure(QStringLiteral("Unable to load asset: %1 (%2)").arg(name, file.errorString()));
    return file.readAll();
}

// A missing or null key gives the fallback, while a wrong type throws: {"apiUrl": 5} fails with
// "must be a string, but is number". An empty string counts as a value and is kept.
QString stringSetting(const Json &root, const char *key, const QString &fallback)
{
    const auto it = root.find(key);
    if (it == root.end() || it->is_null())
        return fallback;
    const Json &value = *it;
    if (!value.is_string())
        throw varn::Failure(QStringLiteral("\"%1\" must be a string, but is %2")
                                .arg(QLatin1String(key), QLatin1String(value.type_name())));
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

QString Config::assetRoot()
{
    if (!assetRootOverride().isEmpty())
        return assetRootOverride();
    return QCoreApplication::applicationDirPath();
}

// An empty folder takes the override back, and the executable's folder counts again.
void Config::setAssetRoot(const QString &folder)
{
    assetRootOverride() = folder;
}

// Nothing in here suspends and a QCoro task starts at once, so the settings are in place when the
// call returns.
QCoro::Task<> Config::loadConfig()
{
    try {
        const QByteArray bytes = readAsset(QStringLiteral("assets/config.json"));

        // Stateless makes a character cut off at the end of the file an error; otherwise the
        // decoder would hold it back, waiting for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (utf8.hasError())
            throw varn::Failure(QStringLiteral("assets/config.json is not valid UTF-8"));

        const Json root = Json::parse(text.toStdString());
        if (!root.is_object())
            throw varn::Failure(QStringLiteral("the top level of assets/config.json must be an object, but is %1")
                                    .arg(QLatin1String(root.type_name())));

        apiUrl = stringSetting(root, "apiUrl", defaultApiUrl);
        webSocketUrl = stringSetting(root, "webSocketUrl", defaultWebSocketUrl);
        imageBaseUrl = stringSetting(root, "imageBaseUrl", defaultImageBaseUrl);

        varn::logLine(QStringLiteral("Konfiguracja została pomyślnie załadowana: API URL - ") + apiUrl +
                      QStringLiteral(", WebSocket URL - ") + webSocketUrl + QStringLiteral(", Image Base URL - ") +
                      imageBaseUrl);
    } catch (const std::exception &e) {
        varn::logLine(QStringLiteral("Błąd podczas ładowania konfiguracji: ") + QString::fromUtf8(e.what()));
        // All three are reset together: if webSocketUrl has the wrong type, apiUrl already holds
        // the file's value and would otherwise be mixed with settings from elsewhere.
        apiUrl = defaultApiUrl;
        webSocketUrl = defaultWebSocketUrl;
        imageBaseUrl = defaultImageBaseUrl;
    }
    co_return;
}
