/*
 * Tests the settings page that lists downloadable models, reading it mostly as data rows and in a
 * few places through real widgets. The fixture puts the models folder inside a temporary
 * directory, so what the page says about files on disk depends on what a test writes there.
 * Download states are pushed into the library with setStates instead of running a download. Rows
 * hold the state of the moment they were built, so after a change a test builds the page again,
 * and it keeps the list alive while it holds references into it.
 */
#include "app/ui/settings/models_page.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/sources/model_library.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/settings_view.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using settings::SettingsPage;
using Model = ModelLibrary::Model;
using State = ModelLibrary::State;
constexpr SettingsPage kPage = SettingsPage::models;

// An ofstream does not create missing folders and reports nothing by itself when it cannot open,
// so the parents are made first. The default text keeps the file from being empty.
void write(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The page over a library of the built-in catalogue whose models folder is a temporary one.
class ModelsPage : public SettingsTest {
protected:
    // The page gets a plain pointer to library and a callback that captures this, so both are good
    // only while the fixture lives. The callback notes the folder it was asked to show, which lets
    // a test check the request without a file manager.
    ModelsPage() {
        actions.models = &library;
        actions.revealFolder = [this](const fs::path& f) { revealed.push_back(f); };
    }
    // Static because it runs while the fixture's members are still being initialised and may not
    // lean on them. The folder is only named here, not created, which gives the starting state of
    // a fresh installation.
    static ModelLibrary::Settings settingsIn(const fs::path& root) {
        ModelLibrary::Settings s;
        s.folder = root / "Orvane" / "Models";
        s.catalogue = ModelLibrary::catalogue();
        return s;
    }
    fs::path root() const { return fs::path(folder.path().toStdString()); }
    fs::path models() const { return library.settings().folder; }
    // Builds the page anew for each question, so the answer follows the current state. The pointer
    // is compared within the same expression, before the temporary list is gone.
    bool has(std::string_view id) { return panel::findRow(page(kPage), id) != nullptr; }

    // root() reads the temporary folder of the base class, which is constructed before this
    // member, so it can be used in the initialiser.
    ModelLibrary library{settingsIn(root())};
    std::vector<fs::path> revealed;
};

TEST_F(ModelsPage, FreshInstallationListsEveryModelWithItsSizeAndNothingInstalled) {
    const auto sections = page(kPage);
    const panel::FormSection* list = panel::findSection(sections, "models.models");
    // The lines below dereference list, so a missing section has to end the test here.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->header, "Нейросети");
    EXPECT_EQ(list->footer,
              "Модели нужны только эффектам, которые их просят; без них эти эффекты идут по лёгкому пути.");
    // Every catalogue model in order, sizes from the catalogue, then YAMNet.
    std::vector<std::string> ids, titles, subtitles;
    for (const panel::Row& r : list->rows) {
        ids.push_back(r.id);
        titles.push_back(r.text);
        subtitles.push_back(r.valueText);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"model.depth.line", "model.objects.line", "model.person.line",
                                             "models.yamnet"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Глубина", "Предметы", "Силуэт", "YAMNet"}));
    EXPECT_EQ(subtitles[0], "Depth Map, «Глубина» и «Дальнее тусклее» в «Символах» · 67 МБ");
    EXPECT_EQ(subtitles[1], "Предметы с названиями в CCTV Tracking · 248 МБ");
    EXPECT_EQ(subtitles[2], "Силуэт человека в «Символах», Specimen Scan и «Коллаже» · 6 МБ");
    // The loop stops at three: the fourth row, YAMNet, is not a library model and is checked by
    // its on flag instead.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->rows[i].options, std::vector<std::string>{"Скачать"});
    EXPECT_FALSE(row(sections, "models.yamnet").on);

    const panel::Row& place = row(sections, "models.folder");
    EXPECT_FALSE(place.on) << "no folder yet: nothing to show";
    EXPECT_EQ(place.hint, "Появится после первого скачивания.");
    EXPECT_EQ(place.text, "Models");
    EXPECT_EQ(place.valueText, models().string());
    // Calls the callback although the row is off, so the handler itself has to ignore the press
    // while the folder does not exist.
    place.choose(0);
    EXPECT_TRUE(revealed.empty());
    EXPECT_FALSE(has("models.leftovers"));

    // Once the folder is there it can be shown.
    fs::create_directories(models());
    const auto shown = page(kPage);
    const panel::Row& now = row(shown, "models.folder");
    EXPECT_TRUE(now.on);
    EXPECT_TRUE(now.hint.empty());
    now.choose(0);
    EXPECT_EQ(revealed, std::vector<fs::path>{models()});
}

// Each state is read back as three things: the one action word, a progress row and a failure row.
// For example, downloading(0.3) must give "Отмена" with a progress row and no failure row.
TEST_F(ModelsPage, ModelRowsFollowTheStateAndRemoveReturnsToDownload) {
    struct Case {
        State state;
        std::string action;
        bool progress, failure;
    } cases[] = {
        {State::missing(), "Скачать", false, false},
        {State::downloading(0.3), "Отмена", true, false},
        {State::failed("сервер ответил 404"), "Повторить", false, true},
        {State::installed(), "Удалить", false, false},
    };
    for (const Case& c : cases) {
        library.setStates({{Model::objects, c.state}});
        const auto sections = page(kPage);
        EXPECT_EQ(row(sections, "model.objects.line").options, std::vector<std::string>{c.action});
        EXPECT_EQ(panel::findRow(sections, "model.objects.progress") != nullptr, c.progress) << c.action;
        EXPECT_EQ(panel::findRow(sections, "model.objects.failed") != nullptr, c.failure) << c.action;
    }

    // A real file together with the installed state makes the removal real. Option 0 is the only
    // one, "Удалить", and it must delete the whole yolov3 folder, not just the file in it.
    write(models() / "yolov3" / "yolov3.cfg");
    library.setStates({{Model::objects, State::installed()}});
    row(page(kPage), "model.objects.line").choose(0);
    EXPECT_FALSE(fs::exists(models() / "yolov3"));
    // No setStates comes in between, so the removal itself has to bring the model back to missing.
    EXPECT_EQ(row(page(kPage), "model.objects.line").options, std::vector<std::string>{"Скачать"});
}

// What an interrupted download leaves goes; nothing else in the folder, nothing a link points
// to and nothing a running download still writes.
TEST_F(ModelsPage, LeftoversAreOfferedAndRemovedAndNothingElse) {
    const fs::path outside = root() / "outside";
    write(outside / "keep.bin");
    // What must be found: a leftover file, a leftover folder with content, and a name ending in
    // .download.
    write(models() / "midas_v21_small_256.onnx.partial");
    write(models() / "yolov3.partial" / "yolov3.cfg");
    // One link lies inside a leftover folder, where recursive deletion meets it; the other below
    // has a leftover's name itself. Both lead to the folder with keep.bin, which must survive.
    fs::create_directory_symlink(outside, models() / "yolov3.partial" / "into-outside");
    write(models() / "yolov3.download");
    fs::create_directory_symlink(outside, models() / "elsewhere.partial");
    // These must stay: finished models, a name with .partial in the middle, a match one level
    // down, and a bare .partial, which std::filesystem takes for a stem without an extension.
    write(models() / "human_segmentation_pphumanseg_2023mar.onnx");
    write(models() / "YAMNet.onnx");
    write(models() / "notes.partial.txt");
    write(models() / "deeper" / "x.partial");
    fs::create_directory(models() / ".partial");

    // The order of directory entries is unspecified, so the names are sorted before they are
    // compared.
    auto names = settings::leftoverDownloads(models());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.partial", "midas_v21_small_256.onnx.partial",
                                               "yolov3.download", "yolov3.partial"}));
    // A folder that does not exist gives an empty list, not an exception; that is the normal case
    // before the first download.
    EXPECT_TRUE(settings::leftoverDownloads(root() / "none").empty());

    // A running download hides the offer: it still writes its file.
    library.setStates({{Model::depth, State::downloading(0.5)}});
    EXPECT_FALSE(has("models.leftovers"));
    // With no model downloading any more, the same files on disk are offered again.
    library.setStates({});
    const auto offered = page(kPage);
    const panel::Row& warning = row(offered, "models.leftovers");
    EXPECT_EQ(warning.text, "Недокачанный файл занимает место.");
    EXPECT_EQ(warning.options, std::vector<std::string>{"Убрать"});

    // The press, as the warning's button makes it.
    panel::SectionForm form;
    form.setSections(page(kPage));
    auto* button = form.control("models.leftovers")->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    // Read just before the click, so redraw requests raised by the state changes above are not
    // counted.
    const int before = invalidated;
    button->click();
    EXPECT_EQ(invalidated, before + 1);

    EXPECT_TRUE(settings::leftoverDownloads(models()).empty());
    EXPECT_FALSE(has("models.leftovers"));
    EXPECT_TRUE(fs::exists(outside / "keep.bin")) << "links are deleted, never followed";
    for (const char* kept : {"human_segmentation_pphumanseg_2023mar.onnx", "YAMNet.onnx", "notes.partial.txt",
                             "deeper/x.partial", ".partial"})
        EXPECT_TRUE(fs::exists(models() / kept)) << kept;
}

