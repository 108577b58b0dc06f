#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// A network service as discovery describes it: DNS-SD domain, type and
// instance name, the socket addresses it resolved to (each a socket address
// as the system gives it) and its TXT record. A value: records made from a
// URL get one that is never resolved (no addresses, no TXT); discovery fills
// the rest when it finds a service.
struct MivNetService
{
    QString domain;
    QString type;
    QString name;
    QList<QByteArray> addresses;
    QMap<QString, QByteArray> txtRecord;

    bool operator==(const MivNetService& other) const = default;
};
