// Property rows into an item record: which properties the record keeps, and
// in what form.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "store/messaging/multi_value.h"
#include "store/ndb/byte_view.h"
#include "store/pst_class.h"

using store::ndb::ByteView;

namespace {

// Creates the sub-record on the first call and returns the same one after, so merely asking for a
// part makes it exist; the switch in Map calls E(), C(), St() or Fc() bare when a value is too
// short, so the part is present even though no field took a value.
template <class Sub>
Sub& Need(std::unique_ptr<Sub>& p) {
    if (!p) p = std::make_unique<Sub>();
    return *p;
}

// A fresh owned copy: the stored value outlives the row, whose bytes BuildItemRecord may release.
std::vector<std::uint8_t> Copy(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// The forms of the record's fields. A value too short for its form leaves
// the field as it was.
void Text(ItemText& f, const PropertyValue& v) { f = Copy(v.Bytes()); }
// Binary and text take the bytes whole, an empty value included, so a later value of the same id
// replaces an earlier one.
void Bin(ItemBytes& f, const PropertyValue& v) { f = Copy(v.Bytes()); }
// For example a 6-byte value leaves the time as it was, while a 12-byte one sets it from its first
// eight bytes and ignores the rest.
void Time(ItemTime& f, const PropertyValue& v) {
    if (v.Bytes().size() >= 8) f = ByteView(v.Bytes()).U64(0);
}
// Reads an unsigned 32-bit word and reinterprets it as signed, so a stored word with the top bit
// set gives a negative field.
void Int(std::int32_t& f, const PropertyValue& v) {
    if (v.Bytes().size() >= 4) f = static_cast<std::int32_t>(ByteView(v.Bytes()).U32(0));
}
// A boolean is one byte ([MS-OXCDATA] PtypBoolean); the bytes after it in its
// four-byte slot mean nothing.
void Flag(std::int32_t& f, const PropertyValue& v) {
    // Any nonzero first byte gives 1, so 0x01 and 0xFF read alike; an empty value leaves the
    // field.
    if (!v.Bytes().empty()) f = v.Bytes()[0] != 0 ? 1 : 0;
}

// The first element of a multi-valued string as stored; nothing when the
// layout does not hold.
std::optional<std::vector<std::uint8_t>> FirstElement(std::span<const std::uint8_t> b) {
    // A list whose layout fails and a list of no elements both give nothing, so the caller leaves
    // its field unchanged in either case.
    const auto elements = MultiValueElements(b);
    if (elements.empty()) return std::nullopt;
    return Copy(elements.front());
}

// Each element of a multi-valued binary as stored; none when the layout
// does not hold.
std::vector<std::vector<std::uint8_t>> Elements(std::span<const std::uint8_t> b) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto element : MultiValueElements(b)) out.push_back(Copy(element));
    return out;
}

// The ids MapAttachment has a case for, checked before the main switch; this list and that switch
// must name the same ids, since an id listed here without a case is consumed silently and one with
// a case but not listed never reaches it. On a message row these ids are consumed too and fill
// nothing.
bool IsAttachmentProperty(std::int32_t id) {
    switch (id) {
    case 0x0E20: case 0x3001: case 0x3701: case 0x3704: case 0x3705: case 0x3707: case 0x3708:
    case 0x370B: case 0x370E: case 0x3710: case 0x3712: case 0x67F2: case 0x7FF9: case 0x7FFE:
        return true;
    default:
        return false;
    }
}

// The class id every global object id of a meeting starts with ([MS-OXOCAL]
// PidLidGlobalObjectId).
bool IsGlobalObjectId(std::span<const std::uint8_t> b) {
    static const std::uint8_t kClassId[16] = {0x04, 0x00, 0x00, 0x00, 0x82, 0x00, 0xE0, 0x00,
                                              0x74, 0xC5, 0xB7, 0x10, 0x1A, 0x82, 0xE0, 0x08};
    // Values shorter than the 16-byte marker are never ids, and the length test keeps the
    // comparison inside the value.
    return b.size() >= 16 && std::memcmp(b.data(), kClassId, 16) == 0;
}

// PSETID_Meeting {6ED8DA90-450B-101B-98DA-00AA003F1305}, in stored byte order.
constexpr std::uint8_t kPsetidMeeting[16] = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                             0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};

// The property sets of [MS-OXPROPS] {000620xx-0000-0000-C000-000000000046}
// differ in their first byte; PSETID_Meeting is of another form.
enum class Set : std::uint8_t { Appointment = 0x02, Task = 0x03, Address = 0x04, Common = 0x08, Log = 0x0A,
                                // Each enumerator is the first byte that IsSet puts in front of
                                // the fifteen bytes the sets share.
                                Note = 0x0E, PostRss = 0x41 };

