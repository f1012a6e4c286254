#pragma once
#include <string>
#include <string_view>

namespace mime {

// The main media types by index; index 7 (kNoMediaType) means none.
inline constexpr const char* kMainMediaTypes[] = {"text",      "image",     "audio",  "video",
                                                  "application", "multipart", "message"};
inline constexpr int kNoMediaType = 7;

struct ExtensionMediaType {
    int mainType;
    const char* subtype;
    const char* extension;
};

// File extension to media type, searched in order.
extern const ExtensionMediaType ExtensionMediaTypeTable[16];

// The index of a main type name (case-insensitive), or kNoMediaType.
int MediaTypeIndex(std::string_view mainType);
// "main/subtype" for a file extension (case-insensitive), or empty.
std::string MediaTypeForExtension(std::string_view extension);

}  // namespace mime
