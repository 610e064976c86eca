/*
 * Converts a request parsed by httplib into Qt types, and rebuilds a multipart body from its parts
 * when the library has left the body empty.
 */
#include "incoming_request.h"

#include <httplib.h>

namespace qh::platform::net {

IncomingRequest incomingRequest(const httplib::Request &req) {
    IncomingRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.path = QString::fromUtf8(req.path);
    // Taken from the raw target, still percent-encoded as QUrlQuery expects: /a?x=1%262 gives
    // x=1%262. Without a question mark the query stays empty.
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = QUrlQuery(QString::fromUtf8(req.target.substr(q + 1)));
    for (const auto &[name, value] : req.headers)
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    r.body = QByteArray::fromStdString(req.body);
    // The library reads a multipart form into its parts and leaves the body empty: write the
    // parts back (in name order) under the boundary the sender named.
    if (r.body.isEmpty() && !req.files.empty()) {
        const std::string type = req.get_header_value("Content-Type");
        const auto at = type.find("boundary=");
        // 9 is the length of "boundary=". A quoted value loses its quotes next, as they are not
        // part of the delimiter: "abc" in quotes separates parts with --abc.
        std::string boundary = at == std::string::npos ? std::string("form") : type.substr(at + 9);
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') boundary = boundary.substr(1, boundary.size() - 2);
        std::string body;
        for (const auto &[name, file] : req.files) {
            // Each part is a delimiter line, its headers, an empty line and the content; the file
            // name and type are written only when the part has them.
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
            if (!file.filename.empty()) body += "; filename=\"" + file.filename + "\"";
            body += "\r\n";
            if (!file.content_type.empty()) body += "Content-Type: " + file.content_type + "\r\n";
            body += "\r\n" + file.content + "\r\n";
        }
        // Two more hyphens after the boundary mark the end of the form.
        body += "--" + boundary + "--\r\n";
        r.body = QByteArray::fromStdString(body);
    }
    return r;
}

} // namespace qh::platform::net
