// The program's GET requests through Qt's network library, built as a module the program opens at
// its first request (platform/net/http.h). It links Qt and nothing of ours.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

#include "platform/net/http.h"

namespace {

using orvane::HttpError;

#define ORVANE_SAME_CODE(ours, qts) \
    static_assert(static_cast<int>(HttpError::ours) == static_cast<int>(QNetworkReply::qts))
ORVANE_SAME_CODE(none, NoError);
ORVANE_SAME_CODE(connectionRefused, ConnectionRefusedError);
ORVANE_SAME_CODE(remoteHostClosed, RemoteHostClosedError);
ORVANE_SAME_CODE(hostNotFound, HostNotFoundError);
ORVANE_SAME_CODE(timeout, TimeoutError);
ORVANE_SAME_CODE(operationCanceled, OperationCanceledError);
ORVANE_SAME_CODE(sslHandshakeFailed, SslHandshakeFailedError);
ORVANE_SAME_CODE(temporaryNetworkFailure, TemporaryNetworkFailureError);
ORVANE_SAME_CODE(networkSessionFailed, NetworkSessionFailedError);
ORVANE_SAME_CODE(tooManyRedirects, TooManyRedirectsError);
ORVANE_SAME_CODE(insecureRedirect, InsecureRedirectError);
ORVANE_SAME_CODE(unknownNetwork, UnknownNetworkError);
ORVANE_SAME_CODE(protocolUnknown, ProtocolUnknownError);
ORVANE_SAME_CODE(protocolInvalidOperation, ProtocolInvalidOperationError);
#undef ORVANE_SAME_CODE

class QtHttpReply final : public orvane::HttpReply {
public:
    QtHttpReply(QNetworkReply* reply, unsigned long long limit) : reply_(reply), limit_(limit) {
        // Qt reads no further from the socket while this much waits unread, so an endless body
        // costs no more than the bound however fast it comes.
        if (limit_ != 0)
            reply_->setReadBufferSize(static_cast<qint64>(std::min<unsigned long long>(limit_, maxBuffer)));
        // The connections end with `context_`, so no callback runs once this is gone.
        QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] {
            if (finished) finished();
        });
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, &context_, [this] {
            // A redirect's own body is never read.
            const auto code = status();
            const bool redirect = code && *code >= 300 && *code < 400;
            const auto length = contentLength();
            if (limit_ != 0 && !redirect && length && *length > limit_) {
                stopOverLimit();
                return;
            }
            if (metaDataChanged) metaDataChanged();
        });
        QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] {
            if (limit_ != 0 &&
                received_ + static_cast<unsigned long long>(reply_->bytesAvailable()) > limit_) {
                stopOverLimit();
                return;
            }
            if (readyRead) readyRead();
        });
        QObject::connect(reply_, &QNetworkReply::redirected, &context_, [this](const QUrl& to) {
            if (redirected) redirected(to);
        });
    }
    ~QtHttpReply() override { reply_->deleteLater(); }

    void abort() override { reply_->abort(); }
    bool isFinished() const override { return reply_->isFinished(); }
    HttpError error() const override { return static_cast<HttpError>(reply_->error()); }
    QString errorString() const override { return reply_->errorString(); }
    std::optional<int> status() const override {
        const QVariant value = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!value.isValid()) return std::nullopt;
        return value.toInt();
    }
    std::optional<unsigned long long> contentLength() const override {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        bool read = false;
        const qint64 value = length.toLongLong(&read);
        if (!length.isValid() || !read || value < 0) return std::nullopt;
        return static_cast<unsigned long long>(value);
    }
    bool overLimit() const override { return overLimit_; }
    std::optional<QByteArray> rawHeader(const QByteArray& name) const override {
        if (!reply_->hasRawHeader(name)) return std::nullopt;
        return reply_->rawHeader(name);
    }
    QByteArray readAll() override {
        QByteArray data = reply_->readAll();
        received_ += static_cast<unsigned long long>(data.size());
        return data;
    }
    QUrl url() const override { return reply_->url(); }
    void followRedirect() override { emit reply_->redirectAllowed(); }

private:
    // The largest read buffer asked of Qt, whatever the bound.
    static constexpr unsigned long long maxBuffer = 16ull * 1024 * 1024;

    void stopOverLimit() {
        overLimit_ = true;
        reply_->abort();
    }

    QNetworkReply* reply_;
    unsigned long long limit_ = 0;
    unsigned long long received_ = 0;
    bool overLimit_ = false;
    QObject context_;
};

class QtHttp final : public orvane::Http {
public:
    explicit QtHttp(Options options) {
        // Nothing of a request is kept on disk, and cookies only while this lives, if at all.
        if (!options.cookies) network_.setCookieJar(nullptr);
        network_.setCache(nullptr);
    }

    std::unique_ptr<orvane::HttpReply> get(const orvane::HttpRequest& asked) override {
        QNetworkRequest request(asked.url);
        request.setTransferTimeout(
            static_cast<int>(std::clamp<std::int64_t>(asked.transferTimeout.count(), 1, 3600000)));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(asked.maxRedirects);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        for (const auto& [name, value] : asked.headers) request.setRawHeader(name, value);
        // A bounded reply is stopped at its bound as it is decoded, which Qt's own guess at a
        // compression bomb (by ratio, past 10 MiB) would only turn into a vaguer failure.
        if (asked.maxBodyBytes != 0) {
            request.setDecompressedSafetyCheckThreshold(-1);
            // The read buffer holds the socket back on HTTP/1.1, where the bound is measured; a
            // bounded reply keeps to it rather than rely on HTTP/2's own flow control.
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        }
        return std::make_unique<QtHttpReply>(network_.get(request), asked.maxBodyBytes);
    }

private:
    QNetworkAccessManager network_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) orvane::Http* orvane_make_http(
    orvane::Http::Options options) {
    return new QtHttp(options);
}
