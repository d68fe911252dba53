/*
 * Runs ModelLibrary downloads against a loopback HTTP server and checks both the reported state
 * and the files on disk. TestServer answers from a table of routes on its own thread, while the
 * library finishes a download through the main thread's events, so a test starts one and then
 * pumps events with finished. Files gather in a staging item and move to their final place in one
 * last step. Whatever goes wrong before that step must leave an earlier installation as it was and
 * nothing else behind.
 */
#include "app/sources/model_download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/sources/model_library.h"
#include "platform/log/log.h"
#include "tests/app/sources/tiny_onnx.h"
#include "tests/support/loopback_server.h"
#include "tests/support/network_module.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Model = ModelLibrary::Model;
using State = ModelLibrary::State;
using File = ModelLibrary::File;

using testing::runEventsUntil;

// SHA-256 as 64 lower-case hex digits, the form the catalogue's sha256 takes.
std::string digestOf(const QByteArray& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), md, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the zero that snprintf adds.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", md[i]);
        hex += pair;
    }
    return hex;
}

QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    // The same size and seed give the same bytes, and the seeds used here differ at each position:
    // seed 1 starts with 13, seed 2 with 26. Without i >> 5 the bytes would repeat after 256.
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 5)) & 0xff);
    return bytes;
}

std::string readFile(const fs::path& path) {
    // A missing file reads as an empty string, so a comparison with real contents fails without an
    // exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const QByteArray& bytes) {
    // ofstream makes no folders, so they have to exist before it opens the file.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A small HTTP/1.1 server on 127.0.0.1 with its own thread, so that a test may hold the
// main thread while transfers go on. Each answer closes its connection.
class TestServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        // Without a length the client can tell the end of the body just by the closed connection,
        // so a short body looks complete to it.
        bool sendLength = true;
        // Sends this many bytes of the body and then holds the connection open.
        qsizetype stallAfter = -1;
        QByteArray location;

        static Route ok(QByteArray body) { return {200, std::move(body), true, -1, {}}; }
        static Route replying(int status, QByteArray body) { return {status, std::move(body), true, -1, {}}; }
        // The body until the connection closes, without a length.
        static Route untold(QByteArray body) { return {200, std::move(body), false, -1, {}}; }
        // The header still promises the full length, so the client goes on waiting for bytes that
        // do not come.
        static Route stalled(QByteArray body, qsizetype after) {
            return {200, std::move(body), true, after, {}};
        }
        static Route redirect(QByteArray location) { return {302, {}, true, -1, std::move(location)}; }
    };

    TestServer() = default;
    // On another loopback address, at `port` when it is free.
    TestServer(const char* address, quint16 port)
        : server_(answerer(), QHostAddress(QString::fromLatin1(address)), port) {}

    bool listening() const { return server_.listening(); }
    quint16 port() const { return server_.port(); }
    std::string url(const char* path) const { return server_.base() + path; }

    void set(const QByteArray& path, Route route) {
        // The server's thread reads the table while the test changes it. An answer already under
        // way keeps the route it copied.
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    int requests(const QByteArray& path) const {
        std::lock_guard lock(mutex_);
        // find and not [], which would add an entry and cannot be used in a const method.
        const auto found = requests_.find(path);
        return found == requests_.end() ? 0 : found->second;
    }

private:
    void answer(QTcpSocket* socket, const QByteArray& path) {
        Route route;
        {
            // Held just long enough to count the request and copy the route; the writes to the
            // socket need no lock.
            std::lock_guard lock(mutex_);
            // Counted before the lookup, so requests that end in a 404 count as well.
            ++requests_[path];
            const auto found = routes_.find(path);
            route = found != routes_.end() ? found->second : Route::replying(404, "not here");
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Test\r\nConnection: close\r\n";
        // The whole body's size, even when the route stalls part way through.
        if (route.sendLength) head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        if (!route.location.isEmpty()) head += "Location: " + route.location + "\r\n";
        socket->write(head + "\r\n");
        // Returns without closing, so the transfer can end just by the client's cancel or timeout.
        if (route.stallAfter >= 0) {
            socket->write(route.body.left(route.stallAfter));
            return;
        }
        socket->write(route.body);
        // Qt sends what is still buffered before it closes, so the body is not cut off.
        socket->disconnectFromHost();
    }

    mutable std::mutex mutex_;
    std::map<QByteArray, Route> routes_;
    std::map<QByteArray, int> requests_;
    // Last, so that it stops before what its answers read.
    orvane::testing::LoopbackServer::Answer answerer() {
        return [this](QTcpSocket* socket, const QByteArray& path) { answer(socket, path); };
    }
    orvane::testing::LoopbackServer server_{answerer()};
};

class ModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listening());
        // Not created here: a download that fails early may leave it missing, which
        // expectNoLeftovers accepts.
        folder = fs::path(dir.path().toStdString()) / "Models";
        // All routes start out good; a test replaces the one it wants to go wrong.
        server.set("/net.cfg", TestServer::Route::ok(cfg));
        server.set("/net.weights", TestServer::Route::ok(weights));
        server.set("/seg.onnx", TestServer::Route::ok(seg));
    }

    // A folder model whose configuration carries a digest and whose weights do not, and a
    // one-file model with a digest.
    ModelLibrary::Catalogue catalogue() const {
        // The weights have no digest, so damage to them shows in their size alone. The one-file
        // model's path is empty: it is installed as the item "seg.onnx" itself, not inside a
        // folder.
        const auto size = [](const QByteArray& b) { return static_cast<std::uint64_t>(b.size()); };
        return {
            {Model::objects,
             {"net",
              {File{server.url("/net.cfg"), "net.cfg", digestOf(cfg), size(cfg)},
               File{server.url("/net.weights"), "net.weights", std::nullopt, size(weights)}}}},
            {Model::person, {"seg.onnx", {File{server.url("/seg.onnx"), "", digestOf(seg), size(seg)}}}},
        };
    }

    std::unique_ptr<ModelLibrary> makeLibrary(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        ModelLibrary::Settings settings;
        settings.folder = folder;
        settings.catalogue = catalogue();
        // TestServer speaks plain HTTP, which the library has to be told to accept from a loopback
        // address.
        settings.allowLoopbackHttp = true;
        // Long enough not to matter in most tests; the one for a stalled transfer passes a short
        // one.
        settings.transferTimeout = timeout;
        return std::make_unique<ModelLibrary>(std::move(settings));
    }

    bool finished(const ModelLibrary& library, Model model) {
        // True also after a failure or a cancel, so the caller still has to check the state.
        return runEventsUntil([&] { return !library.isDownloading(model); });
    }

    // Only installed items may remain: no staging item, no file being fetched, nothing set aside.
    void expectNoLeftovers() {
        if (!fs::exists(folder)) return;
        for (const auto& item : fs::directory_iterator(folder)) {
            // Anything under another name, such as net.partial or net.download, is a leftover.
            const std::string name = item.path().filename().string();
            EXPECT_TRUE(name == "net" || name == "seg.onnx") << name;
        }
    }

    // Before the server, which needs the application.
    const bool application = (testing::ensureOffscreenGui("orvane_app_sources_tests"), true);
    const QByteArray cfg = pattern(300, 1);
    // Against these 200000 bytes the 300 of the configuration hardly move the progress, which
    // counts bytes and not files.
    const QByteArray weights = pattern(200000, 2);
    const QByteArray seg = pattern(5000, 3);
    QTemporaryDir dir;
    TestServer server;
    fs::path folder;
};

