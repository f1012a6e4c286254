// The property mapping into item records on hostile values: the parsers of
// one-off members, voting options, multi-valued strings, recurrence patterns
// and time zones on the whole input, then BuildItemRecord over rows cut from
// it, in both store formats and with and without an attachment cursor, and
// the event times the calendar writer takes from the record.
//
// Input: byte 0 picks the format (bit 0) and the cursor (bit 1); then records
// of [id: 2 bytes][length: 2 bytes][value], the id taken from a list of the
// ids with rules of their own when its top bit is set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "store/messaging/time_zone_rule.h"
#include "store/pst_class.h"
#include "writers/event_times.h"

namespace {

const std::int32_t kRuleIds[] = {0x001A, 0x3613, 0x0037, 0x0071, 0x1009, 0x65E3, 0x3A58, 0x8539, 0x7C07,
                                 0x8216, 0x825E, 0x825F, 0x8233, 0x8215, 0x8223, 0x820D, 0x820E, 0x8520, 0x8054, 0x806E, 0x815A, 0x807F, 0x853A,
                                 0x3FDE, 0x0002, 0x0017, 0x8101, 0x8205, 0x360A, 0x3A4D, 0x7FFE, 0x8102,
                                 0x3701, 0x3001, 0x3704, 0x3707, 0x0E20, 0x67F2, -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> all(data + 1, size - 1);
    std::vector<OneOffMember> members;
    PstClass::ParseOneOffMembers(all, u"Incoming Member", members);
    (void)PstClass::ParseVerbStream(all);
    std::vector<std::u16string> strings;
    PstClass::SplitMultiString(all, strings);
    std::string why;
    (void)ParseAppointmentRecurrence(all, &why);
    if (const auto zone = ParseTimeZoneStruct(all)) (void)ZoneUtcSeconds(*zone, ZoneLocalSeconds(*zone, 0));
    (void)ParseTimeZoneDefinition(all, 2024);

    PropertyRows rows(1);
    for (std::size_t at = 0; at + 4 <= all.size();) {
        const std::uint16_t rawId = static_cast<std::uint16_t>(all[at] | (all[at + 1] << 8));
        const std::size_t length = std::min<std::size_t>(all[at + 2] | (all[at + 3] << 8), all.size() - at - 4);
        PropertyValue v;
        v.nPropId = (rawId & 0x8000) ? kRuleIds[rawId % (sizeof kRuleIds / sizeof kRuleIds[0])] : rawId;
        if (length == 0 && (rawId & 1)) {
            v.nPropType = rawId;  // a value left in its subnode
        } else {
            v.pData = std::vector<std::uint8_t>(all.begin() + at + 4, all.begin() + at + 4 + length);
            v.cbData = length;
            v.nPropType = (rawId & 2) ? 0x001E : 0x001F;
        }
        rows.back().ppValues.push_back(std::move(v));
        if (rawId % 7 == 0) rows.emplace_back();
        at += 4 + length;
    }
    std::unique_ptr<PstClass> reader = (data[0] & 1) ? std::make_unique<Pst32Class>() : std::make_unique<PstClass>();
    auto record = std::make_unique<ItemRecord>();
    if (data[0] & 2) {
        for (int i = 0; i < 3; ++i) record->attachments.push_back(std::make_unique<AttachmentRecord>());
        record->pAttachCursor = record->attachments.front().get();
    }
    if (reader->BuildItemRecord(rows, record.get()) != 0) __builtin_trap();
    (void)record->Text8(record->PidTagMessageClass);
    std::vector<std::string> notes;
    (void)ZonedTimes(*record, notes);
    if (record->pEnvelope && record->pEnvelope->PidTagSubject) (void)record->Text8(record->pEnvelope->PidTagSubject->text);
    return 0;
}
