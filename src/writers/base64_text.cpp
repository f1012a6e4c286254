#include "writers/base64_text.h"

#include "mime/content_coder.h"
#include "store/pst_class.h"

std::string Base64EncodeAlloc(std::span<const std::uint8_t> data) {
    mime::Base64Coder coder;
    coder.SetLineBreaks(false);
    coder.SetInput(reinterpret_cast<const char*>(data.data()), data.size(), mime::CoderDirection::Encode);
    std::string text(static_cast<std::size_t>(coder.GetOutputLength()), '\0');
    text.resize(static_cast<std::size_t>(coder.GetOutput(text.data(), text.size())));
    return text;
}

std::size_t Base64EncodeToMember(PstClass& reader, std::span<const std::uint8_t> data) {
    reader.m_strBase64 = Base64EncodeAlloc(data);
    return reader.m_strBase64.size();
}