TEST_F(ModelDownloadTest, InstallsTwoModelsAtOnceReportingProgress) {
    auto library = makeLibrary();
    std::vector<State> seen;
    // Reads the state at each signal. A value may come twice, so below the progress may stand
    // still but not fall.
    QObject::connect(library.get(), &ModelLibrary::statesChanged,
                     [&] { seen.push_back(library->state(Model::objects)); });

    library->download(Model::objects);
    library->download(Model::person);
    // No event has been taken yet: the state changes within the call to download.
    EXPECT_EQ(library->state(Model::objects), State::downloading(0));
    ASSERT_TRUE(finished(*library, Model::objects));
    ASSERT_TRUE(finished(*library, Model::person));

    EXPECT_EQ(library->state(Model::objects), State::installed());
    EXPECT_EQ(library->state(Model::person), State::installed());
    EXPECT_EQ(readFile(folder / "net" / "net.weights"), weights.toStdString());
    EXPECT_EQ(readFile(folder / "seg.onnx"), seg.toStdString());
    EXPECT_TRUE(ModelLibrary::installedFiles(catalogue().at(Model::objects), folder).has_value());
    expectNoLeftovers();
    EXPECT_EQ(server.requests("/net.weights"), 1);

    double last = 0;
    for (const State& s : seen) {
        // The list ends with the installed state, which has no place in the comparison of
        // progress.
        if (s.kind != State::Kind::downloading) continue;
        EXPECT_GE(s.progress, last);
        EXPECT_LE(s.progress, 1.0);
        last = s.progress;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), State::installed());
}

