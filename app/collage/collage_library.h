#pragma once

#include <QObject>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collage/sticker_http.h"

class QThreadPool;

namespace orvane {

class Keychain;
class UserDefaults;

// The collage picture library on disk: the picture sets under the library folder with their
// titles and counts, the user's own pictures, the sticker server address, the bot token and the
// queue of sticker pack downloads. One shared instance; main thread only. Packs are fetched on
// worker threads, at most two at a time; their progress comes back to the main thread. The
// keychain is asked on a thread of its own, one call after another: a keyring that asks for its
// password holds only that thread.
class CollageLibrary : public QObject {
    Q_OBJECT
public:
    // One picture set.
    struct Source {
        std::string id;
        std::string title;
        int pictures = 0;
        int animated = 0;  // .webm and .tgs files among the pictures
        bool operator==(const Source&) const = default;
    };

    // One row of the download queue.
    struct Download {
        enum class State { queued, downloading, finished, failed };
        std::string id;  // the pack name from the link
        std::string title;
        int done = 0;
        int total = 0;  // 0 while the pack's size is unknown
        State state = State::queued;
        std::string failure;  // the user's text, for a failed row only
        bool ended() const { return state == State::finished || state == State::failed; }
        bool operator==(const Download&) const = default;
    };

    // An error with a finished sentence for the user.
    using Failure = StickerFailure;

    // Everything the library reads of the outside world; tests hand in their own.
    struct Environment {
        std::filesystem::path root;  // the library folder
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<Keychain> keychain;
        std::optional<std::string> stickersUrlVariable;  // ORVANE_STICKERS_URL
        std::optional<std::string> tokenVariable;        // ORVANE_TELEGRAM_TOKEN
        // The bot interface's address, "https://" and its host; tests use a loopback http one.
        std::string botBase = std::string(defaultBotBase);
        StickerHttp::Options http;
        // Where the "telegram: … started/done" lines go; standard output when empty.
        std::function<void(const std::string&)> announce;

        // The installed configuration, the standard defaults and the system keychain.
        static Environment standard();
    };

    static constexpr std::string_view defaultBotBase = "https://api.telegram.org";
    static constexpr std::string_view serviceKey = "collageStickerService";
    static constexpr std::string_view keychainService = "orvane.telegram-bot";
    static constexpr std::string_view keychainAccount = "token";
    // Packs fetched at the same time.
    static constexpr int parallelPacks = 2;
    // The longest title and failure text the library hands on, in characters: titles and
    // messages come from servers and folders, and a label that lays out a text of many
    // thousand characters holds the main thread.
    static constexpr std::size_t shownTitleLength = 128;
    static constexpr std::size_t shownFailureLength = 512;

    explicit CollageLibrary(Environment environment, QObject* parent = nullptr);
    // Cancels running downloads and waits for their threads.
    ~CollageLibrary() override;

    // Made on first use with the standard environment.
    static CollageLibrary& shared();

    const std::vector<Download>& downloads() const { return downloads_; }
    const std::optional<std::string>& message() const { return message_; }
    bool hasToken() const { return hasToken_; }
    const std::optional<QUrl>& service() const { return service_; }
    const std::vector<Source>& sources() const { return sources_; }
    const std::filesystem::path& root() const { return env_.root; }
    bool canDownload() const { return hasToken_ || service_.has_value(); }
    // Keychain calls started and not yet answered.
    int keychainPending() const { return keychainPending_; }

    // Rescans the folder off the main thread; `sources` changes when it is done.
    void refresh();
    // Copies the pictures among `files` (folders are walked, links to folders are not) flat
    // into "mine" on a worker; then sets `message`, rescans and hands `done` the count.
    void add(std::vector<std::filesystem::path> files, std::function<void(int copied)> done = {});
    // Deletes a pack or the own set; other sets are left alone.
    void remove(const Source& source);
    void setService(std::string_view typed);
    // Both change the keychain off the main thread; `hasToken` follows when it has answered.
    void saveToken(std::string_view typed);
    void removeToken();

    // Queues the pack a link names, or says why not in `message`.
    void download(std::string_view link);
    // Drops the rows that have ended.
    void clearFinished();

    // The configured sticker server: the variable when set, else the stored address; https,
    // or http to a loopback host.
    static std::optional<QUrl> serviceURL(const Environment& environment);
    // The bot token: the variable when set and not empty, else the keychain's item.
    static std::optional<std::string> token(const Environment& environment);
    // The listing every rescan uses.
    static std::vector<Source> scan(const std::filesystem::path& root);
    // The copying of `add`, on the caller's thread: the count of files copied into root/"mine".
    static int copyPictures(const std::filesystem::path& root,
                            const std::vector<std::filesystem::path>& files);
    // A set's display title, cut to `shownTitleLength`.
    static std::string title(const std::filesystem::path& root, const std::string& id);

signals:
    void downloadsChanged();
    void messageChanged();
    void hasTokenChanged();
    void serviceChanged();
    void sourcesChanged();

private:
    struct Run;
    // Lets worker threads post back to the library only while it exists.
    struct Anchor;
    template <class F>
    static void post(const std::shared_ptr<Anchor>& anchor, F work);

    void setDownloads(std::vector<Download> rows);
    void setMessage(std::optional<std::string> message);
    void setHasToken(bool value);
    void assignService(std::optional<QUrl> value);
    void setSources(std::vector<Source> value);
    void update(const std::string& name, const std::function<void(Download&)>& change);
    void announce(const std::string& line);
    void pump();
    void run(const std::string& name);
    void ended(const std::string& name, std::optional<std::string> failure);
    // Cancels the running packs and waits for their threads.
    void stopDownloads();
    // Runs `change` (may be empty) and then reads the token, on the keychain's thread; the answer
    // sets `hasToken` and, for a failed change, `message`.
    void askKeychain(std::function<int(Keychain*)> change);

    Environment env_;
    std::vector<Download> downloads_;
    std::optional<std::string> message_;
    bool hasToken_ = false;
    std::optional<QUrl> service_;
    std::vector<Source> sources_;
    std::uint64_t scans_ = 0;  // scans started
    std::vector<std::unique_ptr<Run>> runs_;
    std::shared_ptr<Anchor> anchor_;
    // Scans and copies run here, so that the library can wait for them when it goes.
    QThreadPool* workers_ = nullptr;
    // The keychain's one thread.
    QThreadPool* keychainWorker_ = nullptr;
    int keychainPending_ = 0;
};

}  // namespace orvane
