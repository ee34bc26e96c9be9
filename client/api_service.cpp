#include "api_service.h"

ApiService::ApiService(QObject *parent)
    : QObject(parent)
{}

ApiService::~ApiService() = default;