TEST_F(ModelDownloadTest, FailuresGiveTheirMessageAndInstallNothing) {
    struct Case {
        const char* what;
        QByteArray path;
        TestServer::Route route;
        Model model;
        std::string message;
    };
    // A wrong size or digest names the file. A model that fails the later check is reported under
    // its own name instead, as "net".
    const std::string weightsCorrupted = "файл повреждён при загрузке: net.weights";
    QByteArray tampered = cfg;
    // One flipped bit keeps the size, so the digest alone can catch it.
    tampered[10] = static_cast<char>(tampered[10] ^ 0x20);
    // In "short, told" the header agrees with the 1000 bytes sent, so the transfer itself succeeds
    // and the catalogue's size has to reveal the loss. The redirect to an address the library
    // refuses is not followed and is reported as the 302 it came with.
    const Case cases[] = {
        {"not found", "/net.weights", TestServer::Route::replying(404, "missing"), Model::objects,
         "сервер ответил 404"},
        {"server error", "/seg.onnx", TestServer::Route::replying(500, "oops"), Model::person,
         "сервер ответил 500"},
        {"short, told", "/net.weights", TestServer::Route::ok(weights.left(1000)), Model::objects,
         weightsCorrupted},
        {"short, untold", "/net.weights", TestServer::Route::untold(weights.left(1000)), Model::objects,
         weightsCorrupted},
        {"long, untold", "/net.weights", TestServer::Route::untold(weights + "more"), Model::objects,
         weightsCorrupted},
        {"digest", "/net.cfg", TestServer::Route::ok(tampered), Model::objects,
         "файл повреждён при загрузке: net.cfg"},
        {"one-file digest", "/seg.onnx", TestServer::Route::ok(pattern(5000, 9)), Model::person,
         "файл повреждён при загрузке: seg.onnx"},
        {"redirect to a refused address", "/net.weights",
         TestServer::Route::redirect("ftp://127.0.0.1/net.weights"), Model::objects, "сервер ответил 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.set(c.path, c.route);
        auto library = makeLibrary();
        library->download(c.model);
        ASSERT_TRUE(finished(*library, c.model));
        EXPECT_EQ(library->state(c.model), State::failed(c.message));
        EXPECT_FALSE(ModelLibrary::installedFiles(catalogue().at(c.model), folder).has_value());
        expectNoLeftovers();
        // Puts the good routes back, so that each case has a single fault.
        server.set("/net.cfg", TestServer::Route::ok(cfg));
        server.set("/net.weights", TestServer::Route::ok(weights));
        server.set("/seg.onnx", TestServer::Route::ok(seg));
    }
}

// Random bytes of the right size (and, for a file with a digest, its digest) are no model: with
// the readers that load them checking the download, such a model is corrupted, not installed,
// and an earlier installation stays. A real network installs.
TEST_F(ModelDownloadTest, ADownloadThatNoReaderOpensIsCorrupted) {
    auto checked = [&] {
        auto library = makeLibrary();
        // The first library serves just to supply the usual settings; the second is built from
        // them with the check added.
        ModelLibrary::Settings settings = library->settings();
        settings.check = ModelLibrary::openWithReader;
        return std::make_unique<ModelLibrary>(std::move(settings));
    };
    {
        auto library = checked();
        library->download(Model::objects);
        library->download(Model::person);
        ASSERT_TRUE(finished(*library, Model::objects));
        ASSERT_TRUE(finished(*library, Model::person));
        // The message names the model, not one file: each file has passed its own size and digest
        // by now.
        EXPECT_EQ(library->state(Model::objects), State::failed("файл повреждён при загрузке: net"));
        EXPECT_EQ(library->state(Model::person), State::failed("файл повреждён при загрузке: seg.onnx"));
        EXPECT_FALSE(ModelLibrary::installedFiles(catalogue().at(Model::person), folder).has_value());
        expectNoLeftovers();
    }

    const std::string onnx = tiny_onnx::channelMeanModel(256, 256);
    const QByteArray real = QByteArray::fromStdString(onnx);
    ModelLibrary::Settings settings = makeLibrary()->settings();
    settings.check = ModelLibrary::openWithReader;
    // The size and digest must match the new bytes, or the download would fail before the reader
    // sees it.
    settings.catalogue[Model::person].files.front().bytes = static_cast<std::uint64_t>(real.size());
    settings.catalogue[Model::person].files.front().sha256 = digestOf(real);
    server.set("/seg.onnx", TestServer::Route::ok(real));
    {
        ModelLibrary library(settings);
        library.download(Model::person);
        ASSERT_TRUE(finished(library, Model::person));
        EXPECT_EQ(library.state(Model::person), State::installed());
    }
    // The same size and digest over bytes that are no network: the installed model stays.
    QByteArray broken = real;
    // Keeps the size, so with the digest changed below nothing but the reader can object.
    broken.fill('\x7f');
    settings.catalogue[Model::person].files.front().sha256 = digestOf(broken);
    server.set("/seg.onnx", TestServer::Route::ok(broken));
    ModelLibrary library(settings);
    library.download(Model::person);
    ASSERT_TRUE(finished(library, Model::person));
    EXPECT_EQ(library.state(Model::person), State::failed("файл повреждён при загрузке: seg.onnx"));
    // The refused file was checked in staging, so the network installed before is still in its
    // place.
    EXPECT_EQ(readFile(folder / "seg.onnx"), onnx);
    expectNoLeftovers();
}

// A tiny Darknet network: one 1 × 1 convolution of `filters` from three channels into a YOLO
// layer with `mask`; its weights with the reader's header, all zero.
struct TinyDarknet {
    // The two files of one network, which have to agree: the reader takes from cfg how many
    // weights to expect.
    QByteArray cfg, weights;
};
TinyDarknet tinyDarknet(int filters, const char* mask) {
    TinyDarknet net;
    // Each masked anchor needs 4 box values, 1 objectness and 1 class, so 6 channels: 18 filters
    // hold three anchors. The layer lists five anchors, so a mask of four is valid by itself and
    // clashes with the filters alone.
    net.cfg = QByteArray("[net]\nwidth=32\nheight=32\nchannels=3\n\n[convolutional]\nfilters=") +
              QByteArray::number(filters) +
              "\nsize=1\nstride=1\npad=0\nactivation=linear\n\n[yolo]\nmask=" + mask +
              "\nanchors=10,13,16,30,33,23,30,61,62,45\nclasses=1\nnum=5\n";
    const std::int32_t header[] = {0, 2, 0, 0, 0};  // version 0.2.0, 64 bits of images seen
    net.weights = QByteArray(reinterpret_cast<const char*>(header), sizeof header);
    // One bias for each filter and, at 1 × 1 over three channels, three weights: 18 filters make
    // 18 + 54 = 72 floats, or 288 bytes.
    net.weights += QByteArray(static_cast<qsizetype>((filters + filters * 3) * sizeof(float)), '\0');
    return net;
}

// A model the reader opens may still fail to run (an output layer that does not fit the layer
// before it, as a YOLO mask of more anchors than the filters hold): the download runs it once,
// and such a model is corrupted, not installed. One that runs is installed.
TEST_F(ModelDownloadTest, ADownloadThatDoesNotRunOnAPictureIsCorrupted) {
    using namespace tiny_onnx;
    // Serves both models and fits the catalogue to them, so that size and digest pass and the
    // trial run alone decides.
    const auto serve = [&](const TinyDarknet& net, const QByteArray& seg) {
        server.set("/net.cfg", TestServer::Route::ok(net.cfg));
        server.set("/net.weights", TestServer::Route::ok(net.weights));
        server.set("/seg.onnx", TestServer::Route::ok(seg));
        ModelLibrary::Settings settings = makeLibrary()->settings();
        settings.check = ModelLibrary::openWithReader;
        const auto size = [](const QByteArray& b) { return static_cast<std::uint64_t>(b.size()); };
        auto& objects = settings.catalogue[Model::objects].files;
        objects[0].bytes = size(net.cfg);
        objects[0].sha256 = digestOf(net.cfg);
        // The weights have no digest to replace; their new size is enough.
        objects[1].bytes = size(net.weights);
        settings.catalogue[Model::person].files.front().bytes = size(seg);
        settings.catalogue[Model::person].files.front().sha256 = digestOf(seg);
        return std::make_unique<ModelLibrary>(std::move(settings));
    };
    const std::string misfit = rowsTimesMatrixModel();
    {
        // Four anchors need 24 channels and the layer before has 18.
        auto library = serve(tinyDarknet(18, "0,1,2,3"), QByteArray::fromStdString(misfit));
        ::testing::internal::CaptureStdout();
        // Switched on after the capture begins, so that the library's lines end up in the captured
        // text.
        Log::enable();
        library->download(Model::objects);
        library->download(Model::person);
        ASSERT_TRUE(finished(*library, Model::objects));
        ASSERT_TRUE(finished(*library, Model::person));
        // Taken once both downloads have ended, since the lines looked for below are written while
        // they run.
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(library->state(Model::objects), State::failed("файл повреждён при загрузке: net"));
        EXPECT_EQ(library->state(Model::person), State::failed("файл повреждён при загрузке: seg.onnx"));
        EXPECT_NE(log.find("models: net does not open: "), std::string::npos) << log;
        EXPECT_NE(log.find("models: seg.onnx does not open: "), std::string::npos) << log;
        EXPECT_FALSE(ModelLibrary::installedFiles(catalogue().at(Model::objects), folder).has_value());
        expectNoLeftovers();
    }
    // The same network with three anchors, 3 × 6 = 18, and so one that runs.
    auto library = serve(tinyDarknet(18, "0,1,2"), QByteArray::fromStdString(channelMeanModel(256, 256)));
    library->download(Model::objects);
    library->download(Model::person);
    ASSERT_TRUE(finished(*library, Model::objects));
    ASSERT_TRUE(finished(*library, Model::person));
    EXPECT_EQ(library->state(Model::objects), State::installed());
    EXPECT_EQ(library->state(Model::person), State::installed());
}

// A file may move on its own host; another host (127.0.0.2, same port) is reached only when the
// catalogue names it for that file.
TEST_F(ModelDownloadTest, RedirectsStayOnTheFilesHostUnlessItNamesAnother) {
    // The port is the same, so the two servers differ by host alone and a comparison of ports
    // cannot tell them apart.
    TestServer elsewhere("127.0.0.2", server.port());
    ASSERT_TRUE(elsewhere.listening());
    elsewhere.set("/seg.onnx", TestServer::Route::ok(seg));
    server.set("/moved/seg.onnx", TestServer::Route::ok(seg));
    struct Case {
        const char* what;
        std::string location;
        std::vector<std::string> handoff;
        State state;
        // Counts over the whole table, since elsewhere outlives each case: the named host raises
        // it to 1, and the last case must leave it there.
        int elsewhereAskedSoFar;
    };
    const Case cases[] = {
        {"same host, relative", "/moved/seg.onnx", {}, State::installed(), 0},
        {"same host, absolute", server.url("/moved/seg.onnx"), {}, State::installed(), 0},
        {"another host", elsewhere.url("/seg.onnx"), {}, State::failed("сервер ответил 302"), 0},
        {"another host, named", elsewhere.url("/seg.onnx"), {"127.0.0.2"}, State::installed(), 1},
        {"another host, other named",
         elsewhere.url("/seg.onnx"),
         {"127.0.0.3"},
         State::failed("сервер ответил 302"),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise a file installed by the case before would still lie there when this one is
        // expected to fail.
        fs::remove_all(folder);
        server.set("/seg.onnx", TestServer::Route::redirect(QByteArray::fromStdString(c.location)));
        ModelLibrary::Settings settings;
        settings.folder = folder;
        settings.catalogue = catalogue();
        settings.catalogue.at(Model::person).files.front().redirectHosts = c.handoff;
        settings.allowLoopbackHttp = true;
        ModelLibrary library(std::move(settings));
        library.download(Model::person);
        ASSERT_TRUE(finished(library, Model::person));
        EXPECT_EQ(library.state(Model::person), c.state);
        // A refused redirect must not even be tried: a failed state alone would not show whether
        // the other host was asked.
        EXPECT_EQ(elsewhere.requests("/seg.onnx"), c.elsewhereAskedSoFar);
        expectNoLeftovers();
    }
}

TEST_F(ModelDownloadTest, RetryAfterFailureReplacesTheEarlierInstallOnlyWhenComplete) {
    // An earlier installation of the same sizes, different bytes.
    writeFile(folder / "net" / "net.cfg", cfg);
    // The weights carry no digest, so other bytes of the right size pass for an installed model.
    writeFile(folder / "net" / "net.weights", pattern(weights.size(), 7));
    auto library = makeLibrary();
    ASSERT_EQ(library->state(Model::objects), State::installed());

    server.set("/net.weights", TestServer::Route::replying(404, "missing"));
    library->download(Model::objects);
    ASSERT_TRUE(finished(*library, Model::objects));
    // The failure is what the state tells, although the earlier files are still on disk.
    EXPECT_EQ(library->state(Model::objects), State::failed("сервер ответил 404"));
    EXPECT_EQ(readFile(folder / "net" / "net.weights"), pattern(weights.size(), 7).toStdString());

    server.set("/net.weights", TestServer::Route::ok(weights));
    library->download(Model::objects);
    ASSERT_TRUE(finished(*library, Model::objects));
    EXPECT_EQ(library->state(Model::objects), State::installed());
    EXPECT_EQ(readFile(folder / "net" / "net.weights"), weights.toStdString());
    // One request from the failed try and one from the retry: the configuration fetched the first
    // time is not reused.
    EXPECT_EQ(server.requests("/net.cfg"), 2) << "a retry fetches every file again";
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, CancelMidTransferLeavesNothingAndAllowsAnotherTry) {
    const qsizetype half = weights.size() / 2;
    server.set("/net.weights", TestServer::Route::stalled(weights, half));
    auto library = makeLibrary();
    library->download(Model::objects);

    const auto total = static_cast<double>(cfg.size() + weights.size());
    // (300 + 100000) / 200300, about 0.5007. Dividing and multiplying by the same size cancels out
    // but for rounding, hence the tolerance below.
    const double expected =
        (cfg.size() + static_cast<double>(half) / weights.size() * weights.size()) / total;
    // Reaching exactly this value means that all the server will send has arrived, so the cancel
    // comes in the middle of a transfer.
    ASSERT_TRUE(runEventsUntil([&] {
        const State s = library->state(Model::objects);
        return s.kind == State::Kind::downloading && std::abs(s.progress - expected) < 1e-9;
    }));
    // The finished file waits in staging, not under its final name.
    EXPECT_TRUE(fs::exists(folder / "net.partial" / "net.cfg"));

    // A second download while one runs starts nothing.
    library->download(Model::objects);
    EXPECT_EQ(library->state(Model::objects).kind, State::Kind::downloading);

    library->cancel(Model::objects);
    ASSERT_TRUE(finished(*library, Model::objects));
    EXPECT_EQ(library->state(Model::objects), State::missing());
    // Still one, so the second call to download asked for nothing.
    EXPECT_EQ(server.requests("/net.weights"), 1);
    EXPECT_FALSE(fs::exists(folder / "net"));
    expectNoLeftovers();

    server.set("/net.weights", TestServer::Route::ok(weights));
    library->download(Model::objects);
    ASSERT_TRUE(finished(*library, Model::objects));
    EXPECT_EQ(library->state(Model::objects), State::installed());
}

TEST_F(ModelDownloadTest, CancelOrRemoveAfterTheLastFileArrivedStillInstallsNothing) {
    // Each round writes its own earlier installation, so the remove does not depend on what the
    // cancel left.
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "remove" : "cancel");
        // An earlier installation that a remove must take away for good.
        writeFile(folder / "net" / "net.cfg", cfg);
        writeFile(folder / "net" / "net.weights", pattern(weights.size(), 7));
        auto library = makeLibrary();
        library->download(Model::objects);

        // The main thread takes no events here, so the end of the download cannot run
        // before the cancel: the files are all fetched and checked, only the move is left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Watches the disk because pumping events would let the download finish. The last file
        // sits in staging and net.download, the file being fetched, is gone: all is fetched and
        // the move has not happened.
        while (
            !(fs::exists(folder / "net.partial" / "net.weights") && !fs::exists(folder / "net.download")) &&
            std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(fs::exists(folder / "net.partial" / "net.weights"));
        if (removing)
            library->remove(Model::objects);
        else
            library->cancel(Model::objects);

        // The first events since the download began, so the library learns of the finished
        // transfer after the cancel or remove.
        ASSERT_TRUE(finished(*library, Model::objects));
        EXPECT_FALSE(fs::exists(folder / "net.partial"));
        if (removing) {
            EXPECT_EQ(library->state(Model::objects), State::missing());
            EXPECT_FALSE(fs::exists(folder / "net"));
        } else {
            // The earlier installation is untouched, and the state says so.
            EXPECT_EQ(library->state(Model::objects), State::installed());
            EXPECT_EQ(readFile(folder / "net" / "net.weights"), pattern(weights.size(), 7).toStdString());
        }
    }
}

TEST_F(ModelDownloadTest, RemoveDuringDownloadEndsMissing) {
    server.set("/seg.onnx", TestServer::Route::stalled(seg, 100));
    auto library = makeLibrary();
    library->download(Model::person);
    // 100 of 5000 bytes are enough: the progress turns 0.02, which shows that the transfer is
    // under way.
    ASSERT_TRUE(runEventsUntil([&] { return library->state(Model::person).progress > 0; }));
    library->remove(Model::person);
    // Missing at once, while the transfer may still be winding down.
    EXPECT_EQ(library->state(Model::person), State::missing());
    ASSERT_TRUE(finished(*library, Model::person));
    // Asked again after the end, which must not turn the state into a failure.
    EXPECT_EQ(library->state(Model::person), State::missing());
    EXPECT_FALSE(fs::exists(folder / "seg.onnx"));
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, StalledTransferTimesOut) {
    server.set("/seg.onnx", TestServer::Route::stalled(seg, 100));
    // The server holds the connection open after 100 bytes, so nothing but this limit can end the
    // download.
    auto library = makeLibrary(std::chrono::milliseconds(300));
    library->download(Model::person);
    ASSERT_TRUE(finished(*library, Model::person));
    EXPECT_EQ(library->state(Model::person), State::failed("сервер не ответил вовремя"));
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, WithoutTheNetworkModuleFailsClearlyAndWritesNothing) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Sends the lookup to an empty folder, so that the module cannot be loaded.
    testing::NetworkModuleLookedForIn lookIn(empty.path().toStdString());
    ::testing::internal::CaptureStderr();
    auto library = makeLibrary();
    library->download(Model::objects);
    ASSERT_TRUE(finished(*library, Model::objects));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(library->state(Model::objects), State::failed("не загрузилась сетевая библиотека"));
    // Without the module no request can go out, so the server must not have been asked.
    EXPECT_EQ(server.requests("/net.cfg"), 0);
    expectNoLeftovers();
}

TEST_F(ModelDownloadTest, UnsafeCatalogueEntriesWriteNothing) {
    ModelLibrary::Settings settings;
    settings.folder = folder;
    settings.catalogue = catalogue();
    // From Models/net two steps up lead out of the library's folder, to the temporary folder
    // itself, where the check below looks.
    settings.catalogue[Model::objects].files[1].path = "../../escaped";
    // Plain HTTP to a host that is not loopback, which allowLoopbackHttp does not cover.
    settings.catalogue[Model::person].files[0].url = "http://example.org/seg.onnx";
    settings.allowLoopbackHttp = true;
    ModelLibrary library(std::move(settings));
    for (Model model : {Model::objects, Model::person}) {
        library.download(model);
        ASSERT_TRUE(finished(library, model));
        EXPECT_EQ(library.state(model).kind, State::Kind::failed);
    }
    // The first file's entry is good, yet it was not fetched: a bad entry stops the whole model
    // before the first request.
    EXPECT_EQ(server.requests("/net.cfg"), 0);
    EXPECT_FALSE(fs::exists(fs::path(dir.path().toStdString()) / "escaped"));
    expectNoLeftovers();
}

}  // namespace
}  // namespace orvane