// guid must point to at least 16 readable bytes; the whole GUID is compared, so a set differing in
// any other byte does not match.
bool IsSet(const std::uint8_t* guid, Set set) {
    const std::uint8_t want[16] = {static_cast<std::uint8_t>(set), 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    return std::memcmp(guid, want, sizeof want) == 0;
}

// The stored type a field takes: text and lists of text in the store's own
// string type, else the type itself.
constexpr std::uint16_t kStoreText = 0xFFFF;
// Marker types outside the real ones, which FitsField resolves by m_wide to the wide or narrow
// string type, letting one table serve both store formats.
constexpr std::uint16_t kStoreTexts = 0xFFFE;

// One row of kNamedFields: lid is the number matched against a named value's nPropId, set the
// property set it must belong to, and type the stored type it must carry or one of the two string
// markers.
struct NamedField {
    std::uint16_t lid;
    Set set;
    std::uint16_t type;
};

// The numbered named properties the record has fields for, by set and
// number: a value of another set that shares the number, or of another
// type, is no value of the field.
constexpr NamedField kNamedFields[] = {
    {0x8554, Set::Common, kStoreText}, {0x8539, Set::Common, kStoreTexts}, {0x8586, Set::Common, kStoreText},
    {0x853A, Set::Common, kStoreTexts}, {0x8580, Set::Common, kStoreText}, {0x8524, Set::Common, kStoreText},
    {0x8520, Set::Common, store::ltp::kPtypBinary}, {0x8519, Set::Common, store::ltp::kPtypBinary},
    {0x8535, Set::Common, kStoreText}, {0x8534, Set::Common, kStoreText}, {0x8530, Set::Common, kStoreText},
    {0x8503, Set::Common, store::ltp::kPtypBoolean}, {0x8502, Set::Common, store::ltp::kPtypTime},
    {0x8560, Set::Common, store::ltp::kPtypTime}, {0x8501, Set::Common, store::ltp::kPtypInteger32},
    {0x851F, Set::Common, kStoreText}, {0x850E, Set::Common, store::ltp::kPtypBoolean},

    {0x8201, Set::Appointment, store::ltp::kPtypInteger32}, {0x8223, Set::Appointment, store::ltp::kPtypBoolean},
    {0x8228, Set::Appointment, store::ltp::kPtypTime}, {0x820D, Set::Appointment, store::ltp::kPtypTime},
    {0x820E, Set::Appointment, store::ltp::kPtypTime}, {0x825E, Set::Appointment, store::ltp::kPtypBinary},
    {0x825F, Set::Appointment, store::ltp::kPtypBinary}, {0x8233, Set::Appointment, store::ltp::kPtypBinary},
    {0x8216, Set::Appointment, store::ltp::kPtypBinary}, {0x8208, Set::Appointment, kStoreText},
    {0x8234, Set::Appointment, kStoreText}, {0x8205, Set::Appointment, store::ltp::kPtypInteger32},
    {0x8214, Set::Appointment, store::ltp::kPtypInteger32}, {0x8215, Set::Appointment, store::ltp::kPtypBoolean},
    {0x8232, Set::Appointment, kStoreText}, {0x8231, Set::Appointment, store::ltp::kPtypInteger32},
    {0x8235, Set::Appointment, store::ltp::kPtypTime}, {0x8236, Set::Appointment, store::ltp::kPtypTime},
    {0x8217, Set::Appointment, store::ltp::kPtypInteger32}, {0x8218, Set::Appointment, store::ltp::kPtypInteger32},
    {0x8209, Set::Appointment, kStoreText}, {0x823B, Set::Appointment, kStoreText},
    {0x8238, Set::Appointment, kStoreText}, {0x8240, Set::Appointment, store::ltp::kPtypBoolean},
    {0x8241, Set::Appointment, store::ltp::kPtypInteger32}, {0x8242, Set::Appointment, kStoreText},
    {0x8243, Set::Appointment, kStoreText}, {0x8244, Set::Appointment, store::ltp::kPtypBoolean},
    {0x8247, Set::Appointment, kStoreText}, {0x8248, Set::Appointment, kStoreText},
    {0x8246, Set::Appointment, store::ltp::kPtypBoolean}, {0x8249, Set::Appointment, kStoreText},

    {0x811F, Set::Task, kStoreText}, {0x8121, Set::Task, kStoreText}, {0x8104, Set::Task, store::ltp::kPtypTime},
    {0x8105, Set::Task, store::ltp::kPtypTime}, {0x810F, Set::Task, store::ltp::kPtypTime},
    {0x8127, Set::Task, kStoreText}, {0x8101, Set::Task, store::ltp::kPtypInteger32},
    {0x8103, Set::Task, store::ltp::kPtypBoolean}, {0x811C, Set::Task, store::ltp::kPtypBoolean},
    {0x8110, Set::Task, store::ltp::kPtypInteger32}, {0x8111, Set::Task, store::ltp::kPtypInteger32},
    {0x812A, Set::Task, store::ltp::kPtypInteger32}, {0x8102, Set::Task, store::ltp::kPtypFloating64},
    {0x8123, Set::Task, store::ltp::kPtypInteger32}, {0x8129, Set::Task, store::ltp::kPtypInteger32},
    {0x815A, Set::Task, store::ltp::kPtypMultipleBinary},

    {0x8B00, Set::Note, store::ltp::kPtypInteger32}, {0x8B02, Set::Note, store::ltp::kPtypInteger32},
    {0x8B03, Set::Note, store::ltp::kPtypInteger32}, {0x8B04, Set::Note, store::ltp::kPtypInteger32},
    {0x8B05, Set::Note, store::ltp::kPtypInteger32},

    {0x8900, Set::PostRss, kStoreText}, {0x8901, Set::PostRss, kStoreText},
    {0x8902, Set::PostRss, store::ltp::kPtypInteger32}, {0x8903, Set::PostRss, kStoreText},
    {0x8904, Set::PostRss, kStoreText}, {0x8905, Set::PostRss, kStoreText}, {0x8906, Set::PostRss, kStoreText},

    {0x8700, Set::Log, kStoreText}, {0x8712, Set::Log, kStoreText}, {0x8706, Set::Log, store::ltp::kPtypTime},
    {0x8708, Set::Log, store::ltp::kPtypTime}, {0x8707, Set::Log, store::ltp::kPtypInteger32},
    {0x870E, Set::Log, store::ltp::kPtypBoolean}, {0x870F, Set::Log, store::ltp::kPtypBoolean},
    {0x8710, Set::Log, store::ltp::kPtypBoolean}, {0x8711, Set::Log, store::ltp::kPtypBoolean},

    {0x8054, Set::Address, store::ltp::kPtypMultipleBinary}, {0x806E, Set::Address, store::ltp::kPtypMultipleBinary},
    {0x8055, Set::Address, store::ltp::kPtypMultipleBinary}, {0x807F, Set::Address, kStoreTexts},
    {0x8005, Set::Address, kStoreText}, {0x8006, Set::Address, store::ltp::kPtypInteger32},
    {0x800E, Set::Address, kStoreText}, {0x8011, Set::Address, kStoreText},
    {0x8015, Set::Address, store::ltp::kPtypBoolean}, {0x801A, Set::Address, kStoreText},
    {0x801B, Set::Address, kStoreText}, {0x801C, Set::Address, kStoreText},
    {0x8022, Set::Address, store::ltp::kPtypInteger32}, {0x8026, Set::Address, kStoreText},
    {0x8027, Set::Address, kStoreText}, {0x8028, Set::Address, kStoreText}, {0x802A, Set::Address, kStoreText},
    {0x802B, Set::Address, kStoreText}, {0x802C, Set::Address, kStoreText}, {0x802D, Set::Address, kStoreText},
    {0x802E, Set::Address, kStoreText}, {0x8045, Set::Address, kStoreText}, {0x8046, Set::Address, kStoreText},
    {0x8047, Set::Address, kStoreText}, {0x8048, Set::Address, kStoreText}, {0x8049, Set::Address, kStoreText},
    {0x804A, Set::Address, kStoreText}, {0x804C, Set::Address, store::ltp::kPtypInteger32},
    {0x804F, Set::Address, kStoreText}, {0x8050, Set::Address, kStoreText}, {0x8051, Set::Address, kStoreText},
    {0x8052, Set::Address, kStoreText}, {0x8053, Set::Address, kStoreText}, {0x8062, Set::Address, kStoreText},
    {0x806A, Set::Address, kStoreText}, {0x8080, Set::Address, kStoreText},
    {0x8081, Set::Address, store::ltp::kPtypBinary}, {0x8082, Set::Address, kStoreText},
    {0x8083, Set::Address, kStoreText}, {0x8084, Set::Address, kStoreText}, {0x8090, Set::Address, kStoreText},
    {0x8091, Set::Address, store::ltp::kPtypBinary}, {0x8092, Set::Address, kStoreText},
    {0x8093, Set::Address, kStoreText}, {0x8094, Set::Address, kStoreText}, {0x80A0, Set::Address, kStoreText},
    {0x80A1, Set::Address, store::ltp::kPtypBinary}, {0x80A2, Set::Address, kStoreText},
    {0x80A3, Set::Address, kStoreText}, {0x80A4, Set::Address, kStoreText}, {0x80D8, Set::Address, kStoreText},
};

// Ids recognised and left in the rows untouched.
bool IsLeftAlone(std::int32_t id) {
    // Returning true for these keeps the value's bytes in the row without filling any field; -1 is
    // among them. Checked after the attachment ids and before the main switch.
    switch (id) {
    case -1: case 0x004F: case 0x0E0A: case 0x300B: case 0x3A01:
    case 0x3A13: case 0x3A14: case 0x8085: case 0x8095: case 0x80A5: case 0x8516: case 0x8517:
        return true;
    default:
        return false;
    }
}

// Holds the state of one BuildItemRecord pass, fed one value at a time through Map and told of
// each row's end through EndRow. When the record's attachment cursor is set, each row fills one
// attachment in list order and nothing of the message; otherwise the values fill the message's
// parts, each created when first needed.
class Mapper {
public:
    // m_wide is the store's format flag, deciding how text bytes and string types are read; the
    // cursor starts at the attachment the caller named.
    Mapper(ItemRecord& r, bool wide) : m_r(r), m_wide(wide), m_cursor(r.pAttachCursor) {}

    // Must be called after every row, or later rows would go on filling the same attachment; once
    // the cursor has passed the last attachment it stays null.
    void EndRow() {
        if (!m_cursor) return;
        // Each table row fills the next attachment.
        m_cursor = NextAttachment();
    }
    // False when the value was not kept and its bytes may go.
    bool Map(const PropertyValue& v);

private:
    // Each accessor creates its part of the record on first use through Need.
    EnvelopeRecord& E() { return Need(m_r.pEnvelope); }
    ContactRecord& C() { return Need(m_r.pContact); }
    ScheduleRecord& S() { return Need(m_r.pSchedule); }
    JournalRecord& J() { return Need(m_r.pJournal); }
    StoreRecord& St() { return Need(m_r.pStore); }
    FolderCounts& Fc() { return Need(m_r.pFolderCounts); }

    AttachmentRecord* NextAttachment() const;
    void MapAttachment(const PropertyValue& v);
    std::u16string WideText(const PropertyValue& v) const;
    void Subject(const PropertyValue& v);
    void Recurrence(const PropertyValue& v);
    static void TimeZoneKey(ItemWideText& f, const PropertyValue& v);
    // A named value kept as stored; false when it is none or there is no
    // room left for it.
    bool KeepNamedValue(const PropertyValue& v);
    // Whether a numbered named value is the one the field of its number
    // holds: of the field's property set, and of its type where the store
    // gave the value.
    bool FitsField(const PropertyValue& v) const;

    ItemRecord& m_r;
    bool m_wide;
    // Non-null only on an attachment pass; NextAttachment moves it along m_r.attachments.
    AttachmentRecord* m_cursor;
    // Set by the first 0x001A, so a later message class of that id is ignored.
    bool m_classSeen = false;
    // Running byte total of named values kept by KeepNamedValue, measured against
    // kMaxOtherNamedValueBytes.
    std::size_t m_otherNamedBytes = 0;
};

AttachmentRecord* Mapper::NextAttachment() const {
    // Linear search for the cursor; the i + 1 test avoids underflow on an empty list, and a cursor
    // that is the last attachment or not in the list gives null.
    for (std::size_t i = 0; i + 1 < m_r.attachments.size(); ++i)
        if (m_r.attachments[i].get() == m_cursor) return m_r.attachments[i + 1].get();
    return nullptr;
}

// Attachment texts are UTF-16 in both store formats. The property type says
// how the bytes are stored; a value without one follows the store.
std::u16string Mapper::WideText(const PropertyValue& v) const {
    const auto b = v.Bytes();
    // For example a kPtypString8 value on a wide store is still read as code-page bytes, while a
    // value of any other type follows m_wide.
    const bool utf16 = v.nPropType == store::ltp::kPtypString || (v.nPropType != store::ltp::kPtypString8 && m_wide);
    if (utf16) return Utf16Text(b);
    // Narrow text ends at its first zero byte or at the end of the value, whichever comes first.
    std::size_t n = 0;
    while (n < b.size() && b[n] != 0) ++n;
    // A conversion that gives no result leaves an empty string rather than failing the record.
    return platform::MultiByteToUtf16(platform::CP_ACP, std::string_view(reinterpret_cast<const char*>(b.data()), n))
        .value_or(std::u16string());
}

void Mapper::MapAttachment(const PropertyValue& v) {
    AttachmentRecord& a = *m_cursor;
    // Several cases write only when the value is present, so an absent value leaves what an
    // earlier row set.
    const bool present = v.pData.has_value();
    switch (v.nPropId) {
    case 0x0E20: Int(a.PidTagAttachSize, v); break;
    case 0x3001:
        // The display name fills the long filename only while it is unset, and 0x3707 overwrites
        // it unconditionally with the flag cleared, so the long filename wins in either order:
        // 0x3001 then 0x3707 ends with 0x3707 and flag 0, while 0x3707 then 0x3001 leaves 0x3707
        // in place.
        if (!a.PidTagAttachLongFilename) {
            a.PidTagAttachLongFilename = WideText(v);
            a.bLongFilenameIsDisplayName = 1;
        }
        break;
    case 0x3701:
        if (!present) {
            // Held in a subnode of the attachment object, whose id the value carries.
            a.nidAttachData = v.nPropType;
        } else {
            // Inline data: LoadAttachmentData and StreamAttachmentData read this copy before any
            // block id, and the size is recorded to match.
            a.PidTagAttachDataBinary = Copy(v.Bytes());
            a.cbPidTagAttachDataBinary = v.Bytes().size();
        }
        break;
    case 0x3704: if (present) a.PidTagAttachFilename = WideText(v); break;
    case 0x3705: Int(a.PidTagAttachMethod, v); break;
    case 0x3707:
        if (present) {
            a.PidTagAttachLongFilename = WideText(v);
            a.bLongFilenameIsDisplayName = 0;
        }
        break;
    case 0x3708: if (present) a.PidTagAttachPathname = WideText(v); break;
    case 0x370B: Int(a.PidTagRenderingPosition, v); break;
    case 0x370E: if (present) a.PidTagAttachMimeTag = WideText(v); break;
    case 0x3710: Int(a.PidTagAttachMimeSequence, v); break;
    case 0x3712: if (present) a.PidTagAttachContentId = WideText(v); break;
    case 0x67F2: {
        std::int32_t id = 0;
        Int(id, v);
        // Int leaves id at 0 when the value is short; the same size test keeps that 0 from being
        // taken as a row id.
        if (v.Bytes().size() >= 4) a.PidTagLtpRowId = static_cast<std::uint32_t>(id);
        break;
    }
    case 0x7FF9: Time(a.PidTagExceptionReplaceTime, v); break;
    // The raw first byte is stored, not folded to 0 or 1 as Flag does.
    case 0x7FFE: if (!v.Bytes().empty()) a.PidTagAttachmentHidden = v.Bytes()[0]; break;
    default: break;
    }
}

// Only a leading 0x01 marks a prefix: a subject whose first letter is not
// ASCII (Cyrillic, accented, CJK) is kept whole.
void Mapper::Subject(const PropertyValue& v) {
    // For example the narrow value 01 04 'R' 'E' ':' ' ' 'H' 'i' gives control byte 1, prefix
    // length 4 and text "RE: Hi"; a value whose first unit is anything else is kept whole as text
    // with no prefix. An empty value removes any subject set earlier.
    EnvelopeRecord& e = E();
    const auto b = v.Bytes();
    if (b.empty()) {
        e.PidTagSubject.reset();
        return;
    }
    auto s = std::make_unique<SubjectRecord>();
    // A wide store counts in two-byte units, so there the marker and the prefix length are two
    // bytes each and four bytes are skipped.
    const std::size_t unit = m_wide ? 2 : 1;
    const ByteView view(b);
    const std::uint32_t first = m_wide ? view.U16(0) : view.U8(0);
    if (b.size() >= unit && first == 0x01) {
        s->controlByte = 1;
        s->prefixLength = m_wide ? view.U16(2) : view.U8(1);
        // The min keeps the subspan in range when the value is shorter than the marker and length
        // together.
        const std::size_t skip = std::min(b.size(), 2 * unit);
        s->text = Copy(b.subspan(skip));
    } else {
        s->text = Copy(b);
    }
    e.PidTagSubject = std::move(s);
}

void Mapper::Recurrence(const PropertyValue& v) {
    ScheduleRecord& s = S();
    // Cleared first so a problem from an earlier recurrence value does not outlive it, and again
    // after a successful parse so a parsed recurrence does not carry a problem text too.
    s.appointmentRecurProblem.clear();
    s.PidLidAppointmentRecur = ParseAppointmentRecurrence(v.Bytes(), &s.appointmentRecurProblem);
    // The raw bytes are kept whenever the value is present, even when the parse failed, so they
    // survive a pattern that could not be read.
    if (v.pData) s.appointmentRecurBlob = Copy(v.Bytes());
    if (s.PidLidAppointmentRecur) s.appointmentRecurProblem.clear();
}

// Reads a key whose length in 16-bit units sits at offset 6 and whose units start at offset 8. For
// example a 20-byte value with length 5 needs 10 bytes, within the 12 after offset 8, and gives a
// five-unit key; a length of 7 needs 14 and leaves the field as it was, as does a value of 8 bytes
// or fewer.
void Mapper::TimeZoneKey(ItemWideText& f, const PropertyValue& v) {
    const ByteView b(v.Bytes());
    if (b.size() <= 8) return;
    // Multiplied in size_t, so the largest length 0xFFFF gives 131070 rather than wrapping.
    const std::size_t bytes = 2 * std::size_t{b.U16(6)};
    // The subtraction comes after the size > 8 test and so cannot underflow.
    if (bytes > b.size() - 8) return;
    std::u16string key;
    for (std::size_t i = 0; i < bytes; i += 2) key.push_back(static_cast<char16_t>(b.U16(8 + i)));
    f = std::move(key);
}

// The first table entry with the value's number decides; a number not in the table never fits.
bool Mapper::FitsField(const PropertyValue& v) const {
    for (const NamedField& f : kNamedFields) {
        if (f.lid != static_cast<std::uint32_t>(v.nPropId)) continue;
        // A matching number in the wrong set rejects at once, with no look for a later entry.
        if (!IsSet(v.pNamedGuid, f.set)) return false;
        if (!v.pData) return true;  // held in a subnode that gave nothing: its type is not known
        std::uint16_t type = f.type;
        // The string markers resolve here, so in a narrow store a wide string value of a text
        // field does not fit, and the reverse.
        if (type == kStoreText) type = m_wide ? store::ltp::kPtypString : store::ltp::kPtypString8;
        if (type == kStoreTexts) type = m_wide ? store::ltp::kPtypMultipleString : store::ltp::kPtypMultipleString8;
        return v.nPropType == type;
    }
    return false;
}

// Returns true to keep the value's bytes in the row and false to let BuildItemRecord release them.
// Named values are sorted first, then attachment ids, then ids left alone, then the main switch; a
// named value reaches the switch only when FitsField matches, under the same number as its LID,
// e.g. 0x8208 of the appointment set lands in PidLidLocation.
bool Mapper::Map(const PropertyValue& v) {
    const std::int32_t id = v.nPropId;
    // Named values on the message pass; on an attachment pass they skip all mapping below.
    if (v.pNamedGuid && !m_cursor) {
        // Every named value goes on as stored; a field takes it besides
        // only when it is that field's value.
        const bool kept = KeepNamedValue(v);
        // A named property numbered below 0x8000 is no tag of that number
        // (the meeting's type 0x26 is no priority, its 0x1A no message
        // class): of those the record holds the meeting's ids.
        if (id >= 0 && id < 0x8000) {
            // Only binary values of the meeting set are taken; for these the return is true even
            // when KeepNamedValue refused, so their row bytes stay.
            if (std::memcmp(v.pNamedGuid, kPsetidMeeting, sizeof kPsetidMeeting) == 0 &&
                v.nPropType == store::ltp::kPtypBinary) {
                if (id == 0x0023) {
                    Bin(S().PidLidCleanGlobalObjectId, v);
                    return true;
                }
                // Id 0x0003 also needs the class marker, so a binary value without it falls to
                // return kept.
                if (id == 0x0003 && IsGlobalObjectId(v.Bytes())) {
                    Bin(S().PidLidGlobalObjectId, v);
                    return true;
                }
            }
            return kept;
        }
        // A value with a negative id, string-named or unresolved, or one that fits no field, is
        // held only in namedValues, and its row bytes are released only when KeepNamedValue
        // refused it too.
        if (id < 0 || !FitsField(v)) return kept;
    } else if (v.pNamedGuid) {
        // On an attachment pass named values are neither kept nor mapped, but their bytes stay in
        // the row.
        return true;
    }
    if (IsAttachmentProperty(id)) {
        // On the message pass these ids fill nothing; returning true keeps their bytes all the
        // same.
        if (m_cursor) MapAttachment(v);
        return true;
    }
    // The rows of an attachment object fill the attachment only: its creation
    // time or display name is no property of the message.
    if (m_cursor) return true;
    if (IsLeftAlone(id)) return true;
    const bool present = v.pData.has_value();
    const auto b = v.Bytes();
    switch (id) {
    // The item itself.
    case 0x001A:
        // Only the first 0x001A counts, but 0x3613 neither sets nor heeds the flag and replaces
        // the class whenever it comes: with 0x3613 before 0x001A the message class wins, with it
        // after, the container class does.
        if (m_classSeen) break;
        m_classSeen = true;
        Text(m_r.PidTagMessageClass, v);
        m_r.nItemType = ItemTypeOfMessageClass(m_r.Text16(m_r.PidTagMessageClass));
        break;
    case 0x3613:
        Text(m_r.PidTagMessageClass, v);
        m_r.nItemType = ItemTypeOfContainerClass(m_r.Text16(m_r.PidTagMessageClass));
        break;
    case 0x3004: Text(m_r.PidTagComment, v); break;
    case 0x0E08: Int(m_r.PidTagMessageSize, v); break;
    case 0x8554: Text(m_r.PidLidCurrentVersionName, v); break;
    case 0x0FF9: Bin(m_r.PidTagRecordKey, v); break;
    case 0x65E3:
        // A predecessor change list starts with its first entry's size, then
        // that entry's GUID.
        if (b.size() >= 17) m_r.PidTagRecordKey = Copy(b.subspan(1, 16));
        break;
    case 0x0063: Flag(m_r.PidTagResponseRequested, v); break;
    case 0x3007: Time(m_r.PidTagCreationTime, v); break;
    case 0x3008: Time(m_r.PidTagLastModificationTime, v); break;
    case 0x8539:
        if (auto first = FirstElement(b)) m_r.PidLidCompanies = std::move(*first);
        break;
    case 0x8586: Text(m_r.PidLidContactLinkName, v); break;
    case 0x8223: Flag(m_r.PidLidRecurring, v); break;
    case 0x8054: case 0x806E: case 0x815A:
        // The three ids feed one member list; only 0x8054 also keeps its raw elements. An absent
        // value changes nothing.
        if (present) PstClass::ParseOneOffMembers(b, u"Incoming Member", m_r.PidLidDistributionListOneOffMembers);
        if (present && id == 0x8054) m_r.distributionListOneOffIds = Elements(b);
        break;
    case 0x8055:
        if (present) m_r.distributionListMemberIds = Elements(b);
        break;
    case 0x807F:
        if (present) PstClass::SplitMultiString(b, m_r.Property807F);
        break;
    case 0x853A:
        if (present) PstClass::SplitMultiString(b, m_r.PidLidContacts);
        break;
    case 0x002B: Flag(m_r.PidTagRecipientReassignmentProhibited, v); break;

    // Envelope.
    case 0x3A12: E(); break;
    case 0x0E06: Time(E().PidTagMessageDeliveryTime, v); break;
    case 0x000F: Time(E().PidTagDeferredDeliveryTime, v); break;
    case 0x3FEF: Time(E().PidTagDeferredSendTime, v); break;
    case 0x0015: Time(E().PidTagExpiryTime, v); break;
    case 0x8580: Text(E().PidLidInternetAccountName, v); break;
    case 0x0002:
        // Stored as 1 or -1 rather than 1 or 0; an empty value still creates the envelope with the
        // field untouched.
        if (!b.empty()) E().PidTagAlternateRecipientAllowed = b[0] != 0 ? 1 : -1;
        else E();
        break;
    case 0x1000: Text(E().PidTagBody, v); break;
    case 0x0E03: Text(E().PidTagDisplayCc, v); break;
    case 0x0E02: Text(E().PidTagDisplayBcc, v); break;
    case 0x3A0F: Text(E().PidTagMessageHandlingSystemCommonName, v); break;
    case 0x0071:
        // Kept as hex text, not as the raw bytes.
        if (present) E().PidTagConversationIndex = HexText(b);
        else E();
        break;
    case 0x3FDE: Int(E().PidTagInternetCodepage, v); break;
    case 0x3A03: Flag(E().PidTagConversionProhibited, v); break;
    case 0x0E01: Flag(E().PidTagDeleteAfterSubmit, v); break;
    case 0x0023:
        // The clean global object id of the meeting property set maps to the
        // same number as this tag; its type tells them apart.
        if (v.nPropType == store::ltp::kPtypBinary) Bin(S().PidLidCleanGlobalObjectId, v);
        else Flag(E().PidTagOriginatorDeliveryReportRequested, v);
        break;
    case 0x0003:
        // The global object id of the meeting property set; only a value that
        // starts with the id's class marker is one.
        if (v.nPropType == store::ltp::kPtypBinary && IsGlobalObjectId(b)) Bin(S().PidLidGlobalObjectId, v);
        break;
    case 0x8228: Time(S().PidLidExceptionReplaceTime, v); break;
    case 0x6F04: Bin(E().Property6F04, v); break;
    case 0x6F02: Bin(E().Property6F02, v); break;
    case 0x0E07: Int(E().PidTagMessageFlags, v); break;
    case 0x007D: Text(E().PidTagTransportMessageHeaders, v); break;
    case 0x1013: Bin(E().PidTagHtml, v); break;
    // The has-flag uses the same four-byte test as Int, so it is set exactly when the value is;
    // task status, busy status and appointment sequence below follow the same pattern.
    case 0x0017:
        if (b.size() >= 4) E().hasPidTagImportance = 1;
        Int(E().PidTagImportance, v);
        break;
    case 0x1042: Text(E().PidTagInReplyToId, v); break;
    case 0x1039: Text(E().PidTagInternetReferences, v); break;
    case 0x0058: Flag(E().PidTagMessageCcMe, v); break;
    case 0x0059: Flag(E().PidTagMessageRecipientMe, v); break;
    case 0x0057: Flag(E().PidTagMessageToMe, v); break;
    case 0x1035: Text(E().PidTagInternetMessageId, v); break;
    case 0x002E:
        if (b.size() >= 4) Int(E().PidTagOriginalSensitivity, v);
        break;
    case 0x0051: Bin(E().PidTagReceivedBySearchKey, v); break;
    case 0x0052: Bin(E().PidTagReceivedRepresentingSearchKey, v); break;
    case 0x003B: Bin(E().PidTagSentRepresentingSearchKey, v); break;
    case 0x0042: Text(E().PidTagSentRepresentingName, v); break;
    case 0x0C1A: Text(E().PidTagSenderName, v); break;
    case 0x0C1D: Bin(E().PidTagSenderSearchKey, v); break;
    case 0x0C19: Bin(E().PidTagSenderEntryId, v); break;
    case 0x0041: Bin(E().PidTagSentRepresentingEntryId, v); break;
    case 0x0026: Int(E().PidTagPriority, v); break;
    case 0x0070: Text(E().PidTagConversationTopic, v); break;
    case 0x0029: Flag(E().PidTagReadReceiptRequested, v); break;
    case 0x0075: Text(E().PidTagReceivedByAddressType, v); break;
    case 0x0076: Text(E().PidTagReceivedByEmailAddress, v); break;
    case 0x0077: Text(E().PidTagReceivedRepresentingAddressType, v); break;
    case 0x0078: Text(E().PidTagReceivedRepresentingEmailAddress, v); break;
    case 0x0C17: Flag(E().PidTagReplyRequested, v); break;
    case 0x0050: Text(E().PidTagReplyRecipientNames, v); break;
    case 0x1046: Text(E().PidTagOriginalMessageId, v); break;
    case 0x0040: Text(E().PidTagReceivedByName, v); break;
    case 0x003F: Bin(E().PidTagReceivedByEntryId, v); break;
    case 0x0044: Text(E().PidTagReceivedRepresentingName, v); break;
    case 0x0043: Bin(E().PidTagReceivedRepresentingEntryId, v); break;
    case 0x1007: Int(E().PidTagRtfSyncBodyCount, v); break;
    case 0x1006: Int(E().PidTagRtfSyncBodyCrc, v); break;
    case 0x1008: Text(E().PidTagRtfSyncBodyTag, v); break;
    case 0x1009:
        // An empty compressed RTF neither replaces an earlier one nor creates the envelope.
        if (!b.empty()) Bin(E().PidTagRtfCompressed, v);
        break;
    case 0x1001: Text(E().PidTagReportText, v); break;
    case 0x0E1F: Flag(E().PidTagRtfInSync, v); break;
    case 0x3016: Flag(E().PidTagConversationIndexTracking, v); break;
    case 0x1010: Int(E().PidTagRtfSyncPrefixCount, v); break;
    case 0x1011: Int(E().PidTagRtfSyncTrailingCount, v); break;
    case 0x850E: Flag(E().PidLidAgingDontAgeMe, v); break;
    case 0x0064: Text(E().PidTagSentRepresentingAddressType, v); break;
    case 0x0065: Text(E().PidTagSentRepresentingEmailAddress, v); break;
    case 0x0C1E: Text(E().PidTagSenderAddressType, v); break;
    case 0x0C1F: Text(E().PidTagSenderEmailAddress, v); break;
    case 0x5D01: Text(E().PidTagSenderSmtpAddress, v); break;
    case 0x5D02: Text(E().PidTagSentRepresentingSmtpAddress, v); break;
    case 0x0036: Int(E().PidTagSensitivity, v); break;
    case 0x0039: Time(E().PidTagClientSubmitTime, v); break;
    case 0x0E04: Text(E().PidTagDisplayTo, v); break;
    case 0x0037: Subject(v); break;
    case 0x8524: Text(E().PidLidVerbResponse, v); break;
    case 0x8520:
        if (present) E().PidLidVerbStream = PstClass::ParseVerbStream(b);
        else E();
        break;
    case 0x1090: Int(E().PidTagFlagStatus, v); break;
    case 0x811F: Text(E().PidLidTaskOwner, v); break;
    case 0x8121: Text(E().PidLidTaskAssigner, v); break;
    case 0x8104: Time(E().PidLidTaskStartDate, v); break;
    case 0x8105: Time(E().PidLidTaskDueDate, v); break;
    case 0x810F: Time(E().PidLidTaskDateCompleted, v); break;
    case 0x8127: Text(E().PidLidTaskRole, v); break;
    case 0x8101:
        if (b.size() >= 4) E().hasPidLidTaskStatus = 1;
        Int(E().PidLidTaskStatus, v);
        break;
    case 0x8103: Flag(E().PidLidTeamTask, v); break;
    case 0x811C: Flag(E().PidLidTaskComplete, v); break;
    case 0x8110: Int(E().PidLidTaskActualEffort, v); break;
    case 0x8111: Int(E().PidLidTaskEstimatedEffort, v); break;
    case 0x812A: Int(E().PidLidTaskAcceptanceState, v); break;
    case 0x8102:
        // The eight bytes are copied bit for bit into the field, not converted, so the
        // kPtypFloating64 value the table requires arrives exact; a shorter value only creates the
        // envelope.
        if (b.size() >= 8) {
            const std::uint64_t bits = ByteView(b).U64(0);
            std::memcpy(&E().PidLidPercentComplete, &bits, sizeof bits);
        } else {
            E();
        }
        break;
    case 0x8519: Bin(E().PidLidTaskGlobalId, v); break;
    case 0x8123: Int(E().PidLidTaskOrdinal, v); break;
    case 0x8129: Int(E().PidLidTaskOwnership, v); break;
    case 0x8B00: Int(E().PidLidNoteColor, v); break;
    case 0x8B02: Int(E().PidLidNoteWidth, v); break;
    case 0x8B03: Int(E().PidLidNoteHeight, v); break;
    case 0x8B04: Int(E().PidLidNoteX, v); break;
    case 0x8B05: Int(E().PidLidNoteY, v); break;
    case 0x8900: Text(E().PidLidPostRssChannelLink, v); break;
    case 0x8901: Text(E().PidLidPostRssItemLink, v); break;
    case 0x8902: Int(E().PidLidPostRssItemHash, v); break;
    case 0x8903: Text(E().PidLidPostRssItemGuid, v); break;
    case 0x8904: Text(E().PidLidPostRssChannel, v); break;
    case 0x8905: Text(E().PidLidPostRssItemXml, v); break;
    case 0x8906: Text(E().PidLidPostRssSubscription, v); break;

    // Contact.
    case 0x3A00: Text(C().PidTagAccount, v); break;
    // Several ids share one field, so the last of them in row order sets it.
    case 0x8083: case 0x3003: case 0x8028: Text(C().PidLidEmail1EmailAddress, v); break;
    case 0x8049:
        // The LID of the work address's country in the address property set,
        // which the mapping also reads as the first e-mail address.
        Text(C().PidLidEmail1EmailAddress, v);
        Text(C().PidLidWorkAddressCountry, v);
        break;
    case 0x804A: Text(C().PidLidWorkAddressPostOfficeBox, v); break;
    case 0x8045: Text(C().PidLidWorkAddressStreet, v); break;
    case 0x8046: Text(C().PidLidWorkAddressCity, v); break;
    case 0x8047: Text(C().PidLidWorkAddressState, v); break;
    case 0x8048: Text(C().PidLidWorkAddressPostalCode, v); break;
    case 0x8084: Text(C().PidLidEmail1OriginalDisplayName, v); break;
    case 0x8082: case 0x3002: Text(C().PidLidEmail1AddressType, v); break;
    case 0x8093: case 0x8027: Text(C().PidLidEmail2EmailAddress, v); break;
    case 0x8094: Text(C().PidLidEmail2OriginalDisplayName, v); break;
    case 0x8092: Text(C().PidLidEmail2AddressType, v); break;
    case 0x80A3: case 0x8026: Text(C().PidLidEmail3EmailAddress, v); break;
    case 0x80A4: Text(C().PidLidEmail3OriginalDisplayName, v); break;
    case 0x80A2: Text(C().PidLidEmail3AddressType, v); break;
    case 0x3A30: Text(C().PidTagAssistant, v); break;
    case 0x3A2E: Text(C().PidTagAssistantTelephoneNumber, v); break;
    case 0x8535: Text(C().PidLidBilling, v); break;
    case 0x3A42: Time(C().PidTagBirthday, v); break;
    case 0x801B: Text(C().PidLidWorkAddress, v); break;
    case 0x3A27: Text(C().PidTagLocality, v); break;
    case 0x3A26: Text(C().PidTagCountry, v); break;
    case 0x3A24: Text(C().PidTagBusinessFaxNumber, v); break;
    case 0x3A51: Text(C().PidTagBusinessHomePage, v); break;
    case 0x3A08: Text(C().PidTagBusinessTelephoneNumber, v); break;
    case 0x3A1B: Text(C().PidTagBusiness2TelephoneNumber, v); break;
    case 0x3A2B: Text(C().PidTagPostOfficeBox, v); break;
    case 0x3A2A: Text(C().PidTagPostalCode, v); break;
    case 0x3A28: Text(C().PidTagStateOrProvince, v); break;
    case 0x3A29: Text(C().PidTagStreetAddress, v); break;
    case 0x3A02: Text(C().PidTagCallbackTelephoneNumber, v); break;
    case 0x3A1E: Text(C().PidTagCarTelephoneNumber, v); break;
    case 0x3A57: Text(C().PidTagCompanyMainTelephoneNumber, v); break;
    case 0x3A16: Text(C().PidTagCompanyName, v); break;
    case 0x3A49: Text(C().PidTagComputerNetworkName, v); break;
    case 0x3A4A: Text(C().PidTagCustomerId, v); break;
    case 0x3A15: Text(C().PidTagPostalAddress, v); break;
    case 0x3A18: Text(C().PidTagDepartmentName, v); break;
    case 0x3A45: Text(C().PidTagDisplayNamePrefix, v); break;
    case 0x3A06: Text(C().PidTagGivenName, v); break;
    case 0x8530: Text(C().PidLidFlagRequest, v); break;
    case 0x80D8: case 0x806A: Text(C().PidLidFreeBusyLocation, v); break;
    case 0x3A4C: Text(C().PidTagFtpSite, v); break;
    case 0x8005: Text(C().PidLidFileUnder, v); break;
    case 0x8006: Int(C().PidLidFileUnderId, v); break;
    case 0x8015: Flag(C().PidLidHasPicture, v); break;
    // Gender is read as a 16-bit value; a shorter one only creates the contact part.
    case 0x3A4D:
        if (b.size() >= 2) C().PidTagGender = ByteView(b).U16(0);
        else C();
        break;
    case 0x3A07: Text(C().PidTagGovernmentIdNumber, v); break;
    case 0x3A43: Text(C().PidTagHobbies, v); break;
    case 0x801A: Text(C().PidLidHomeAddress, v); break;
    case 0x3A59: Text(C().PidTagHomeAddressCity, v); break;
    case 0x3A5A: Text(C().PidTagHomeAddressCountry, v); break;
    case 0x3A25: Text(C().PidTagHomeFaxNumber, v); break;
    case 0x3A09: Text(C().PidTagHomeTelephoneNumber, v); break;
    case 0x3A2F: Text(C().PidTagHome2TelephoneNumber, v); break;
    case 0x3A5E: Text(C().PidTagHomeAddressPostOfficeBox, v); break;
    case 0x3A5B: Text(C().PidTagHomeAddressPostalCode, v); break;
    case 0x3A5C: Text(C().PidTagHomeAddressStateOrProvince, v); break;
    case 0x3A5D: Text(C().PidTagHomeAddressStreet, v); break;
    case 0x3A0A: Text(C().PidTagInitials, v); break;
    case 0x3A2D: Text(C().PidTagIsdnNumber, v); break;
    case 0x3A17: Text(C().PidTagTitle, v); break;
    case 0x3A0B: Text(C().PidTagKeyword, v); break;
    case 0x3A0C: Text(C().PidTagLanguage, v); break;
    case 0x3A0D: Text(C().PidTagLocation, v); break;
    case 0x3A0E: Flag(C().PidTagMailPermission, v); break;
    case 0x3A4E: Text(C().PidTagManagerName, v); break;
    case 0x3A44: Text(C().PidTagMiddleName, v); break;
    case 0x8534: Text(C().PidLidMileage, v); break;
    case 0x3A1C: Text(C().PidTagMobileTelephoneNumber, v); break;
    case 0x3A4F: Text(C().PidTagNickname, v); break;
    case 0x3A19: Text(C().PidTagOfficeLocation, v); break;
    case 0x3A10: Text(C().PidTagOrganizationalIdNumber, v); break;
    case 0x801C: Text(C().PidLidOtherAddress, v); break;
    case 0x3A5F: Text(C().PidTagOtherAddressCity, v); break;
    case 0x3A60: Text(C().PidTagOtherAddressCountry, v); break;
    case 0x3A1F: Text(C().PidTagOtherTelephoneNumber, v); break;
    case 0x3A64: Text(C().PidTagOtherAddressPostOfficeBox, v); break;
    case 0x3A61: Text(C().PidTagOtherAddressPostalCode, v); break;
    case 0x3A62: Text(C().PidTagOtherAddressStateOrProvince, v); break;
    case 0x3A63: Text(C().PidTagOtherAddressStreet, v); break;
    case 0x3A21: Text(C().PidTagPagerTelephoneNumber, v); break;
    case 0x3A50: Text(C().PidTagPersonalHomePage, v); break;
    case 0x3A47: Text(C().PidTagReferredByName, v); break;
    case 0x3A23: Text(C().PidTagPrimaryFaxNumber, v); break;
    case 0x3A1A: Text(C().PidTagPrimaryTelephoneNumber, v); break;
    case 0x3A46: Text(C().PidTagProfession, v); break;
    case 0x3A1D: Text(C().PidTagRadioTelephoneNumber, v); break;
    case 0x3A40: Flag(C().PidTagSendRichInfo, v); break;
    case 0x3A48: Text(C().PidTagSpouseName, v); break;
    case 0x3A05: Text(C().PidTagGeneration, v); break;
    case 0x3A11: Text(C().PidTagSurname, v); break;
    case 0x3A2C: Text(C().PidTagTelexNumber, v); break;
    case 0x8011: Text(C().Property8011, v); break;
    case 0x3A4B: Text(C().PidTagTelecommunicationsDeviceForDeafTelephoneNumber, v); break;
    case 0x8062: case 0x802A: Text(C().PidLidInstantMessagingAddress, v); break;
    case 0x8022: Int(C().PidLidPostalAddressId, v); break;
    case 0x800E: Text(C().PidLidReferredBy, v); break;
    case 0x8080: Text(C().PidLidEmail1DisplayName, v); break;
    case 0x8090: Text(C().PidLidEmail2DisplayName, v); break;
    case 0x80A0: Text(C().PidLidEmail3DisplayName, v); break;
    case 0x3A41: Time(C().PidTagWeddingAnniversary, v); break;
    // Only the first of the children's names is kept; a broken or empty list only creates the
    // contact part.
    case 0x3A58:
        if (auto first = FirstElement(b)) C().PidTagChildrensNames = std::move(*first);
        else C();
        break;
    case 0x804F: Text(C().PidLidContactUserField1, v); break;
    case 0x8050: Text(C().PidLidContactUserField2, v); break;
    case 0x8051: Text(C().PidLidContactUserField3, v); break;
    case 0x8052: Text(C().PidLidContactUserField4, v); break;
    case 0x802C: Text(C().PidLidYomiFirstName, v); break;
    case 0x802D: Text(C().PidLidYomiLastName, v); break;
    case 0x802E: Text(C().PidLidYomiCompanyName, v); break;
    case 0x8081: Bin(C().Property8081, v); break;
    case 0x8091: Bin(C().Property8091, v); break;
    case 0x80A1: Bin(C().Property80A1, v); break;
    case 0x3A22: Bin(C().PidTagUserCertificate, v); break;
    case 0x802B: Text(C().PidLidHtml, v); break;
    case 0x804C: Int(C().PidLidDistributionListChecksum, v); break;
    case 0x8053: Text(C().PidLidDistributionListName, v); break;

    // Schedule.
    case 0x820E: Time(S().PidLidAppointmentEndWhole, v); break;
    // The start display keeps both its key and the raw definition; the end display, 0x825F, keeps
    // only its key.
    case 0x825E:
        TimeZoneKey(S().PidLidAppointmentTimeZoneDefinitionStartDisplay, v);
        Bin(S().appointmentTimeZoneDefinition, v);
        break;
    case 0x8233: Bin(S().PidLidTimeZoneStruct, v); break;
    case 0x825F: TimeZoneKey(S().PidLidAppointmentTimeZoneDefinitionEndDisplay, v); break;
    case 0x8208: Text(S().PidLidLocation, v); break;
    case 0x8503: Flag(S().PidLidReminderSet, v); break;
    case 0x8502: Time(S().PidLidReminderTime, v); break;
    case 0x8560: Time(S().PidLidReminderSignalTime, v); break;
    case 0x8501: Int(S().PidLidReminderDelta, v); break;
    case 0x851F: Text(S().PidLidReminderFileParameter, v); break;
    case 0x820D: Time(S().PidLidAppointmentStartWhole, v); break;
    case 0x8234: Text(S().PidLidTimeZoneDescription, v); break;
    case 0x8205:
        if (b.size() >= 4) S().hasPidLidBusyStatus = 1;
        Int(S().PidLidBusyStatus, v);
        break;
    case 0x8214: Int(S().PidLidAppointmentColor, v); break;
    case 0x8201:
        if (b.size() >= 4) S().hasPidLidAppointmentSequence = 1;
        Int(S().PidLidAppointmentSequence, v);
        break;
    case 0x8215: Flag(S().PidLidAppointmentSubType, v); break;
    case 0x8232: Text(S().PidLidRecurrencePattern, v); break;
    case 0x8231: Int(S().PidLidRecurrenceType, v); break;
    case 0x8235: Time(S().PidLidClipStart, v); break;
    case 0x8236: Time(S().PidLidClipEnd, v); break;
    case 0x8217: Int(S().PidLidAppointmentStateFlags, v); break;
    case 0x8218: Int(S().PidLidResponseStatus, v); break;
    case 0x8209: Text(S().PidLidMeetingWorkspaceUrl, v); break;
    case 0x823B: Text(S().PidLidToAttendeesString, v); break;
    case 0x8238: Text(S().PidLidAllAttendeesString, v); break;
    case 0x8240: Flag(S().PidLidConferencingCheck, v); break;
    case 0x8241: Int(S().PidLidConferencingType, v); break;
    case 0x8242: Text(S().PidLidDirectory, v); break;
    case 0x8243: Text(S().PidLidOrganizerAlias, v); break;
    case 0x8244: Flag(S().PidLidAutoStartCheck, v); break;
    case 0x8247: Text(S().PidLidCollaborateDoc, v); break;
    case 0x8248: Text(S().PidLidNetShowUrl, v); break;
    case 0x8246: Flag(S().PidLidAllowExternalCheck, v); break;
    case 0x8249: Text(S().PidLidOnlinePassword, v); break;
    case 0x8216: Recurrence(v); break;

    // Journal.
    case 0x8708: Time(J().PidLidLogEnd, v); break;
    case 0x8706: Time(J().PidLidLogStart, v); break;
    case 0x8700: case 0x8712: Text(J().PidLidLogType, v); break;
    case 0x8707: Int(J().PidLidLogDuration, v); break;
    case 0x870F: Flag(J().PidLidLogDocumentSaved, v); break;
    case 0x8710: Flag(J().PidLidLogDocumentRouted, v); break;
    case 0x870E: Flag(J().PidLidLogDocumentPrinted, v); break;
    case 0x8711: Flag(J().PidLidLogDocumentPosted, v); break;

    // Message store.
    case 0x35E3: Bin(St().PidTagIpmWastebasketEntryId, v); break;
    case 0x35E7: Bin(St().PidTagFinderEntryId, v); break;
    case 0x35E0: Bin(St().PidTagIpmSubtreeEntryId, v); break;
    // Only the first 24 bytes are kept; a longer value is cut and a shorter one only creates the
    // store part.
    case 0x7C07:
        if (b.size() >= 24) St().Property7C07 = Copy(b.first(24));
        else St();
        break;
    case 0x35DF: Int(St().PidTagValidFolderMask, v); break;
    case 0x67FF: Int(St().PidTagPstPassword, v); break;

    // Folder counts.
    case 0x3602: Int(Fc().PidTagContentCount, v); break;
    case 0x3603: Int(Fc().PidTagContentUnreadCount, v); break;
    case 0x3617: Int(Fc().PidTagAssociatedContentCount, v); break;
    case 0x360A:
        if (!b.empty()) Fc().PidTagSubfolders = b[0] != 0 ? 1 : 0;
        else Fc();
        break;

    // An unnamed id with no case returns false, so its bytes are released; a named value reaching
    // here matched FitsField yet has no case, and keeps its bytes.
    default:
        return v.pNamedGuid != nullptr;
    }
    return true;
}

bool Mapper::KeepNamedValue(const PropertyValue& v) {
    // The store's map names at most 0x8000 properties. A string-named value
    // whose name could not be read has no name to go under.
    if (!v.pNamedGuid || !v.pData || m_r.namedValues.size() >= 0x8000) return false;
    if (v.nNamedId < 0 && !v.pszName) return false;
    const auto b = v.Bytes();
    // The min keeps the subtraction from wrapping once the total has passed the cap. For example
    // with a cap of 1000 and 900 used, a 150-byte value is refused and a later 80-byte one still
    // fits; a refused value adds nothing to the total.
    if (b.size() > kMaxOtherNamedValueBytes - std::min(m_otherNamedBytes, kMaxOtherNamedValueBytes)) return false;
    m_otherNamedBytes += b.size();
    NamedValueRecord n;
    // Takes n.guid.size() bytes from pNamedGuid, which must have that many.
    std::copy(v.pNamedGuid, v.pNamedGuid + n.guid.size(), n.guid.begin());
    // Under the map's own identity: a field's rule for a stored id (0x807F)
    // is the field's only.
    if (v.nNamedId >= 0) n.lid = static_cast<std::uint32_t>(v.nNamedId);
    else n.name = v.pszName;
    // The stored type is cut to 16 bits.
    n.type = static_cast<std::uint16_t>(v.nPropType);
    n.bytes = Copy(b);
    m_r.namedValues.push_back(std::move(n));
    return true;
}

}  // namespace

