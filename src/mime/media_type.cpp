/*
 * Maps file extensions and main type names to media types. Each table row holds an index into
 * kMainMediaTypes, a subtype and an extension; both lookups scan linearly and compare
 * case-insensitively.
 */
#include "mime/media_type.h"

#include "mime/mime_field.h"

namespace mime {

const ExtensionMediaType ExtensionMediaTypeTable[16] = {
    {4, "xml", "xml"},
    {4, "msword", "doc"},
    {4, "rtf", "rtf"},
    {4, "vnd.ms-excel", "xls"},
    {4, "vnd.ms-powerpoint", "ppt"},
    {4, "pdf", "pdf"},
    {4, "zip", "zip"},
    {1, "jpeg", "jpeg"},
    {1, "jpeg", "jpg"},
    {1, "gif", "gif"},
    {1, "tiff", "tif"},
    {1, "tiff", "tiff"},
    {2, "basic", "wav"},
    {2, "basic", "mp3"},
    {3, "mpeg", "mpg"},
    {3, "mpeg", "mpeg"},
};

int MediaTypeIndex(std::string_view mainType) {
    for (int i = 0; i < kNoMediaType; ++i)
        if (EqualsNoCase(mainType, kMainMediaTypes[i])) return i;
    return kNoMediaType;
}

std::string MediaTypeForExtension(std::string_view extension) {
    // The first matching row wins, e.g. "JPG" matches {1, "jpeg", "jpg"} and gives "image/jpeg".
    for (const ExtensionMediaType& row : ExtensionMediaTypeTable)
        if (EqualsNoCase(extension, row.extension))
            return std::string(kMainMediaTypes[row.mainType]) + "/" + row.subtype;
    return {};
}

}  // namespace mime
