#include "app/sources/model_library.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/sources/model_download.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Model = ModelLibrary::Model;
using State = ModelLibrary::State;
using File = ModelLibrary::File;
using Entry = ModelLibrary::Entry;

void writeLibraryFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readLibraryFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string libraryDigestOf(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", md[i]);
        hex += pair;
    }
    return hex;
}

// A folder model (configuration and weights) and a one-file model, as a test catalogue.
Entry folderEntry() {
    return {"net",
            {File{"https://example.org/net.cfg", "net.cfg", std::nullopt, 3},
             File{"https://example.org/net.weights", "weights/net.weights", std::nullopt, 5}}};
}
Entry fileEntry() { return {"seg.onnx", {File{"https://example.org/seg.onnx", "", std::nullopt, 4}}}; }
ModelLibrary::Catalogue testCatalogue() {
    return {{Model::objects, folderEntry()}, {Model::person, fileEntry()}};
}

void installFolderEntry(const fs::path& folder) {
    writeLibraryFile(folder / "net" / "net.cfg", "cfg");
    writeLibraryFile(folder / "net" / "weights" / "net.weights", "12345");
}

class ModelFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = fs::path(dir.path().toStdString()) / "Models";
        fs::create_directories(folder);
        outside = fs::path(dir.path().toStdString()) / "outside";
        fs::create_directories(outside);
    }

    ModelLibrary::Settings settings() const {
        ModelLibrary::Settings s;
        s.folder = folder;
        s.catalogue = testCatalogue();
        return s;
    }

    QTemporaryDir dir;
    fs::path folder;
    fs::path outside;
};

TEST(ModelCatalogueTest, BuiltInEntriesAreHttpsFilesWithSafePlacesAndSizes) {
    for (Model model : ModelLibrary::allModels) {
        SCOPED_TRACE(std::string(toString(model)));
        const auto found = ModelLibrary::catalogue().find(model);
        ASSERT_NE(found, ModelLibrary::catalogue().end());
        EXPECT_EQ(ModelDownload::validate(found->second, false), std::nullopt);
        EXPECT_GT(found->second.megabytes(), 1.0);
        EXPECT_FALSE(ModelLibrary::title(model).empty());
        EXPECT_FALSE(ModelLibrary::purpose(model).empty());
        EXPECT_EQ(parseChoice<ModelLibrary::Model>(toString(model)), model);
    }
    EXPECT_EQ(ModelLibrary::title(Model::depth), "Глубина");
    EXPECT_EQ(ModelLibrary::title(Model::objects), "Предметы");
    EXPECT_EQ(ModelLibrary::purpose(Model::depth), "Depth Map, «Глубина» и «Дальнее тусклее» в «Символах»");
    EXPECT_EQ(ModelLibrary::purpose(Model::objects), "Предметы с названиями в CCTV Tracking");
    EXPECT_EQ(parseChoice<ModelLibrary::Model>("Depth"), std::nullopt);
    EXPECT_EQ(parseChoice<ModelLibrary::Model>(""), std::nullopt);
}

TEST(ModelCatalogueTest, MessagesOfTheLibrarysOwnFailures) {
    EXPECT_EQ(ModelLibrary::DownloadError::server(404).description(), "сервер ответил 404");
    EXPECT_EQ(ModelLibrary::DownloadError::server(0).description(), "сервер ответил 0");
    EXPECT_EQ(ModelLibrary::DownloadError::corrupted("yolov3.weights").description(),
              "файл повреждён при загрузке: yolov3.weights");
    EXPECT_EQ(ModelDownload::message(ModelDownload::Failure{ModelDownload::Cancelled{}}), std::nullopt);
}

TEST(ModelCatalogueTest, AddressesAreHttpsOrLoopbackHttpWhenAllowed) {
    struct Case {
        const char* url;
        bool strict;    // https only
        bool loopback;  // http to loopback allowed
    };
    const Case cases[] = {
        {"https://example.org/m.onnx", true, true},
        {"HTTPS://example.org/m.onnx", true, true},
        {"http://example.org/m.onnx", false, false},
        {"http://127.0.0.1:8080/m.onnx", false, true},
        {"http://127.8.9.10/m.onnx", false, true},
        {"http://[::1]:8080/m.onnx", false, true},
        {"http://localhost/m.onnx", false, false},
        {"http://10.0.0.1/m.onnx", false, false},
        {"ftp://127.0.0.1/m.onnx", false, false},
        {"file:///etc/passwd", false, false},
        {"https://user:secret@example.org/m.onnx", false, false},
        {"https:///m.onnx", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromUtf8(c.url), QUrl::StrictMode);
        EXPECT_EQ(ModelDownload::isAllowedUrl(url, false), c.strict);
        EXPECT_EQ(ModelDownload::isAllowedUrl(url, true), c.loopback);
    }
}

