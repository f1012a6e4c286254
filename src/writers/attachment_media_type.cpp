/*
 * Picks the Content-Type of an attachment part. A stored tag is trimmed, checked against the RFC
 * 2045 token grammar and lowered. When it fails, or says only octet-stream, the extension after
 * the file name's last dot is looked up in a fixed table, with octet-stream as the last fallback.
 * Report types go through a separate exact match against four names, because the general check
 * refuses every message type.
 */
#include "writers/attachment_media_type.h"

#include <cstring>

#include "platform/codepage.h"

namespace {

constexpr const char* kOctetStream = "application/octet-stream";

// RFC 2045 5.1 token: ASCII printable, no space, none of tspecials.
bool IsTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The range check runs first, so NUL never reaches strchr, which would find the terminator;
    // space, controls, DEL and every byte above 0x7E (so all UTF-8) fail.
    return u > 0x20 && u < 0x7F && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!IsTokenChar(c)) return false;
    return true;
}

// ASCII only: bytes above 0x7F pass unchanged, so a non-ASCII extension simply matches no row.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The table's extensions are lower case with no dot, since they are compared with a lowered
// extension.
struct ExtensionType {
    const char* extension;
    const char* type;
};

// The attachments mail carries most; anything else stays octet-stream.
constexpr ExtensionType kExtensionTypes[] = {
    {"png", "image/png"},          {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},         {"gif", "image/gif"},         {"bmp", "image/bmp"},
    {"tif", "image/tiff"},         {"tiff", "image/tiff"},       {"svg", "image/svg+xml"},
    {"webp", "image/webp"},        {"ico", "image/vnd.microsoft.icon"},
    {"txt", "text/plain"},         {"log", "text/plain"},        {"csv", "text/csv"},
    {"htm", "text/html"},          {"html", "text/html"},        {"css", "text/css"},
    {"xml", "application/xml"},    {"json", "application/json"}, {"ics", "text/calendar"},
    {"vcf", "text/vcard"},         {"rtf", "application/rtf"},   {"pdf", "application/pdf"},
    {"zip", "application/zip"},    {"gz", "application/gzip"},   {"7z", "application/x-7z-compressed"},
    {"doc", "application/msword"}, {"dot", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"msg", "application/vnd.ms-outlook"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"mp3", "audio/mpeg"},         {"wav", "audio/wav"},         {"mp4", "video/mp4"},
    {"mpg", "video/mpeg"},         {"mpeg", "video/mpeg"},       {"avi", "video/x-msvideo"},
};

}  // namespace

// Only spaces and tabs at the ends are trimmed. " Image/PNG " gives "image/png". "text/html;
// charset=utf-8" gives empty, because the space, ";" and "=" fail the subtype token, and "a/b/c"
// fails because its subtype holds "/".
std::string ValidMediaType(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string type = Lower(text.substr(0, slash));
    const std::string_view subtype = text.substr(slash + 1);
    if (!IsToken(type) || !IsToken(subtype)) return {};
    // A part of these types is read as MIME structure, not as the data.
    if (type == "multipart" || type == "message") return {};
    return type + "/" + Lower(subtype);
}

std::string MediaTypeOfFileName(const CString& fileName) {
    // The last dot only: "report.tar.gz" gives "gz" and so application/gzip; a name ending in a
    // dot, or with no dot, matches nothing.
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == CString::npos) return {};
    const std::string extension = Lower(platform::Utf16ToUtf8(fileName.substr(dot + 1)));
    for (const ExtensionType& row : kExtensionTypes)
        if (extension == row.extension) return row.type;
    return {};
}

std::string AttachmentMediaType(const CString& mimeTag, const CString& fileName) {
    std::string type = ValidMediaType(platform::Utf16ToUtf8(mimeTag));
    // A stored octet-stream says only that the sender's client did not know.
    if (type.empty() || type == kOctetStream) type = MediaTypeOfFileName(fileName);
    return type.empty() ? kOctetStream : type;
}

// Here there is no token check, only trimming, lowering and an exact match, so a tag with
// parameters, such as "message/delivery-status; x", gives empty.
std::string ReportMediaType(const CString& mimeTag) {
    static constexpr const char* kReportTypes[] = {
        "message/delivery-status", "message/disposition-notification", "message/global-delivery-status",
        "message/global-disposition-notification"};
    const std::string tag = platform::Utf16ToUtf8(mimeTag);
    std::string_view text = tag;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::string type = Lower(text);
    for (const char* report : kReportTypes)
        if (type == report) return type;
    return {};
}
