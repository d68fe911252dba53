#pragma once

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/offscreen_gui.h"

namespace orvane::testing {

// A small HTTP/1.1 server on 127.0.0.1 (or another loopback address) with its own thread. Answers are set per
// request target (path and query); a target may be given a sequence of answers, the last of which repeats.
// Unknown targets get 404. Every request is counted.
class StickerTestServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray headers;  // extra header lines, each ending in "\r\n"
        bool sendLength = true;
        // Sends this many bytes of the body and then holds the connection open.
        qsizetype stallAfter = -1;
        // Makes the body from the request target instead, for a server that echoes the request.
        std::function<QByteArray(const QByteArray& target)> echo;
        // Writes the whole answer itself, head included, on the server's thread, and ends the
        // connection as it likes: for the answers no honest server gives.
        std::function<void(QTcpSocket* socket)> raw;

        static Answer ok(QByteArray body) { return {200, std::move(body), {}, true, -1, {}, {}}; }
        static Answer with(int status, QByteArray body, QByteArray headers = {}) {
            return {status, std::move(body), std::move(headers), true, -1, {}, {}};
        }
        static Answer rawly(std::function<void(QTcpSocket*)> write) {
            Answer a = ok({});
            a.raw = std::move(write);
            return a;
        }
        // `bytes` as they stand, then a close (a reset when `reset`).
        static Answer cut(QByteArray bytes, bool reset = false) {
            return rawly([bytes = std::move(bytes), reset](QTcpSocket* socket) {
                socket->write(bytes);
                socket->flush();
                if (reset) {
                    // No lingering: the close sends a reset instead of an orderly end.
                    const ::linger now{1, 0};
                    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                                 sizeof now);
                    socket->abort();
                } else {
                    socket->disconnectFromHost();
                }
            });
        }
        // A chunked 200 whose chunks of `chunk` come as fast as the client takes them, for ever;
        // with a `gate`, the head comes at once and the chunks once it opens.
        static Answer endless(std::shared_ptr<const std::atomic<bool>> gate = {},
                              qsizetype chunk = 64 * 1024) {
            return rawly([gate, chunk](QTcpSocket* socket) {
                socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                const QByteArray piece =
                    QByteArray::number(chunk, 16) + "\r\n" + QByteArray(chunk, 'x') + "\r\n";
                const auto more = [socket, piece, gate] {
                    if (gate && !gate->load()) return;
                    while (socket->state() == QAbstractSocket::ConnectedState &&
                           socket->bytesToWrite() < 4 * piece.size())
                        socket->write(piece);
                };
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                if (gate) {
                    auto* poll = new QTimer(socket);
                    QObject::connect(poll, &QTimer::timeout, socket, more);
                    poll->start(20);
                }
                more();
            });
        }
        // A 200 with its length at once, then the body's bytes one every `everyMs`, then a close.
        static Answer drip(QByteArray bytes, int everyMs = 1000) {
            return rawly([bytes = std::move(bytes), everyMs](QTcpSocket* socket) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bytes.size()) +
                              "\r\n\r\n");
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<qsizetype>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, sent] {
                    if (*sent >= bytes.size() || socket->state() != QAbstractSocket::ConnectedState) {
                        timer->stop();
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(bytes.mid((*sent)++, 1));
                });
                timer->start(everyMs);
            });
        }
    };

    StickerTestServer() = default;
    // On another loopback address, at `port` when it is free.
    StickerTestServer(const char* address, quint16 port)
        : server_(answerer(), QHostAddress(QString::fromLatin1(address)), port) {}

    bool listening() const { return server_.listening(); }
    quint16 port() const { return server_.port(); }
    std::string base() const { return server_.base(); }

    void set(const QByteArray& target, Answer answer) { sequence(target, {std::move(answer)}); }
    void sequence(const QByteArray& target, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_[target] = std::deque<Answer>(answers.begin(), answers.end());
    }

    int requests(const QByteArray& target) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(log_.begin(), log_.end(), target));
    }
    std::vector<QByteArray> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void answer(QTcpSocket* socket, const QByteArray& target) {
        Answer a = Answer::with(404, "not here");
        {
            std::lock_guard lock(mutex_);
            log_.push_back(target);
            const auto found = answers_.find(target);
            if (found != answers_.end() && !found->second.empty()) {
                a = found->second.front();
                if (found->second.size() > 1) found->second.pop_front();
            }
        }
        if (a.raw) {
            a.raw(socket);
            return;
        }
        if (a.echo) a.body = a.echo(target);
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(a.status) + " Test\r\nConnection: close\r\n" + a.headers;
        if (a.sendLength) head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (a.stallAfter >= 0) {
            socket->write(a.body.left(a.stallAfter));
            return;
        }
        socket->write(a.body);
        socket->disconnectFromHost();
    }

    mutable std::mutex mutex_;
    std::map<QByteArray, std::deque<Answer>> answers_;
    std::vector<QByteArray> log_;
    // Last, so that it stops before what its answers read.
    LoopbackServer::Answer answerer() {
        return [this](QTcpSocket* socket, const QByteArray& target) { answer(socket, target); };
    }
    LoopbackServer server_{answerer()};
};

}  // namespace orvane::testing
