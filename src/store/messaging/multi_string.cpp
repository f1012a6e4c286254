// The elements of a multi-valued string as UTF-16 strings.
#include "store/messaging/multi_value.h"
#include "store/pst_class.h"

void PstClass::SplitMultiString(std::span<const std::uint8_t> value, std::vector<std::u16string>& strings) {
    for (const auto element : MultiValueElements(value)) {
        std::u16string s;
        for (std::size_t at = 0; at + 2 <= element.size(); at += 2) {
            const auto c = static_cast<char16_t>(element[at] | (element[at + 1] << 8));
            if (c == 0) break;
            s.push_back(c);
        }
        strings.push_back(std::move(s));
    }
}
