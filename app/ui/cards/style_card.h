#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/own_wallpapers.h"
#include "app/desktop/wallpaper_choice.h"
#include "app/model/desk_style.h"

class QVBoxLayout;

namespace orvane {

class AppModel;
class CardHeader;
class KitLabel;
class StyleTile;
class StyleWallpaperRow;
class UserDefaults;

// What the style card shows of the chosen desktop icons folder.
struct StyleIconsState {
    enum class Kind { folder, empty, missing, none };
    Kind kind = Kind::none;
    std::string name;  // the folder's last path component
    int count = 0;     // icons shown, for `folder`

    static StyleIconsState folder(std::string name, int count) {
        return {Kind::folder, std::move(name), count};
    }
    static StyleIconsState empty(std::string name) { return {Kind::empty, std::move(name), 0}; }
    static StyleIconsState missing(std::string name) { return {Kind::missing, std::move(name), 0}; }
    static StyleIconsState none() { return {}; }
    bool operator==(const StyleIconsState&) const = default;
};

// The card's only way to change anything; the host fills them. Unset ones do nothing.
struct StyleCardActions {
    std::function<void(DeskStyle::ID)> choose;
    std::function<void(const WallpaperChoice&)> setWallpaper;
    // Image files only, never an empty list.
    std::function<void(const std::vector<std::filesystem::path>&)> addWallpapers;
    std::function<void()> chooseWallpapers;
    std::function<void(QUuid)> removeWallpaper;
    // Carried for the host; the card's controls never call them.
    std::function<void()> chooseIcons;
    std::function<void()> resetIcons;
    std::function<void()> openTimeMachine;
};

// Inputs that stand in for live state in the galleries; unset means "read the live state".
struct StyleCardPreview {
    std::optional<DeskStyle::ID> applying;
    std::optional<StyleIconsState> icons;
    // Replaces the styles of the group worlds and makes their tiles stubs.
    std::optional<std::vector<DeskStyle>> worlds;
    std::optional<WallpaperChoice> wallpaper;
    bool drop = false;
    std::optional<OwnWallpapers::Note> note;
};

// Everything the card's look depends on at one moment.
struct StyleCardState {
    DeskStyle::ID style = DeskStyle::ID::today;
    std::optional<DeskStyle::ID> styleApplying;
    StyleCardPreview preview;
    // The stored wallpaper of each style (`DeskStyle.wallpaper`).
    std::function<std::optional<WallpaperChoice>(const DeskStyle&)> wallpaperOf;
    std::vector<OwnWallpapers::Item> own;
    int importing = 0;
    std::optional<OwnWallpapers::Note> ownNote;
    std::optional<DeskStyle::ID> hovered;
    bool dropping = false;
};

// One era or world tile.
struct StyleTileRow {
    DeskStyle style;
    bool stub = false;
    bool selected = false;
    bool lit = false;
    // Hover fill: hovered, neither selected nor a stub.
    bool hoverFill = false;
    // The mark, or "…" while this style is being applied.
    QString period;
    std::optional<WallpaperChoice> wallpaper;
    QString accessibleName;
    QString hint;
    bool operator==(const StyleTileRow&) const = default;
};

// A style group's block: its title, the era browser button (eras only) and its tiles.
struct StyleSectionRows {
    DeskStyle::Group group = DeskStyle::Group::eras;
    QString title;
    bool timeMachine = false;
    std::vector<StyleTileRow> tiles;
    bool operator==(const StyleSectionRows&) const = default;
};

struct WallpaperSwatchRow {
    WallpaperChoice choice;
    QString label;  // "Обои 1/2"
    bool on = false;
    bool operator==(const WallpaperSwatchRow&) const = default;
};

struct OwnWallpaperRow {
    QUuid id;
    QString label;  // "Свои обои, 1 из 3"
    bool on = false;
    bool operator==(const OwnWallpaperRow&) const = default;
};

// The wallpaper row of the current era.
struct WallpaperRowModel {
    std::vector<WallpaperSwatchRow> swatches;
    std::vector<OwnWallpaperRow> own;
    int waiting = 0;
    // The own group stands on a second line under the first one's right end.
    bool twoLines = false;
    bool dropLook = false;
    QString caption;  // empty: none
    bool captionWarns = false;
    // Leading padding of the own group's first tile.
    double lead = 8;
    std::optional<WallpaperChoice> current;
    bool operator==(const WallpaperRowModel&) const = default;
};

// Where the wallpaper row's controls stand, in the row's own coordinates.
struct WallpaperRowPlaces {
    QRectF texts;
    std::vector<QRectF> swatches;
    std::vector<QRectF> own;
    std::vector<QRectF> waiting;
    QRectF add;
    double height = 0;
    // The narrowest the row can be.
    double minimumWidth = 0;
    bool operator==(const WallpaperRowPlaces&) const = default;
};
// The row `width` wide whose texts need `textsWidth`: the texts at the left of the first line,
// the swatches and then the own group (own tiles, waiting tiles, the add tile) from its right
// end, 4 apart, with the model's lead before the group; on two lines the group stands on a
// second line, 6 lower, under the first one's right end.
WallpaperRowPlaces wallpaperRowPlaces(const WallpaperRowModel& model, double width, double textsWidth);

struct StyleCardRows {
    QString title;
    QString value;
    std::vector<StyleSectionRows> sections;
    std::optional<WallpaperRowModel> wallpaper;
    QString tagline;
    bool operator==(const StyleCardRows&) const = default;
};

// The eras with today's desk first, the others in their order.
std::vector<DeskStyle> styleCardEras();
// The header value: the title, " · " and the period when there is one.
QString styleHeaderValue(const DeskStyle& style);
// The caption of the wallpaper row, first rule that holds; empty for none.
struct WallpaperCaption {
    QString text;
    bool warns = false;
    bool operator==(const WallpaperCaption&) const = default;
};
WallpaperCaption wallpaperCaption(bool dropLook, std::optional<OwnWallpapers::Note> note, int ownCount);
WallpaperRowModel wallpaperRowModel(const StyleCardState& state);
StyleCardRows styleCardRows(const StyleCardState& state);

// The picture files among dropped files: those whose name says image, in their order.
std::vector<std::filesystem::path> droppedPictures(const std::vector<std::filesystem::path>& files);

// The folder state of the desktop icons: none without a folder, missing when it is gone;
// otherwise the count decides between empty and folder.
StyleIconsState iconsState(const std::optional<std::filesystem::path>& folder, bool exists, int count);

// The card in which the user picks the desktop era and its wallpaper. It changes nothing
// itself: every change goes out through `actions`. Main thread; only the count of the desktop
// icons runs on a worker.
class StyleCard : public QWidget {
    Q_OBJECT

public:
    static constexpr double cardWidth = 616;
    static QString noun();

