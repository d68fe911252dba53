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

// The child of the root that holds `window` (itself without a window manager); 0 when gone.
xcb_window_t topAncestor(xcb_connection_t* c, xcb_window_t window) {
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) return 0;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_NONE) return window;
        window = parent;
    }
    return 0;
}

}  // namespace

std::vector<std::uint32_t> stackedBottomFirst(const std::vector<std::uint32_t>& windows) {
    xcb_connection_t* c = qtXConnection();
    if (!c || windows.empty()) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return {};
    std::map<xcb_window_t, int> place;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) place[children[i]] = i;
    free(tree);

    std::vector<std::pair<int, std::uint32_t>> found;
    for (std::uint32_t w : windows) {
        const auto at = place.find(topAncestor(c, w));
        if (at != place.end()) found.emplace_back(at->second, w);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

}  // namespace orvane
