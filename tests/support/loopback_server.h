#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dispatch/handover.h"

namespace orvane::testing {

// A TCP server on 127.0.0.1 (or another loopback address, such as 127.0.0.2 for a second host)
// with its own thread, so that a test may hold the main thread while clients talk to it. Each
// HTTP request's target (path and query) goes to `answer`, on the server's thread, with the
// socket to write the reply to.
//
// An owner whose `answer` reads its own members declares this server after them, so that it
// stops before they go.
class LoopbackServer {
public:
    using Answer = std::function<void(QTcpSocket* socket, const QByteArray& target)>;

    // Port 0 takes any free port.
    explicit LoopbackServer(Answer answer, QHostAddress address = QHostAddress(QHostAddress::LocalHost),
                            quint16 port = 0)
        : answer_(std::move(answer)), address_(std::move(address)) {
        context_ = new QObject;
        context_->moveToThread(&thread_);
        thread_.start();
        auto listen = [this, port] {
            auto* server = new QTcpServer(context_);
            if (!server->listen(address_, port)) return;
            port_ = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, context_, [this, server] {
                while (QTcpSocket* socket = server->nextPendingConnection()) serve(socket);
            });
            handOver(this);
        };
        QMetaObject::invokeMethod(context_, handedOver(std::move(listen)), Qt::BlockingQueuedConnection);
        // A blocking call returns under Qt's locks: what the server's thread did is told as ours.
        takeOver(this);
    }

    ~LoopbackServer() {
        // Every answer ran on the server's thread before this last call: the owner's members that
        // answers wrote are the test's again once it returns.
        auto stop = [this] {
            delete context_;
            handOver(this);
        };
        QMetaObject::invokeMethod(context_, handedOver(std::move(stop)), Qt::BlockingQueuedConnection);
        takeOver(this);
        thread_.quit();
        thread_.wait();
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    std::string base() const {
        return "http://" + address_.toString().toStdString() + ":" + std::to_string(port_);
    }

private:
    void serve(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n")) return;
            const QList<QByteArray> line = received->left(received->indexOf("\r\n")).split(' ');
            received->clear();
            answer_(socket, line.size() > 1 ? line[1] : QByteArray());
        });
    }

    Answer answer_;
    QHostAddress address_;
    QThread thread_;
    QObject* context_ = nullptr;
    // Set on the server's thread, read on the test's.
    std::atomic<quint16> port_ = 0;
};

}  // namespace orvane::testing
