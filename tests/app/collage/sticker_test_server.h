#pragma once

#include <QTcpSocket>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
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

        static Answer ok(QByteArray body) { return {200, std::move(body), {}, true, -1, {}}; }
        static Answer with(int status, QByteArray body, QByteArray headers = {}) {
            return {status, std::move(body), std::move(headers), true, -1, {}};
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
