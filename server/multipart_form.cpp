/*
 * Splits a multipart/form-data body by stepping from delimiter to delimiter and copying each
 * part's name, file name, type and bytes. A break in the expected layout gives none for the whole
 * form, not the parts read so far; part() then searches the finished list.
 */
#include "server/multipart_form.h"

namespace qh::server {

namespace {

// A parameter of a header value (`name="x"` or `name=x`), unquoted; empty when absent.
QByteArray parameter(const QByteArray &value, const QByteArray &key) {
    for (const QByteArray &raw : value.split(';')) {
        const QByteArray item = raw.trimmed();
        const int eq = item.indexOf('=');
        // The key must be given in lower case, as only the name found in the header is lowered.
        if (eq <= 0 || item.left(eq).trimmed().toLower() != key) continue;
        QByteArray v = item.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

} // namespace

const MultipartForm::Part *MultipartForm::part(QByteArrayView name) const {
    for (const Part &p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

std::optional<MultipartForm> MultipartForm::parse(const QByteArray &contentType, const QByteArray &body) {
    if (contentType.split(';').value(0).trimmed().toLower() != "multipart/form-data") return std::nullopt;
    const QByteArray boundary = parameter(contentType, "boundary");
    if (boundary.isEmpty() || boundary.size() > 200) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;

    MultipartForm form;
    qsizetype at = body.indexOf(delimiter);
    if (at < 0) return std::nullopt;
    while (true) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--") return form;  // the closing delimiter
        if (body.mid(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0) return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, so it is searched for as
        // well and kept out of the body.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0) return std::nullopt;
        Part p;
        for (const QByteArray &line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray header = line.trimmed();
            const int colon = header.indexOf(':');
            // Lines without a header name are passed over, not refused.
            if (colon <= 0) continue;
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                p.name = parameter(value, "name");
                p.fileName = parameter(value, "filename");
            } else if (name == "content-type") {
                p.contentType = value;
            }
        }
        // With headersEnd 50 and next 64 the body is the 10 bytes from 54.
        p.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        form.parts.append(std::move(p));
        // Steps over the line break onto the "--", where the top of the loop expects to stand.
        at = next + 2;
    }
}

} // namespace qh::server