// Keeps a folder's entries from being deleted, or lets them be again: by its permissions, or
// for root (whom they do not bind) by the file system's immutable flag. False when neither works.
bool lockFolder(const fs::path& folder, bool lock) {
    // The effective user decides, because that is whose rights the kernel checks.
    if (::geteuid() != 0) {
        std::error_code ec;
        // Deleting an entry needs write permission on the folder that holds it, not on the entry,
        // so changing this one bit of the folder is enough.
        fs::permissions(folder, fs::perms::owner_write,
                        lock ? fs::perm_options::remove : fs::perm_options::add, ec);
        return !ec;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes and the folder keeps its
    // other attributes. If the read fails, done stops the write below.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = lock ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(ModelsPage, LeftoverThatCannotBeRemovedStaysAndTheOthersGo) {
    // The leftover is a folder with a file in it because the lock protects a folder's entries:
    // part cannot be deleted, so the folder around it cannot go either.
    write(models() / "locked.partial" / "part");
    write(models() / "free.download");
    if (!lockFolder(models() / "locked.partial", true))
        GTEST_SKIP() << "cannot keep a file from deletion here";
    // Everything is collected before the lock is lifted, and the lock is lifted before the first
    // expectation, so the temporary directory can be cleaned up whatever the outcome.
    const int left = settings::removeLeftovers(models());
    const auto names = settings::leftoverDownloads(models());
    const bool warned = has("models.leftovers");
    lockFolder(models() / "locked.partial", false);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(names, std::vector<std::string>{"locked.partial"});
    EXPECT_TRUE(warned) << "the warning stays while one remains";
}

TEST_F(ModelsPage, ClassifierChoiceIsStoredAndWarnsWithoutYAMNet) {
    struct Case {
        int option;
        SoundClassifierChoice choice;
        bool yamnet, warns;
    } cases[] = {
        {1, SoundClassifierChoice::yamnet, false, true}, {2, SoundClassifierChoice::both, false, true},
        {0, SoundClassifierChoice::macos, false, false}, {1, SoundClassifierChoice::yamnet, true, false},
        {2, SoundClassifierChoice::both, true, false},
    };
    for (const Case& c : cases) {
        // The file stays for the rest of the loop, so the cases without YAMNet have to come first
        // in the table.
        if (c.yamnet) write(models() / "YAMNet.onnx");
        // Owns the row that picker refers to, so it has to live until the choice is made.
        const auto before = page(kPage);
        const panel::Row& picker = row(before, "models.classifier");
        EXPECT_EQ(picker.options,
                  (std::vector<std::string>{"Встроенный", "YAMNet", "YAMNet + голос системы"}));
        picker.choose(c.option);
        EXPECT_EQ(model->soundClassifier(), c.choice);
        EXPECT_EQ(defaults->getString("soundClassifier"), std::string(toString(c.choice)));
        const auto sections = page(kPage);
        EXPECT_EQ(row(sections, "models.classifier").selected, c.option);
        EXPECT_EQ(panel::findRow(sections, "models.classifierWarning") != nullptr, c.warns) << c.option;
        EXPECT_EQ(row(sections, "models.yamnet").on, c.yamnet);
    }
}

// Installed, YAMNet's check stands in the column of the installed models' checks and nothing
// in its row can be pressed.
TEST_F(ModelsPage, InstalledYAMNetLinesUpWithInstalledModels) {
    write(models() / "YAMNet.onnx");
    library.setStates({{Model::depth, State::installed()}});
    panel::SectionForm form;
    form.setSections(page(kPage));
    form.resize(560, 800);
    form.fit();
    // isVisible is true only in a form that is shown, so showing it and letting events run come
    // before the search for the marks.
    form.show();
    QApplication::processEvents();
    // Finds the installed check by its tooltip and passes over hidden labels. Null means the row
    // shows no such check.
    auto markOf = [&form](std::string_view id) -> QLabel* {
        for (auto* l : form.control(id)->findChildren<QLabel*>())
            if (l->toolTip() == QStringLiteral("Установлена") && l->isVisible()) return l;
        return nullptr;
    };
    // Hides the fixture's model for the rest of this test.
    QLabel* model = markOf("model.depth.line");
    QLabel* yamnet = markOf("models.yamnet");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(yamnet, nullptr);
    // A widget's own x is relative to its parent, so both are mapped into the form before they are
    // compared.
    EXPECT_EQ(model->mapTo(&form, QPoint()).x(), yamnet->mapTo(&form, QPoint()).x());
    for (auto* b : form.control("models.yamnet")->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isVisible() && b->isEnabled());
}

TEST_F(ModelsPage, ShownPageFollowsTheLibrary) {
    state.open(kPage);
    settings::SettingsView view{*model, actions, language, state, defaults};
    EXPECT_EQ(view.form().control("model.depth.progress"), nullptr);
    // Nothing is rebuilt by hand and no events are processed before the next check, so the view
    // has to hear the library and renew its form during this call.
    library.setStates({{Model::depth, State::downloading(0.5)}});
    EXPECT_NE(view.form().control("model.depth.progress"), nullptr);
}

}  // namespace
}  // namespace orvane::testing