TEST(ModelCatalogueTest, EntriesWithEscapingPlacesOrBadFieldsAreRefused) {
    EXPECT_EQ(ModelDownload::validate(folderEntry(), false), std::nullopt);
    EXPECT_EQ(ModelDownload::validate(fileEntry(), false), std::nullopt);

    auto withPath = [](std::string path) {
        Entry e = folderEntry();
        e.files[1].path = std::move(path);
        return e;
    };
    auto withName = [](std::string name) {
        Entry e = fileEntry();
        e.installedName = std::move(name);
        return e;
    };
    const std::pair<const char*, Entry> bad[] = {
        {"parent", withPath("../escape")},
        {"inner parent", withPath("weights/../../escape")},
        {"absolute", withPath("/etc/escape")},
        {"empty part", withPath("weights//net.weights")},
        {"dot", withPath("./net.weights")},
        {"empty path in a folder", withPath("")},
        {"same place twice", withPath("net.cfg")},
        {"name with folder", withName("a/seg.onnx")},
        {"name parent", withName("..")},
        {"empty name", withName("")},
        {"no files", Entry{"x", {}}},
        {"no size", Entry{"x", {File{"https://example.org/x", "", std::nullopt, 0}}}},
        {"upper-case digest", Entry{"x", {File{"https://example.org/x", "", std::string(64, 'A'), 1}}}},
        {"short digest", Entry{"x", {File{"https://example.org/x", "", std::string(63, 'a'), 1}}}},
        {"http", Entry{"x", {File{"http://example.org/x", "", std::nullopt, 1}}}},
    };
    for (const auto& [what, entry] : bad) {
        SCOPED_TRACE(what);
        EXPECT_NE(ModelDownload::validate(entry, true), std::nullopt);
    }
}

