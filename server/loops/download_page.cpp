/*
 * Serves one fixed HTML page at GET /download, registered as Public. The handler wraps the bytes
 * of page() in a 200 reply, and nothing from the request reaches the text.
 */
#include "server/loops/download_page.h"

namespace qh::server {

QByteArray DownloadPage::page() {
    // The raw string ends at the first closing parenthesis followed directly by a double quote, so
    // the page's text must not contain that pair. The dash in the title is not ASCII: this source
    // has to stay UTF-8 to match the charset the page declares.
    return QByteArrayLiteral(R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Get the desktop app — Quarnhold</title>
<style>
  body { font-family: system-ui, sans-serif; max-width: 40rem; margin: 3rem auto; padding: 0 1.25rem; line-height: 1.5; color: #1a1a2e; }
  pre { background: #f3f3f6; padding: 0.9rem 1rem; border-radius: 10px; overflow-x: auto; }
  code { font-family: ui-monospace, monospace; }
  @media (prefers-color-scheme: dark) { body { background: #121218; color: #ececf1; } pre { background: #1e1e27; } }
</style>
</head>
<body>
<h1>Get the desktop app</h1>
<p>Scheduled tasks and agent work carry on only while the desktop app is open and signed in on an awake computer.
Install it on a Debian 12 computer (or a close relative) with network access to Debian's packages and the npm registry.</p>
<h2>Install and start</h2>
<p>In the Quarnhold source folder:</p>
<pre><code>scripts/run     # installs what is missing, builds and starts the app</code></pre>
<p>The first run installs the toolchain, Qt and the other libraries it needs with <code>apt-get</code>, then builds the app.</p>
<h2>Keep it working</h2>
<ul>
  <li>Sign in with the same account you use here.</li>
  <li>Keep the app open and the computer awake: cards assigned to an agent are picked up there.</li>
</ul>
</body>
</html>
)");
}

void DownloadPage::addRoutes(RouteTable &routes) {
    // The lambda captures nothing, since page() is static, so this route depends on no object's
    // lifetime.
    routes.add("GET", "/download", Access::Public, [](Request) -> QCoro::Task<Reply> { co_return Reply::html(200, page()); });
}

} // namespace qh::server
