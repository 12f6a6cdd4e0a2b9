// The desktop program's compiled-in configuration: identity, the window
// "main", the tray icon "main" and the private scheme the page is served from.
#pragma once

#include <string_view>

namespace quorvex_lib::shell::qt {

inline constexpr std::string_view product_name = "Quorvex";
inline constexpr std::string_view product_version = QUORVEX_VERSION;
inline constexpr std::string_view bundle_identifier = "com.quorvex.health";
inline constexpr std::string_view product_description = "Local device health agent";

inline constexpr std::string_view window_title = "Quorvex";
inline constexpr int window_width = 1080;
inline constexpr int window_height = 720;
inline constexpr int window_min_width = 880;
inline constexpr int window_min_height = 600;

// The page and everything it loads come from quorvex://app/; the bridge
// answers no other origin.
inline constexpr std::string_view page_scheme = "quorvex";
inline constexpr std::string_view page_host = "app";
inline constexpr std::string_view page_entry_url = "quorvex://app/index.html";

// The web view's named profile; its storage and cache live in
// <data dir>/webview/.
inline constexpr std::string_view webview_profile_name = "quorvex";
inline constexpr std::string_view webview_folder = "webview";

}  // namespace quorvex_lib::shell::qt
