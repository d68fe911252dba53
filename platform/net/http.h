#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.h"

// Plain GET requests through Qt's network library, which (with Kerberos and the rest it brings)
// is opened at the first request instead of at start: the program uses the network only for
// stickers and models. The library is reached through a module of ours beside the program; the
// types below are all that crosses into it, so they hold no QObject and define everything inline.

namespace orvane {

// What ended a transfer. The numbers are Qt's own (the module checks), so a code not named here
// still reads the same in a message.
enum class HttpError : int {
    none = 0,
    connectionRefused = 1,
    remoteHostClosed = 2,
    hostNotFound = 3,
    timeout = 4,
    operationCanceled = 5,
    sslHandshakeFailed = 6,
    temporaryNetworkFailure = 7,
    networkSessionFailed = 8,
    tooManyRedirects = 10,
    insecureRedirect = 11,
    unknownNetwork = 99,
    protocolUnknown = 301,
    protocolInvalidOperation = 302,
};

// What ended a transfer in the user's words (Russian, lower case), for after "Не скачалось: "
// and the like. Qt's own texts are English or name the request address, which may carry a token.
std::string describe(HttpError error);

// One GET. Always from the network, never stored; each redirect waits for `followRedirect()`.
struct HttpRequest {
    QUrl url;
    int maxRedirects = 0;
    std::chrono::milliseconds transferTimeout{30000};
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // The most body bytes the reply may bring, 0 for no bound. The network layer holds no more
    // than this for the reply, and stops the transfer (`overLimit`) once a told length or the
    // bytes that came pass it.
    unsigned long long maxBodyBytes = 0;
};

// A reply in progress. Its callbacks run on the thread that made it, from that thread's event
// loop; they are set before the loop runs.
class HttpReply {
public:
    virtual ~HttpReply() = default;

    virtual void abort() = 0;
    virtual bool isFinished() const = 0;
    virtual HttpError error() const = 0;
    virtual QString errorString() const = 0;
    // The HTTP status, once the answer's head has come.
    virtual std::optional<int> status() const = 0;
    // None when the answer tells no length, or none that reads as one.
    virtual std::optional<unsigned long long> contentLength() const = 0;
    // The transfer was stopped because the body passed `maxBodyBytes`.
    virtual bool overLimit() const = 0;
    virtual std::optional<QByteArray> rawHeader(const QByteArray& name) const = 0;
    virtual QByteArray readAll() = 0;
    // Where the reply is now, after the redirects it followed.
    virtual QUrl url() const = 0;
    // Lets the redirect just announced through `redirected` go ahead.
    virtual void followRedirect() = 0;

    std::function<void()> finished;
    std::function<void()> metaDataChanged;
    std::function<void()> readyRead;
    // The target as the server gave it (it may be relative to `url()`).
    std::function<void(const QUrl&)> redirected;
};

// Makes replies on the thread it was made on, which it stays on.
class Http {
public:
    struct Options {
        // Cookies set during this object's requests go with its later ones; none is ever stored.
        bool cookies = false;
    };

    virtual ~Http() = default;
    virtual std::unique_ptr<HttpReply> get(const HttpRequest& request) = 0;

    // Opens the network module (at the first call) and makes an `Http`; the error says why not,
    // and is printed and logged.
    static Result<std::unique_ptr<Http>, std::string> open(Options options);

    // The module's file name, looked for beside the program, then in ../libexec/orvane.
    static constexpr const char* moduleName = "orvane_network.so";
    // Where the module is, for a program in `programFolder`.
    static std::optional<std::filesystem::path> moduleFor(const std::filesystem::path& programFolder);
    // Tests only: look for the module as if the program were in `programFolder`.
    static void lookAsIfIn(std::optional<std::filesystem::path> programFolder);
};

// The module's one entry point, by this name.
using MakeHttp = Http* (*)(Http::Options options);
inline constexpr const char* makeHttpSymbol = "orvane_make_http";

// "localhost" is not an address: this is for hosts written as one (an IPv6 one without brackets).
bool isLoopbackAddress(const QString& host);

}  // namespace orvane
