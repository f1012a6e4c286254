// The elements of a multi-valued string as UTF-16 strings.
#include "store/messaging/multi_value.h"
#include "store/pst_class.h"

void PstClass::SplitMultiString(std::span<const std::uint8_t> value, std::vector<std::u16string>& strings) {
    for (const auto element : MultiValueElements(value)) strings.push_back(Utf16Text(element));
}
