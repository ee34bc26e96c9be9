#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QWebSocket;
class LiveStream;

// The one backend client. main creates it empty; it lives as long as the
// process and every screen shares it.
class ApiService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("main creates the one ApiService")

public:
    explicit ApiService(QObject *parent = nullptr);
    ~ApiService() override;

    std::optional<QString> token;
    QWebSocket *channel = nullptr;
    std::shared_ptr<LiveStream> liveStream;
    std::optional<qint64> userId;
};
