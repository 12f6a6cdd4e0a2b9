// What the request filter of the web view lets the page load, and how its
// refusals name a URL in the log.
#include "shell/qt/page_request_filter.hpp"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using quorvex_lib::shell::qt::logged_url;
using quorvex_lib::shell::qt::page_may_request;
using Info = QWebEngineUrlRequestInfo;

// Runs the two functions of the request filter over tables of URLs. page_may_request takes a URL
// and the resource type Qt reports, and both count: the same index.html is allowed as the main
// frame and refused as a subframe. logged_url turns a URL into the text for a log line and drops
// the parts that can carry private data. Only URLs and enum values go in, so no web engine is
// started.
TEST(PageRequestFilter, LetsThePageLoadOnlyItsOwnOriginAndInlineImagesAndNoFrameObjectOrSharedWorker) {
  struct Case {
    const char* url;
    Info::ResourceType type;
    bool allowed;
  };
  for (const Case& c : {
           Case{"quorvex://app/index.html", Info::ResourceTypeMainFrame, true},
           Case{"quorvex://app/assets/index.js", Info::ResourceTypeScript, true},
           Case{"quorvex://app/assets/sora.woff2", Info::ResourceTypeFontResource, true},
           Case{"quorvex://app/favicon.svg", Info::ResourceTypeXhr, true},
           Case{"data:image/png;base64,iVBORw0KGgo=", Info::ResourceTypeImage, true},
           Case{"quorvex://app/index.html", Info::ResourceTypeSubFrame, false},
           Case{"quorvex://app/index.html", Info::ResourceTypeNavigationPreloadSubFrame, false},
           Case{"quorvex://app/index.html", Info::ResourceTypeObject, false},
           Case{"quorvex://app/assets/index.js", Info::ResourceTypeSharedWorker, false},
           Case{"data:text/html,<p>framed</p>", Info::ResourceTypeSubFrame, false},
           Case{"data:text/javascript,alert(1)", Info::ResourceTypeScript, false},
           Case{"quorvex://elsewhere/index.html", Info::ResourceTypeXhr, false},
           Case{"quorvex://app.example/index.html", Info::ResourceTypeSubFrame, false},
           Case{"file:///etc/hostname", Info::ResourceTypeXhr, false},
           Case{"file:///root/.local/share/Quorvex/quorvex.db", Info::ResourceTypeImage, false},
           Case{"http://127.0.0.1:8080/", Info::ResourceTypeXhr, false},
           Case{"http://app/", Info::ResourceTypeMainFrame, false},
           Case{"https://fonts.example.com/sora.woff2", Info::ResourceTypeFontResource, false},
           Case{"http://127.0.0.1:8080/beacon", Info::ResourceTypePing, false},
           Case{"ws://127.0.0.1:8080/socket", Info::ResourceTypeWebSocket, false},
           Case{"wss://127.0.0.1:8080/socket", Info::ResourceTypeWebSocket, false},
       }) {
    EXPECT_EQ(page_may_request(QUrl(QString::fromUtf8(c.url)), c.type), c.allowed) << c.url;
  }
}

TEST(PageRequestFilter, LogsAUrlWithoutItsQueryFragmentOrCredentials) {
  struct Case {
    const char* url;
    const char* logged;
  };
  // Scheme, host, port and path stay. A data: URL keeps its scheme alone, because its content sits
  // in the path, where cutting off query and fragment would leave it in the log.
  for (const Case& c : {
           Case{"http://127.0.0.1:8080/probe?secret=hunter2", "http://127.0.0.1:8080/probe"},
           Case{"ws://user:password@127.0.0.1:8080/socket?token=abc#frag", "ws://127.0.0.1:8080/socket"},
           Case{"file:///etc/hostname", "file:///etc/hostname"},
           Case{"quorvex://elsewhere/index.html?x=1", "quorvex://elsewhere/index.html"},
           Case{"data:text/html,<p>secret</p>", "data:"},
       }) {
    EXPECT_EQ(logged_url(QUrl(QString::fromUtf8(c.url))).toStdString(), c.logged) << c.url;
  }
}

}  // namespace