// Maps every value of every row into record and returns 0, or -1 for a null record or on running
// out of memory, in which case the record may be partly filled. A call whose record has
// pAttachCursor set fills attachments only and leaves the named-value counts alone.
int PstClass::BuildItemRecord(PropertyRows& rows, ItemRecord* record) {
    if (!record) return -1;
    // Set before the try, so it holds even when mapping fails.
    record->bUnicodeText = WideIds();
    try {
        Mapper mapper(*record, WideIds());
        // ownValues marks the message pass: only then are named values counted, so an attachment
        // pass does not add to the message's counts.
        const bool ownValues = record->pAttachCursor == nullptr;
        for (PropertyRow& row : rows) {
            for (PropertyValue& v : row.ppValues) {
                // Stored under an id of the store's map: a string name or an
                // unresolved id gives -1, a numeric name its property set.
                if (ownValues && (v.nPropId < 0 || v.pNamedGuid)) ++record->namedValueCount;
                // Counted apart: a value whose id the map could not resolve and which has neither
                // a name nor a property set.
                if (ownValues && v.nPropId == store::ltp::kUnresolvedPropId && !v.pszName && !v.pNamedGuid)
                    ++record->unresolvedNamedValueCount;
                // A dropped value's bytes go now: a large table need not hold
                // them until the rows are released.
                if (!mapper.Map(v)) {
                    // Both the bytes and their count are cleared together, so the value carries no
                    // data afterwards.
                    v.pData.reset();
                    v.cbData = 0;
                }
            }
            // Called after the row's last value, so each attachment gets exactly one row.
            mapper.EndRow();
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}