    // `defaults` is where the styles' chosen wallpapers are read from.
    StyleCard(AppModel& model, StyleCardActions actions, StyleCardPreview preview, OwnWallpapers& own,
              std::shared_ptr<const UserDefaults> defaults, QWidget* parent = nullptr);
    ~StyleCard() override;

    StyleCardState state() const;
    const StyleCardRows& rows() const { return rows_; }
    const StyleIconsState& icons() const { return icons_; }
    int wallpaperTick() const { return wallpaperTick_; }
    // Where the wallpaper row puts one of its controls at `now` (its top left, in the row), on
    // the row's spring towards its place; none for a control the row does not hold.
    std::optional<QPointF> wallpaperPlace(const QWidget* control, double now) const;

    // Draws every era picture now instead of a frame later: for pictures of the card.
    void loadPictures();
    // Whether every era picture and wallpaper swatch of the card is drawn.
    bool picturesReady() const;
    // Counts the desktop icons folder on a worker (again only once it changed); called each
    // time the card comes on screen.
    void readIcons();
    // Sets a wallpaper unless it is the current one.
    void choose(const WallpaperChoice& choice);
    // Dropped files: the pictures among them go to `addWallpapers`; false when none was a file.
    bool drop(const std::vector<std::filesystem::path>& files);
    void setHovered(std::optional<DeskStyle::ID> id);
    void setDropping(bool dropping);

    // The gallery's sample worlds.
    static const std::vector<DeskStyle>& sampleWorlds();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuild();

    AppModel& model_;
    StyleCardActions actions_;
    StyleCardPreview preview_;
    QPointer<OwnWallpapers> own_;
    std::shared_ptr<const UserDefaults> defaults_;
    StyleIconsState icons_;
    std::optional<DeskStyle::ID> hovered_;
    int wallpaperTick_ = 0;
    bool dropping_ = false;
    bool reduce_ = false;
    bool rebuilding_ = false;
    StyleCardRows rows_;
    QVBoxLayout* column_ = nullptr;
    // The parts that change in place.
    CardHeader* header_ = nullptr;
    std::vector<StyleTile*> tiles_;
    StyleWallpaperRow* wallpaperRow_ = nullptr;
    QWidget* tint_ = nullptr;
    KitLabel* tagline_ = nullptr;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    friend class StyleWallpaperRow;
    friend class StyleTile;
};

}  // namespace orvane
