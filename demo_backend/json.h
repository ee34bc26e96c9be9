#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace demo {

// Every JSON value of the backend; members keep the order in which they are set.
using Json = nlohmann::ordered_json;

inline QByteArray toBytes(const Json &value)
{
    // Text comes from the database as valid UTF-8; replacing keeps a broken
    // byte from ever turning a response into an exception.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Null when the body is not JSON (or not valid UTF-8).
inline std::optional<Json> parseBody(const QByteArray &body)
{
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

inline Json text(const QString &value)
{
    return value.toStdString();
}

inline Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

inline QString toQString(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace demo