TEST(ModelCatalogueTest, DigestOfFilesAcrossTheReadChunks) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    writeLibraryFile(root / "abc", "abc");
    writeLibraryFile(root / "empty", "");
    std::string big(4 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    writeLibraryFile(root / "big", big);

    EXPECT_EQ(*ModelDownload::sha256(root / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(*ModelDownload::sha256(root / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*ModelDownload::sha256(root / "big"), libraryDigestOf(big));
    EXPECT_FALSE(ModelDownload::sha256(root / "none").ok());
}

TEST_F(ModelFolderTest, InstalledOnlyWhenEveryFileHasItsSizeInsideTheFolder) {
    const Entry entry = folderEntry();
    EXPECT_EQ(ModelLibrary::installedFiles(entry, folder), std::nullopt);

    // A staging item left by an interrupted run is not an installation.
    writeLibraryFile(folder / "net.partial" / "net.cfg", "cfg");
    writeLibraryFile(folder / "net.partial" / "weights" / "net.weights", "12345");
    EXPECT_EQ(ModelLibrary::installedFiles(entry, folder), std::nullopt);

    installFolderEntry(folder);
    const auto files = ModelLibrary::installedFiles(entry, folder);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ(readLibraryFile((*files)[1]), "12345");

    writeLibraryFile(folder / "net" / "weights" / "net.weights", "1234");
    EXPECT_EQ(ModelLibrary::installedFiles(entry, folder), std::nullopt) << "short file";

    // A symbolic link that leads out of the models folder is refused, even with the right size.
    fs::remove(folder / "net" / "weights" / "net.weights");
    writeLibraryFile(outside / "net.weights", "12345");
    fs::create_symlink(outside / "net.weights", folder / "net" / "weights" / "net.weights");
    EXPECT_EQ(ModelLibrary::installedFiles(entry, folder), std::nullopt) << "escaping link";

    // The models folder itself may be reached through a link.
    fs::remove(folder / "net" / "weights" / "net.weights");
    writeLibraryFile(folder / "net" / "weights" / "net.weights", "12345");
    const fs::path linked = outside / "linked-models";
    fs::create_directory_symlink(folder, linked);
    EXPECT_TRUE(ModelLibrary::installedFiles(entry, linked).has_value());
}

TEST_F(ModelFolderTest, LibraryStartsFromWhatIsOnDiskAndTellsOnlyRealChanges) {
    installFolderEntry(folder);
    writeLibraryFile(folder / "seg.onnx.partial", "abcd");
    ModelLibrary library(settings());
    EXPECT_EQ(library.state(Model::objects), State::installed());
    EXPECT_EQ(library.state(Model::person), State::missing());
    EXPECT_EQ(library.state(Model::depth), State::missing()) << "no entry";
    EXPECT_FALSE(library.isDownloading(Model::objects));

    int told = 0;
    QObject::connect(&library, &ModelLibrary::statesChanged, [&] { ++told; });
    library.setStates(library.states());
    EXPECT_EQ(told, 0);
    auto next = library.states();
    next[Model::person] = State::failed("сервер ответил 500");
    library.setStates(next);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(library.state(Model::person), State::failed("сервер ответил 500"));
}

TEST_F(ModelFolderTest, RemoveDeletesOnlyThatModel) {
    installFolderEntry(folder);
    writeLibraryFile(folder / "seg.onnx", "abcd");
    ModelLibrary library(settings());
    library.remove(Model::objects);
    EXPECT_EQ(library.state(Model::objects), State::missing());
    EXPECT_FALSE(fs::exists(folder / "net"));
    EXPECT_EQ(library.state(Model::person), State::installed());
    EXPECT_TRUE(fs::exists(folder / "seg.onnx"));

    // Nothing on disk: still missing, without a message.
    library.remove(Model::objects);
    EXPECT_EQ(library.state(Model::objects), State::missing());
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ModelFolderTest, CommitSwapsTheNewItemInAndDeletesTheOld) {
    const Entry entry = folderEntry();
    installFolderEntry(folder);
    writeLibraryFile(folder / "net" / "old-only", "x");
    writeLibraryFile(folder / "net.partial" / "net.cfg", "CFG");
    writeLibraryFile(folder / "net.partial" / "weights" / "net.weights", "67890");

    ASSERT_TRUE(ModelDownload::commit(entry, folder).ok());
    EXPECT_EQ(readLibraryFile(folder / "net" / "net.cfg"), "CFG");
    EXPECT_FALSE(fs::exists(folder / "net" / "old-only"));
    EXPECT_FALSE(fs::exists(folder / "net.partial"));
    EXPECT_FALSE(fs::exists(folder / "net.old"));

    // With nothing installed before, the staging item simply moves into place.
    writeLibraryFile(folder / "seg.onnx.partial", "abcd");
    ASSERT_TRUE(ModelDownload::commit(fileEntry(), folder).ok());
    EXPECT_EQ(readLibraryFile(folder / "seg.onnx"), "abcd");

    // No staging item: a failure, and the installation stays.
    EXPECT_FALSE(ModelDownload::commit(entry, folder).ok());
    EXPECT_TRUE(ModelLibrary::installedFiles(entry, folder).has_value());
}

TEST_F(ModelFolderTest, VisionWorkersGetTheFilesTheyLoad) {
    ModelLibrary::Catalogue catalogue = testCatalogue();
    catalogue[Model::objects].files[1].path = "net.weights";
    writeLibraryFile(folder / "net" / "net.cfg", "cfg");
    writeLibraryFile(folder / "net" / "net.weights", "12345");
    writeLibraryFile(folder / "pose.onnx", "pose");

    const auto objects = ModelLibrary::visionModelFiles(VisionModel::objects, folder, catalogue);
    ASSERT_TRUE(objects.has_value());
    EXPECT_EQ(objects->model.filename(), "net.weights");
    EXPECT_EQ(objects->config.filename(), "net.cfg");
    EXPECT_EQ(ModelLibrary::visionModelFiles(VisionModel::person, folder, catalogue), std::nullopt);
    writeLibraryFile(folder / "seg.onnx", "abcd");
    const auto person = ModelLibrary::visionModelFiles(VisionModel::person, folder, catalogue);
    ASSERT_TRUE(person.has_value());
    EXPECT_EQ(person->model.filename(), "seg.onnx");
    EXPECT_TRUE(person->config.empty());

    const auto pose = ModelLibrary::visionModelFiles(VisionModel::pose, folder, catalogue);
    ASSERT_TRUE(pose.has_value());
    EXPECT_EQ(pose->model.filename(), "pose.onnx");
    // The user's hand model is a link out of the folder: refused.
    writeLibraryFile(outside / "hands.onnx", "hands");
    fs::create_symlink(outside / "hands.onnx", folder / "hands.onnx");
    EXPECT_EQ(ModelLibrary::visionModelFiles(VisionModel::hands, folder, catalogue), std::nullopt);
    EXPECT_EQ(ModelLibrary::userModelFile("../outside/hands.onnx", folder), std::nullopt);
    writeLibraryFile(folder / "empty.onnx", "");
    EXPECT_EQ(ModelLibrary::userModelFile("empty.onnx", folder), std::nullopt);
}

}  // namespace
}  // namespace orvane
