#include "platform/capture/window_order.h"
#include "platform/screens/x_connection.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace orvane {

namespace {

// The child of the root that holds each window (itself without a window manager); 0 when
// gone. The windows' questions go out together, a level of the tree at a time: one wait for
// the server a level rather than one a window, which counts when the server shares busy cores.
std::vector<xcb_window_t> topAncestors(xcb_connection_t* c, const std::vector<std::uint32_t>& windows) {
    std::vector<xcb_window_t> at(windows.begin(), windows.end());
    std::vector<xcb_window_t> found(windows.size(), 0);
    std::vector<std::size_t> open(windows.size());
    for (std::size_t i = 0; i < open.size(); ++i) open[i] = i;
    std::vector<xcb_query_tree_cookie_t> asked;
    for (int depth = 0; depth < 16 && !open.empty(); ++depth) {
        asked.clear();
        for (std::size_t i : open) asked.push_back(xcb_query_tree(c, at[i]));
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < open.size(); ++k) {
            const std::size_t i = open[k];
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, asked[k], nullptr);
            if (!tree) continue;
            const xcb_window_t parent = tree->parent;
            const xcb_window_t root = tree->root;
            free(tree);
            if (parent == root || parent == XCB_NONE) {
                found[i] = at[i];
            } else {
                at[i] = parent;
                next.push_back(i);
            }
        }
        open = std::move(next);
    }
    return found;
}

}  // namespace

std::vector<std::uint32_t> stackedBottomFirst(const std::vector<std::uint32_t>& windows) {
    xcb_connection_t* c = qtXConnection();
    if (!c || windows.empty()) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_query_tree_cookie_t rootAsked = xcb_query_tree(c, root);
    const std::vector<xcb_window_t> tops = topAncestors(c, windows);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, rootAsked, nullptr);
    if (!tree) return {};
    std::map<xcb_window_t, int> place;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) place[children[i]] = i;
    free(tree);

    std::vector<std::pair<int, std::uint32_t>> found;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto at = place.find(tops[i]);
        if (at != place.end()) found.emplace_back(at->second, windows[i]);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

}  // namespace orvane
