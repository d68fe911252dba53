/*
 * Builds the rows for adding sticker packs and the status line of a download. While the library
 * can download, a link field leads; otherwise the token field takes its place, followed by the
 * library's message, the downloads and a folding group for the own bot and the server. Typed text
 * is mirrored into the view state on each edit, so a rebuild does not lose it, and submitting
 * clears it before the library gets the text. The handlers hold the library pointer and the state
 * by reference, so both must outlive the rows.
 */
#include <QString>
#include <algorithm>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/collage_controls.h"
#include "app/ui/panel/collage_views.h"
#include "app/ui/panel/patch_bay_views.h"

namespace orvane::panel {

namespace collage_packs {

using Download = CollageLibrary::Download;

// Reads the string as UTF-8, which the Cyrillic titles need.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace collage_packs

// Translates one download into what the status row draws. A branch sets only what differs from a
// fresh Line: downloading has no symbol of its own, finished no tone.
CollageStatusView::Line collageDownloadLine(const CollageLibrary::Download& d) {
    using collage_packs::q;
    using Download = CollageLibrary::Download;
    CollageStatusView::Line line;
    // There is no default branch, so compilers that check enum switches can point out a state
    // added later; until it is handled here, it gives an empty line.
    switch (d.state) {
        case Download::State::queued:
            line.symbol = "clock";
            line.text = uiText("«%1» — в очереди", {q(d.title)}).toStdString();
            line.tone = Tone::secondary;
            break;
        case Download::State::downloading:
            // A total of 0 means the size of the pack is not known yet, so the line says it is
            // searching. With 3 of 40 done it reads "«…»: 3 из 40".
            line.text = d.total != 0 ? uiText("«%1»: %2 из %3",
                                              {q(d.title), QString::number(d.done), QString::number(d.total)})
                                           .toStdString()
                                     : uiText("Ищу «%1»…", {q(d.title)}).toStdString();
            // Set during the search too, where the pair ends in 0, so whoever draws the progress
            // must not divide by the total unchecked.
            line.progress = std::make_pair(d.done, d.total);
            break;
        case Download::State::finished:
            line.symbol = "checkmark.circle";
            // The count is the total of the pack, not the number done.
            line.text =
                uiText("«%1» добавлен, %2 стикеров", {q(d.title), QString::number(d.total)}).toStdString();
            break;
        case Download::State::failed:
            line.symbol = "exclamationmark.triangle";
            line.text = uiText("«%1»: %2", {q(d.title), q(d.failure)}).toStdString();
            line.tone = Tone::red;
            break;
    }
    return line;
}

namespace collage_packs {

// The masked token field; the token goes to the library's key store and is never shown again.
Row tokenRow(CollageLibrary* library, CollageViewState& state) {
    // Starts from the kept text, so a rebuild in the middle of typing does not empty the field.
    CollageLineView::Config config;
    config.text = state.token;
    config.placeholder = uiString("Токен бота");
    config.accessibleName = config.placeholder;
    config.button = uiString("Сохранить");
    config.password = true;
    // Unlike the link and server fields, this one is not run by Return; the button saves the
    // token.
    config.returnRuns = false;
    config.needsText = true;
    config.edited = [&state](const std::string& text) { state.token = text; };
    config.run = [library, &state](const std::string& text) {
        // Cleared first: if saving leads to a rebuild, the field must not be filled with the token
        // again. For this order, text must not refer to state.token itself, or it would reach the
        // library empty.
        state.token.clear();
        library->saveToken(text);
    };
    return collageLineRow("collage.token", std::move(config));
}

}  // namespace collage_packs

namespace collage_packs {

std::vector<Row> rows(CollageContext& context) {
    // The services may come without a library; there is then not even a divider.
    CollageLibrary* library = context.services.collage;
    if (!library) return {};
    CollageViewState& state = context.state;
    std::vector<Row> rows;
    rows.push_back(dividerRow("collage.packsDivider"));

    // Being able to download and having a token are separate questions: the group below has a case
    // for downloads without a token.
    if (library->canDownload()) {
        CollageLineView::Config link;
        link.text = state.link;
        link.placeholder =
            uiString("Ссылка на стикерпак: %1", std::string(stickerLinkHost) + "/addstickers/…");
        link.accessibleName = uiString("Ссылка на стикерпак");
        link.button = uiString("Добавить");
        // Return hands over an empty field too: the library says what a link looks like.
        link.returnRuns = true;
        link.needsText = true;
        link.edited = [&state](const std::string& text) { state.link = text; };
        link.run = [library, &state](const std::string& text) {
            state.link.clear();
            library->download(text);
        };
        rows.push_back(collageLineRow("collage.link", std::move(link)));
    } else {
        rows.push_back(
            hintRow("collage.tokenExplain",
                    uiString("Чтобы добавлять стикерпаки, нужен токен бота: в Telegram напишите "
                             "@BotFather → /newbot и вставьте сюда токен, который он пришлёт. Хранится "
                             "в связке ключей.")));
        // The same row can appear in the group below, but not in the same build: here
        // canDownload() is false, there it has to be true. The id "collage.token" therefore stays
        // unique.
        rows.push_back(tokenRow(library, state));
    }

    // No message means no row. The text is copied into the row, so it does not depend on the
    // library keeping it.
    if (const auto& message = library->message())
        rows.push_back(
            collageStatusRow("collage.message", {"exclamationmark.triangle", *message, Tone::red, {}}));

    bool ended = false;
    // The row id comes from the download and not from its position, so it stays the same while the
    // text changes or other entries leave the list.
    for (const Download& d : library->downloads()) {
        rows.push_back(collageStatusRow("collage.download." + d.id, collageDownloadLine(d)));
        ended = ended || d.ended();
    }
    // One ended download is enough for the button; while all are waiting or running there is
    // nothing to clear.
    if (ended)
        rows.push_back(
            collageButtonsRow(buttonRow("collage.clearFinished", uiString("Убрать готовые из списка"),
                                        [library] { library->clearFinished(); })));

    rows.push_back(disclosureRow("collage.ownBot", uiString("Свой бот и сервер стикеров"), state.ownBotOpen,
                                 [&state, invalidate = context.invalidate](bool open) {
                                     state.ownBotOpen = open;
                                     if (invalidate) invalidate();
                                 }));
    // While the group is closed its rows are not built at all. The flag is view state, which is
    // why the handler above asks for a rebuild.
    if (!state.ownBotOpen) return rows;

    std::vector<Row> group;
    // Three cases. With a token the group offers to remove it; without one but able to download, a
    // token is optional and can be entered here; with neither, the token field already stands
    // above and is not repeated.
    if (library->hasToken()) {
        group.push_back(
            hintRow("collage.directFetch", uiString("Паки качаются напрямую из Telegram вашим ботом.")));
        group.push_back(collageButtonsRow(buttonRow("collage.removeToken", uiString("Удалить токен бота"),
                                                    [library] { library->removeToken(); })));
    } else if (library->canDownload()) {
        group.push_back(hintRow("collage.optionalToken",
                                uiString("Необязательно: свой токен от @BotFather — паки пойдут напрямую из "
                                         "Telegram, мимо сервера.")));
        group.push_back(tokenRow(library, state));
    }
    CollageLineView::Config server;
    server.text = state.service;
    // The address in use is shown as the placeholder, while the text holds only what is being
    // typed. FullyEncoded prints the address in its percent-encoded form.
    server.placeholder = library->service() ? library->service()->toString(QUrl::FullyEncoded).toStdString()
                                            : std::string("https://…");
    server.accessibleName = uiString("Адрес сервера стикеров");
    server.button = uiString("Сохранить");
    // An empty text may be submitted here, unlike with the token; setService decides what it
    // means.
    server.needsText = false;
    server.returnRuns = true;
    server.edited = [&state](const std::string& text) { state.service = text; };
    server.run = [library, &state](const std::string& text) {
        state.service.clear();
        library->setService(text);
    };
    group.push_back(collageLineRow("collage.server", std::move(server)));
    appendIndented(rows, std::move(group));
    return rows;
}

}  // namespace collage_packs

// Called by collageSourcesRows, and only while no custom folder is chosen.
std::vector<Row> collagePackRows(CollageContext& context) { return collage_packs::rows(context); }

}  // namespace orvane::panel
