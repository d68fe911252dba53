/*
 * Follows the row of a downloadable model through its states: offered, downloading, failed and
 * installed. The first test sets the states by hand and compares texts, row counts and caption
 * colours. The download tests run a real ModelLibrary against a loopback server, pressing the
 * row's button and running the event loop until the state changes; the server's answer depends on
 * the shared body and stall members, which a test sets before it starts a download. The last test
 * checks which addresses may replace the catalogue's hosts and what the move keeps of each file.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <atomic>
#include <filesystem>
#include <memory>

#include "app/sources/sources_config.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "tests/app/sources/tiny_onnx.h"
#include "tests/app/ui/panel/panel_testing.h"
#include "tests/support/loopback_server.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace model_row_test {

namespace fs = std::filesystem;
using Model = ModelLibrary::Model;
using State = ModelLibrary::State;
using panel::Row;

// Wraps the rows in a single section, since SectionForm takes sections and not loose rows.
std::vector<panel::FormSection> inSection(std::vector<Row> rows) {
    return {panel::FormSection{"models", "", {}, {}, {}, std::move(rows)}};
}

class ModelRowTest : public testing::PanelTest {
protected:
    // Lies inside the test's own folder and is not created here, so the checks below must cope
    // with its absence.
    fs::path modelsFolder() const { return fs::path(folder.path().toStdString()) / "Models"; }
};

// Each state shows its action, and the line under it; sizes come from the library's catalogue.
TEST_F(ModelRowTest, EachStateShowsItsActionAndLine) {
    ModelLibrary::Settings settings;
    settings.folder = modelsFolder();
    settings.catalogue = ModelLibrary::catalogue();
    ModelLibrary library(settings);
    EXPECT_TRUE(panel::modelRow(services, Model::depth).empty()) << "no library, no row";
    // Only a pointer is stored, so the library has to outlive the calls that build rows from these
    // services.
    services.models = &library;

    struct Case {
        Model model;
        State state;
        std::string action;
        bool installed;
        std::string second;  // the id of the second row, if any
    } cases[] = {
        {Model::depth, State::missing(), "Скачать · 67 МБ", false, ""},
        {Model::objects, State::missing(), "Скачать · 248 МБ", false, ""},
        {Model::person, State::missing(), "Скачать · 6 МБ", false, ""},
        {Model::depth, State::downloading(0.4), "Отмена", false, "model.depth.progress"},
        {Model::depth, State::failed("сервер ответил 404"), "Повторить", false, "model.depth.failed"},
        {Model::objects, State::installed(), "Удалить", true, ""},
    };
    for (const Case& c : cases) {
        // The state is set directly and nothing is downloaded, so progress and failure can be
        // shown without a server.
        library.setStates({{c.model, c.state}});
        const auto rows = panel::modelRow(services, c.model);
        ASSERT_FALSE(rows.empty());
        const std::string name(toString(c.model));
        const Row& line = rows[0];
        EXPECT_EQ(line.id, "model." + name + ".line");
        EXPECT_EQ(line.text, "Модель «" + std::string(ModelLibrary::title(c.model)) + "»");
        EXPECT_EQ(line.valueText, ModelLibrary::purpose(c.model));
        EXPECT_EQ(line.options, std::vector<std::string>{c.action});
        EXPECT_EQ(line.on, c.installed);
        // Only a download in progress or a failure adds a second row; a missing or installed model
        // has the action line alone.
        ASSERT_EQ(rows.size(), c.second.empty() ? 1u : 2u) << c.action;
        if (!c.second.empty()) { EXPECT_EQ(rows[1].id, c.second); }
    }

    // The failure reads as the library says it, in a plain label: in an effect's group the red
    // caption, in the settings' list of models the orange warning.
    library.setStates({{Model::depth, State::failed("<b>нет</b>")}});
    // Red or orange in either theme of the form: the green part tells them apart.
    struct Place {
        // The two green ranges do not overlap, so a caption in the wrong colour fails in either
        // place: a green of 60 passes as red only, one of 150 as orange only.
        panel::ModelWording wording;
        int lowGreen, highGreen;
    } places[] = {
        {panel::ModelWording::effect, 40, 80},
        {panel::ModelWording::list, 140, 170},
    };
    for (const Place& place : places) {
        panel::SectionForm form;
        form.setSections(inSection(panel::modelRow(services, Model::depth, place.wording)));
        QWidget* row = form.rowWidget("model.depth.failed");
        ASSERT_NE(row, nullptr);
        QLabel* failed = nullptr;
        // The label is found by its text with the tags spelled out, so the message must reach it
        // unaltered.
        for (auto* l : row->findChildren<QLabel*>())
            if (l->text() == "Не скачалась: <b>нет</b>") failed = l;
        ASSERT_NE(failed, nullptr) << int(place.wording);
        // A QLabel left to detect the format would take these tags for rich text and show the word
        // in bold, hiding part of what the library reported.
        EXPECT_EQ(failed->textFormat(), Qt::PlainText);
        const QColor colour = failed->palette().color(QPalette::WindowText);
        EXPECT_EQ(colour.red(), 255) << int(place.wording);
        EXPECT_GE(colour.green(), place.lowGreen) << int(place.wording);
        EXPECT_LE(colour.green(), place.highGreen) << int(place.wording);
    }
}

// The models' files from a server on this computer, the catalogue moved onto it the way
// ORVANE_MODELS_URL moves it. The first request stalls halfway, so the row shows its progress.
// The file is a real network: the library opens a download before it calls it installed.
class ModelRowDownload : public ModelRowTest {
protected:
    // Declared before the server together with stall, because the server's handler uses both.
    // Members are destroyed in reverse order, so the server goes first and its handler cannot meet
    // a destroyed body.
    QByteArray body = QByteArray::fromStdString(tiny_onnx::channelMeanModel(256, 256));
    // Atomic, so that a test can change it while the handler reads it, whichever thread the
    // handler runs on.
    std::atomic<bool> stall{true};
    testing::LoopbackServer server{[this](QTcpSocket* socket, const QByteArray& target) {
        if (target != "/seg.onnx") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // The length announced is that of the full body even when only half will be sent, so the
        // client keeps waiting for the remainder instead of taking the half for a complete file.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n");
        if (stall.load()) {
            // The connection stays open after half the bytes, which holds the progress near 0.5
            // until the client cancels.
            socket->write(body.left(body.size() / 2));
            return;
        }
        socket->write(body);
        socket->disconnectFromHost();
    }};

    // The default settings, with ORVANE_MODELS_URL naming the server.
    ModelLibrary::Settings defaultsOnServer() const {
        SourcesConfig config;
        config.modelsUrl = server.base() + "/";
        // The configuration is installed only while the default settings are computed from it,
        // then replaced by an empty one so that later tests do not inherit this server's address.
        SourcesConfig::install(config);
        ModelLibrary::Settings settings = ModelLibrary::defaultSettings();
        SourcesConfig::install({});
        return settings;
    }
    // Those with the person model alone, of the body's size, moved onto the server as the
    // variable moves the catalogue, installing into the test's folder.
    ModelLibrary::Settings served() const {
        ModelLibrary::Settings settings = defaultsOnServer();
        const ModelLibrary::Catalogue mine{
            {Model::person,
             {"seg.onnx",
              {ModelLibrary::File{"https://models.example.org/seg.onnx", "", std::nullopt,
                                  static_cast<std::uint64_t>(body.size())}}}}};
        settings.folder = modelsFolder();
        // The original host is never contacted: rebasing swaps it for the server's address and
        // keeps the name seg.onnx, the one target the server answers. The result is dereferenced
        // directly, which relies on the loopback base being accepted.
        settings.catalogue = *ModelLibrary::rebased(mine, server.base() + "/");
        return settings;
    }
};

// A file of the right size the reader opens may still not run: a network whose one layer does
// not fit the picture it is given. It is refused with the row's failure text, and nothing stays.
TEST_F(ModelRowDownload, AModelThatDoesNotRunOnAPictureIsRefused) {
    ASSERT_TRUE(server.listening());
    // The body changes before served() is called, so the download has the right size and can only
    // be refused for its content.
    body = QByteArray::fromStdString(tiny_onnx::rowsTimesMatrixModel());
    stall = false;
    const auto library = std::make_unique<ModelLibrary>(served());
    services.models = library.get();
    library->download(Model::person);
    // Waits for the download to end in any way, so that a wrong outcome shows up in the state
    // comparison and not as a timeout.
    ASSERT_TRUE(testing::runEventsUntil([&] { return !library->isDownloading(Model::person); }));
    EXPECT_EQ(library->state(Model::person), State::failed("файл повреждён при загрузке: seg.onnx"));
    panel::SectionForm form;
    form.setSections(inSection(panel::modelRow(services, Model::person)));
    QWidget* row = form.rowWidget("model.person.failed");
    ASSERT_NE(row, nullptr);
    bool said = false;
    for (auto* l : row->findChildren<QLabel*>())
        said = said || l->text() == "Не скачалась: файл повреждён при загрузке: seg.onnx";
    EXPECT_TRUE(said);
    EXPECT_EQ(panel::modelRow(services, Model::person).at(0).options, std::vector<std::string>{"Повторить"});
    EXPECT_FALSE(
        ModelLibrary::installedFiles(library->settings().catalogue.at(Model::person), modelsFolder()).has_value());
    // Both outcomes count as nothing left: a folder that was never created and one that exists but
    // is empty.
    EXPECT_FALSE(fs::exists(modelsFolder()) && !fs::is_empty(modelsFolder()));
}

TEST_F(ModelRowDownload, DownloadsWithProgressCancelsCleanlyInstallsAndRemoves) {
    ASSERT_TRUE(server.listening());
    const ModelLibrary::Settings defaults = defaultsOnServer();
    // The configured address ends in a slash and this one does not, so the equality also shows
    // that the two spellings move the catalogue to the same place.
    EXPECT_EQ(defaults.catalogue, *ModelLibrary::rebased(ModelLibrary::catalogue(), server.base()))
        << "the default settings take the variable";
    EXPECT_TRUE(defaults.allowLoopbackHttp);
    ModelLibrary library(served());
    services.models = &library;

    panel::SectionForm form;
    auto show = [&] {
        form.setSections(inSection(panel::modelRow(services, Model::person)));
        form.fit();
    };
    // Refreshes the form before looking for the button, so the click runs the action of the
    // library's present state: the same helper downloads, cancels and removes in turn.
    auto press = [&] {
        show();
        auto* button = form.control("model.person.line")->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        button->click();
    };
    auto action = [&] { return panel::modelRow(services, Model::person).at(0).options.at(0); };
    // Lists whatever lies in the models folder, partial files included; a missing folder gives an
    // empty list.
    auto leftovers = [&] {
        std::vector<std::string> names;
        if (fs::exists(modelsFolder()))
            for (const auto& item : fs::directory_iterator(modelsFolder()))
                names.push_back(item.path().filename());
        return names;
    };

    // The test network is so small that its size in megabytes is shown as 0.
    EXPECT_EQ(action(), "Скачать · 0 МБ");
    press();
    ASSERT_TRUE(testing::runEventsUntil([&] {
        const State s = library.state(Model::person);
        // Half of the body arrives before the stall, so progress can pass 0.3 but cannot finish.
        // Waiting for that point makes the cancel below interrupt a transfer that has already
        // received data.
        return s.kind == State::Kind::downloading && s.progress > 0.3;
    }));
    show();
    auto* bar = qobject_cast<QProgressBar*>(form.control("model.person.progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->value(), bar->maximum() / 4);
    EXPECT_EQ(action(), "Отмена");
    press();
    ASSERT_TRUE(testing::runEventsUntil([&] { return !library.isDownloading(Model::person); }));
    // A cancel returns the model to missing, not to failed, so the row offers the download again
    // without a failure line.
    EXPECT_EQ(library.state(Model::person), State::missing());
    EXPECT_EQ(panel::modelRow(services, Model::person).size(), 1u) << "no failure line after a cancel";
    EXPECT_TRUE(leftovers().empty());

    // Must precede the press, because the handler reads the flag when the new request comes in.
    stall = false;
    press();
    ASSERT_TRUE(testing::runEventsUntil([&] { return library.state(Model::person) == State::installed(); }));
    show();
    EXPECT_EQ(action(), "Удалить");
    QWidget* line = form.control("model.person.line");
    bool marked = false;
    // The form itself is not on screen, so isVisible() would be false for the label;
    // isVisibleTo(line) asks whether it would appear if the line were shown.
    for (QLabel* l : line->findChildren<QLabel*>())
        marked = marked || (l->toolTip() == "Установлена" && l->isVisibleTo(line) && !l->pixmap().isNull());
    EXPECT_TRUE(marked) << "the installed mark";
    EXPECT_EQ(leftovers(), std::vector<std::string>{"seg.onnx"});
    press();
    // Checked without running the event loop, so removal has to be complete by the time the click
    // returns.
    EXPECT_EQ(library.state(Model::person), State::missing());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(action(), "Скачать · 0 МБ");
}

// Only https, or plain http to this computer, may stand in for the hosts.
TEST(ModelsAddress, RefusesPlainHttpElsewhere) {
    struct Case {
        const char* base;
        bool taken;
        bool loopback;
    } cases[] = {
        {"https://mirror.example.org/models", true, false},
        {"http://127.0.0.1:8080", true, true},
        {"http://[::1]:8080/", true, true},
        {"http://example.org", false, false},
        {"http://localhost:8080", false, false},
        {"ftp://127.0.0.1", false, false},
        {"https://user@mirror.example.org", false, false},
        {"not an address", false, false},
    };
    // Plain http is taken only for the literal loopback addresses, IPv4 or IPv6, so even the name
    // localhost is refused. An https address carrying a user name is refused as well, and the
    // loopback flag stays false for whatever is refused.
    for (const Case& c : cases) {
        bool loopback = false;
        const auto moved = ModelLibrary::rebased(ModelLibrary::catalogue(), c.base, &loopback);
        EXPECT_EQ(moved.has_value(), c.taken) << c.base;
        EXPECT_EQ(loopback, c.loopback) << c.base;
    }
    // This base has a path and a final slash: both are kept without doubling the slash, and a
    // file's own subfolder, such as yolov3/, follows after them.
    const auto moved = ModelLibrary::rebased(ModelLibrary::catalogue(), "https://mirror.example.org/m/");
    ASSERT_TRUE(moved);
    const auto& objects = moved->at(Model::objects);
    EXPECT_EQ(objects.files[0].url, "https://mirror.example.org/m/yolov3/yolov3.cfg");
    EXPECT_EQ(objects.files[1].url, "https://mirror.example.org/m/yolov3/yolov3.weights");
    EXPECT_EQ(moved->at(Model::depth).files[0].url, "https://mirror.example.org/m/midas_v21_small_256.onnx");
    // The list of redirect hosts is emptied by the move, while the digest stays that of the
    // catalogue, so a file from the new address is still described by the same checksum.
    EXPECT_TRUE(moved->at(Model::depth).files[0].redirectHosts.empty());
    EXPECT_EQ(moved->at(Model::depth).files[0].sha256,
              ModelLibrary::catalogue().at(Model::depth).files[0].sha256);
}

}  // namespace model_row_test
}  // namespace orvane
